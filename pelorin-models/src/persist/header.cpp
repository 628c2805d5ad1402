/*
 * Reads, checks and writes the project schema header, and rewrites the older enveloped layout. A
 * load calls unwrap_legacy_envelope first, then read_project_schema, which decodes the header
 * through deserialize_project_schema, and then check_project_schema. Reading and writing share the
 * one field table, so both use the same field names.
 */
#include <limits>

#include "persist/document.hpp"
#include "persist/record_table.hpp"

namespace pelorin::models {

namespace {

constexpr std::string_view kUntaggedReprError =
    "data did not match any variant of untagged enum Repr";

ModelError invalid_project(std::string text) {
  return ModelError{ModelError::InvalidProject{std::move(text)}};
}

using records_detail::member;
namespace skip = records_detail::skip;

// Extensions are skipped on write when empty and default when absent on read, so a header without
// them round-trips unchanged.
constexpr auto kSchemaTable = records_detail::record_table(
    "ProjectSchema", member<&ProjectSchema::version>("version"),
    member<&ProjectSchema::kind>("kind"),
    member<&ProjectSchema::extensions, skip::IfEmpty>("extensions", FieldRule::Defaulted));

}  // namespace

ReadResult<ProjectSchema> deserialize_project_schema(const JsonValue& value) {
  if (auto schema = records_detail::read_table(value, kSchemaTable)) return schema;
  // A bare number counts as a version only when it fits in 32 bits. For example, 2 gives version 2
  // with the project kind and no extensions, while 4294967296 falls through to the error.
  if (value.is_uint() && value.as_uint() <= std::numeric_limits<std::uint32_t>::max()) {
    return ProjectSchema{static_cast<std::uint32_t>(value.as_uint()), std::string(kProjectKind), {}};
  }
  return std::unexpected(ReadError(kUntaggedReprError));
}

ModelResult<ProjectSchema> read_project_schema(const JsonValue& document) {
  const JsonValue* header = document.find("schema");
  // When both keys are present, "schema" wins.
  if (header == nullptr) header = document.find("schema_version");
  if (header == nullptr) return std::unexpected(invalid_project("missing schema"));
  auto schema = deserialize_project_schema(*header);
  if (!schema) return std::unexpected(invalid_project("invalid schema: " + schema.error()));
  return std::move(*schema);
}

ModelResult<void> check_project_schema(const ProjectSchema& schema) {
  if (schema.kind == kProjectKind && schema.version >= 1 &&
      schema.version <= kCurrentSchemaVersion) {
    return {};
  }
  return model_failure(ModelError::UnsupportedSchema{schema, default_project_schema()});
}

void write_project_schema(JsonWriter& w, const ProjectSchema& schema) {
  records_detail::write_table(w, kSchemaTable, schema);
}

void unwrap_legacy_envelope(JsonValue& document) {
  if (!document.is_object()) return;
  // A document is rewritten only when it has both "project" and "version" and neither header key.
  // The inner value then replaces the whole document, even when it is not an object.
  if (document.find("project") == nullptr || document.find("version") == nullptr) return;
  if (document.find("schema") != nullptr || document.find("schema_version") != nullptr) return;

  std::optional<std::uint64_t> version;
  if (const JsonValue* v = document.find("version"); v->is_uint()) version = v->as_uint();

  JsonValue project = std::move(*document.remove("project"));
  if (project.is_object() && version) {
    if (JsonValue* schema = project.find("schema")) {
      const JsonValue* inner = schema->find("version");
      // An inner header whose version is 0 takes the envelope's version. A project with no header
      // at all gets the bare version. When the envelope version is not an unsigned integer, the
      // project is left as it is.
      if (schema->is_object() && inner != nullptr && inner->is_uint() && inner->as_uint() == 0) {
        *schema = JsonValue::uint(*version);
      }
    } else if (project.find("schema_version") == nullptr) {
      project.set("schema", JsonValue::uint(*version));
    }
  }
  document = std::move(project);
}

}  // namespace pelorin::models
