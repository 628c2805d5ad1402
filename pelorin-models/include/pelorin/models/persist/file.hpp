#pragma once
// Saving and loading project files, and their schema header.
//
// The per-record layer (the Project record and everything below it: metadata, media pool,
// timeline, tracks, clips, shapes, generators...) provides, under src/persist/, the two
// functions declared at the end of this header:
//
//   void write_project_record(JsonWriter& w, const Project& project);
//   ReadResult<Project> read_project_record(const JsonValue& document);
//
// write_project_record writes the whole "{schema, id, name, metadata, media, timeline}"
// object (the header through write_project_schema below); read_project_record decodes it,
// reading "schema" (alias "schema_version") through deserialize_project_schema below.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/persist/json.hpp"
#include "pelorin/models/persist/record.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/schema.hpp"

namespace pelorin::models {

inline constexpr std::uint32_t kCurrentSchemaVersion = 2;
inline constexpr std::string_view kProjectKind = "pelorin.project";

// The i/o error of a path holding a NUL character, which no file name can hold.
inline constexpr std::string_view kNulInPathText = "strings passed to WinAPI cannot contain NULs";

// A project file larger than this is refused before it is read whole.
inline constexpr std::uint64_t kMaxProjectFileBytes = 64ull * 1024 * 1024;

// A failed save: an operating-system error, or the writer's own message.
struct SaveError {
  std::string message;
  friend bool operator==(const SaveError&, const SaveError&) = default;
};

// Writes the project (with header version 2, kind "pelorin.project", its own extensions) as
// one pretty document and a newline. The text is built whole first, written to a temporary
// file beside the target and renamed over it, so a failure leaves any existing file intact.
// A symbolic link is followed. Where renaming would change more than the content (a device,
// a file with other hard links or of another owner) or no temporary file can be made in the
// directory, the target is written in place instead, its space reserved first so that a full
// disk leaves the old file as it was. A path naming one of the project's media files (by
// identity: any spelling, hard or symbolic link) is refused with
// "{path}: would overwrite the project's media file {media path}". A path holding a NUL
// fails with "strings passed to WinAPI cannot contain NULs"; system failures read
// "{system message} (os error {code})".
std::expected<void, SaveError> save_project_file(const Project& project, std::string_view path);

// Reads a project file into a new project: InvalidProject with the cause's text, or
// UnsupportedSchema. After a successful load the id counters are raised past every id the
// project holds, so later edits cannot reuse a loaded id.
ModelResult<Project> load_project_file(std::string_view path);

// The document text as saved (without the final newline); error is the writer's message,
// or a refusal of a document too large for the loader to take back.
std::expected<std::string, SaveError> project_to_json_text(const Project& project);
// Loading from text already read (everything after reading the file).
ModelResult<Project> project_from_json_text(std::string_view text);

// Rewrites the older layout {"version": n, "project": {...}} into the project document.
void unwrap_legacy_envelope(JsonValue& document);
// The header under "schema" or else "schema_version"; "missing schema" or
// "invalid schema: data did not match any variant of untagged enum Repr" as InvalidProject.
ModelResult<ProjectSchema> read_project_schema(const JsonValue& document);
// A full header record (object or array) or a bare u32 version.
ReadResult<ProjectSchema> deserialize_project_schema(const JsonValue& value);
// Kind "pelorin.project" and version 1 or 2, else UnsupportedSchema.
ModelResult<void> check_project_schema(const ProjectSchema& schema);
// {"version", "kind", "extensions" unless empty}.
void write_project_schema(JsonWriter& w, const ProjectSchema& schema);

// Raises the four id counters past every project, media, track and clip id held by the
// project (map keys, stored ids, track order and clip index).
void advance_id_counters_past(const Project& project);

// Provided by the record layer (see above).
void write_project_record(JsonWriter& w, const Project& project);
ReadResult<Project> read_project_record(const JsonValue& document);

}  // namespace pelorin::models
