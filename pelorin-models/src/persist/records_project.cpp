// File form of the project record, its metadata and the media pool.

#include "persist/document.hpp"
#include "persist/record_table.hpp"
#include "persist/records.hpp"

namespace pelorin::models {

using records_detail::member;
using records_detail::read_table;
using records_detail::record_table;
using records_detail::write_table;
namespace skip = records_detail::skip;

namespace {

constexpr auto kProjectTable = record_table(
    "Project", member<&Project::schema>("schema", FieldRule::Required, "schema_version"),
    member<&Project::id>("id"), member<&Project::name>("name"),
    member<&Project::metadata>("metadata"), member<&Project::media>("media"),
    member<&Project::timeline>("timeline"));
// An empty author is still an author.
constexpr auto kMetadataTable = record_table(
    "ProjectMetadata",
    member<&ProjectMetadata::description, skip::IfEmpty>("description", FieldRule::Defaulted),
    member<&ProjectMetadata::author, skip::IfEmpty>("author", FieldRule::Defaulted));
constexpr auto kMediaTable = record_table(
    "MediaSource", member<&MediaSource::id>("id"),
    member<&MediaSource::path, skip::Never, records_detail::PathCodec>("path"),
    member<&MediaSource::width>("width"), member<&MediaSource::height>("height"),
    member<&MediaSource::frame_rate>("frame_rate"), member<&MediaSource::duration>("duration"),
    member<&MediaSource::has_audio>("has_audio"),
    member<&MediaSource::is_image, skip::IfFalse>("is_image", FieldRule::Defaulted));

}  // namespace

void write_project_record(JsonWriter& w, const Project& project) {
  write_table(w, kProjectTable, project);
}
ReadResult<Project> read_project_record(const JsonValue& document) {
  return read_table(document, kProjectTable);
}

void write_project_metadata(JsonWriter& w, const ProjectMetadata& metadata) {
  write_table(w, kMetadataTable, metadata);
}
ReadResult<ProjectMetadata> read_project_metadata(const JsonValue& value) {
  return read_table(value, kMetadataTable);
}

void write_media_source(JsonWriter& w, const MediaSource& media) {
  write_table(w, kMediaTable, media);
}
ReadResult<MediaSource> read_media_source(const JsonValue& value) {
  return read_table(value, kMediaTable);
}

}  // namespace pelorin::models
