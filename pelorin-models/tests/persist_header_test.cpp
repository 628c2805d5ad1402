/*
 * Tests the schema header and the legacy envelope on parsed JSON trees, with no files involved.
 * read_project_schema takes the header as an object, as an array or as a bare version number,
 * under "schema" or "schema_version", and debug_project_schema renders what it found for
 * comparison. check_project_schema accepts or refuses a header, and write_project_schema gives its
 * written form. unwrap_legacy_envelope rewrites an old {version, project} document into the inner
 * project, turning the outer version into the header when it applies.
 */
#include <gtest/gtest.h>

#include <string>

#include "pelorin/models/persist/file.hpp"
#include "persist/document.hpp"
#include "persist/json.hpp"

namespace pelorin::models {
namespace {

// A parse failure is flagged, and null is returned so the case still runs to its own expectation.
JsonValue json(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : JsonValue();
}

// Gives either the error message or the debug form of the header read, so each case compares one
// string.
std::string schema_outcome(std::string_view document_text) {
  auto schema = read_project_schema(json(document_text));
  if (!schema) return schema.error().message();
  return debug_project_schema(*schema);
}

TEST(PersistSchemaHeader, Reading) {
  struct Case {
    std::string document;
    std::string outcome;
  };
  // Unknown members such as "more" are ignored; the array form is version, kind and optional
  // extensions; 4294967295 is the largest version taken, and one more is refused like a string, a
  // float, a negative number, null, a missing kind or a short array. A document that is not an
  // object has no schema.
  const Case cases[] = {
      {R"({"schema": {"version": 2, "kind": "pelorin.project"}})",
       R"(ProjectSchema { version: 2, kind: "pelorin.project", extensions: [] })"},
      {R"({"schema": {"version": 1, "kind": "x", "extensions": ["a", "b"], "more": 1}})",
       R"(ProjectSchema { version: 1, kind: "x", extensions: ["a", "b"] })"},
      {R"({"schema": [2, "pelorin.project"]})",
       R"(ProjectSchema { version: 2, kind: "pelorin.project", extensions: [] })"},
      {R"({"schema": [2, "k", ["e"]]})", R"(ProjectSchema { version: 2, kind: "k", extensions: ["e"] })"},
      {R"({"schema": 1})", R"(ProjectSchema { version: 1, kind: "pelorin.project", extensions: [] })"},
      {R"({"schema_version": 1})",
       R"(ProjectSchema { version: 1, kind: "pelorin.project", extensions: [] })"},
      {R"({"schema": 4294967295})",
       R"(ProjectSchema { version: 4294967295, kind: "pelorin.project", extensions: [] })"},
      {R"({"schema": 4294967296})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": "2"})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": 2.0})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": -1})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": {"version": 2}})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": [2]})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"schema": null})",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {R"({"name": "x"})", "invalid project file: missing schema"},
      {R"([{"schema": 2}])", "invalid project file: missing schema"},
      {"2", "invalid project file: missing schema"},
  };
  for (const Case& c : cases) EXPECT_EQ(schema_outcome(c.document), c.outcome) << c.document;
}

TEST(PersistSchemaHeader, Check) {
  // Versions 1 and 2 with this exact kind pass, with or without extensions.
  EXPECT_TRUE(check_project_schema(ProjectSchema{1, "pelorin.project", {}}));
  EXPECT_TRUE(check_project_schema(ProjectSchema{2, "pelorin.project", {"ext"}}));
  // Version 0, version 3, a kind that differs only in letter case, and an empty kind are all
  // refused.
  const ProjectSchema refused[] = {
      {0, "pelorin.project", {}},
      {3, "pelorin.project", {}},
      {2, "pelorin.Project", {}},
      {2, "", {}},
  };
  for (const ProjectSchema& s : refused) {
    auto r = check_project_schema(s);
    ASSERT_FALSE(r) << debug_project_schema(s);
    // The refusal is an UnsupportedSchema error that carries the header exactly as found.
    ASSERT_TRUE(r.error().is<ModelError::UnsupportedSchema>());
    EXPECT_EQ(r.error().get_if<ModelError::UnsupportedSchema>()->found, s);
  }
  EXPECT_EQ(check_project_schema(ProjectSchema{3, "pelorin.project", {}}).error().message(),
            "unsupported project schema (found ProjectSchema { version: 3, kind: \"pelorin.project\", "
            "extensions: [] }, expected ProjectSchema { version: 2, kind: \"pelorin.project\", "
            "extensions: [] })");
}

TEST(PersistSchemaHeader, Writing) {
  JsonWriter w;
  // Extensions are left out when empty and written as an array when present.
  write_project_schema(w, ProjectSchema{2, "pelorin.project", {}});
  EXPECT_EQ(w.text(), "{\n  \"version\": 2,\n  \"kind\": \"pelorin.project\"\n}");
  JsonWriter w2;
  write_project_schema(w2, ProjectSchema{2, "pelorin.project", {"a"}});
  EXPECT_EQ(w2.text(),
            "{\n  \"version\": 2,\n  \"kind\": \"pelorin.project\",\n  \"extensions\": [\n    \"a\"\n  ]\n}");
}

// Unwraps in place and writes the tree back; the written tree's keys come out sorted, so
// expectations list them in byte order.
std::string unwrapped(std::string_view text) {
  JsonValue doc = json(text);
  unwrap_legacy_envelope(doc);
  JsonWriter w;
  write_json_value(w, doc);
  // One line, for short expectations.
  std::string flat;
  for (char c : w.text()) {
    // Dropping every newline and space also strips spaces inside strings, which none of these
    // cases contain.
    if (c != '\n' && c != ' ') flat += c;
  }
  return flat;
}

TEST(PersistLegacyEnvelope, Rewrites) {
  struct Case {
    std::string document;
    std::string after;
  };
  const Case cases[] = {
      // Version noted and inserted as the header.
      {R"({"version": 1, "project": {"name": "p"}, "extra": 0})", R"({"name":"p","schema":1})"},
      // A string version is noted as nothing.
      {R"({"version": "1", "project": {"name": "p"}})", R"({"name":"p"})"},
      // An inner header of version 0 gives way to the outer version; any other stays.
      {R"({"version": 2, "project": {"schema": {"version": 0, "kind": "k"}}})", R"({"schema":2})"},
      {R"({"version": 2, "project": {"schema": {"version": 1, "kind": "k"}}})",
       R"({"schema":{"kind":"k","version":1}})"},
      {R"({"version": 2, "project": {"schema": 0}})", R"({"schema":0})"},
      {R"({"version": 2, "project": {"schema_version": 1}})", R"({"schema_version":1})"},
      // The inner value becomes the document whatever it is.
      {R"({"version": 2, "project": [1, 2]})", "[1,2]"},
      {R"({"version": 2, "project": null})", "null"},
      // Not an envelope: unchanged.
      {R"({"version": 2, "project": {}, "schema": 1})", R"({"project":{},"schema":1,"version":2})"},
      {R"({"version": 2, "project": {}, "schema_version": 1})",
       R"({"project":{},"schema_version":1,"version":2})"},
      {R"({"project": {}})", R"({"project":{}})"},
      {R"([1])", "[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(unwrapped(c.document), c.after) << c.document;
}

}  // namespace
}  // namespace pelorin::models
