#pragma once
// The project document above the records: its schema header, the legacy envelope, the
// Project record and the id counters a load raises.
//
// The record layer (records_project.cpp) provides write_project_record, which writes the
// whole "{schema, id, name, metadata, media, timeline}" object (the header through
// write_project_schema below), and read_project_record, which decodes it, reading "schema"
// (alias "schema_version") through deserialize_project_schema below.

#include <cstdint>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/persist/file.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/schema.hpp"
#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models {

inline constexpr std::uint32_t kCurrentSchemaVersion = 2;
inline constexpr std::string_view kProjectKind = "pelorin.project";

// A project file larger than this is refused before it is read whole.
inline constexpr std::uint64_t kMaxProjectFileBytes = 64ull * 1024 * 1024;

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

void write_project_record(JsonWriter& w, const Project& project);
ReadResult<Project> read_project_record(const JsonValue& document);

}  // namespace pelorin::models
