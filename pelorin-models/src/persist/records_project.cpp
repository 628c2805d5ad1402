// File form of the project record, its metadata and the media pool.

#include "pelorin/models/persist/file.hpp"
#include "pelorin/models/persist/records.hpp"
#include "pelorin/models/persist/values.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::field;

namespace {

constexpr RecordField kProjectFields[] = {
    {"schema", FieldRule::Required, "schema_version"},
    {"id"},
    {"name"},
    {"metadata"},
    {"media"},
    {"timeline"},
};
constexpr RecordShape kProjectShape{"Project", kProjectFields};
constexpr RecordField kMetadataFields[] = {{"description", FieldRule::Defaulted},
                                           {"author", FieldRule::Defaulted}};
constexpr RecordShape kMetadataShape{"ProjectMetadata", kMetadataFields};
constexpr RecordField kMediaFields[] = {
    {"id"},         {"path"},     {"width"},     {"height"},
    {"frame_rate"}, {"duration"}, {"has_audio"}, {"is_image", FieldRule::Defaulted},
};
constexpr RecordShape kMediaShape{"MediaSource", kMediaFields};

void write_media_id(JsonWriter& w, MediaId id) { w.uint_value(id.value); }

}  // namespace

void write_project_record(JsonWriter& w, const Project& project) {
  w.begin_object();
  w.key("schema");
  write_project_schema(w, project.schema);
  w.key("id");
  w.uint_value(project.id);
  w.key("name");
  w.string_value(project.name);
  w.key("metadata");
  write_project_metadata(w, project.metadata);
  w.key("media");
  write_sorted_pairs(w, project.media, write_media_id,
                     [](JsonWriter& ww, const MediaSource& m) { write_media_source(ww, m); });
  w.key("timeline");
  write_timeline(w, project.timeline);
  w.end_object();
}

ReadResult<Project> read_project_record(const JsonValue& document) {
  Project project;
  auto st = read_record(document, kProjectShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(project.schema, f, deserialize_project_schema);
      case 1: return field(project.id, f, read_u64);
      case 2: return field(project.name, f, read_string);
      case 3: return field(project.metadata, f, read_project_metadata);
      case 4: return read_pairs_into_map(f, project.media, read_media_id, read_media_source);
      default: return field(project.timeline, f, read_timeline);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return project;
}

void write_project_metadata(JsonWriter& w, const ProjectMetadata& metadata) {
  w.begin_object();
  if (!metadata.description.empty()) {
    w.key("description");
    w.string_value(metadata.description);
  }
  if (metadata.author) {  // an empty author is still an author
    w.key("author");
    w.string_value(*metadata.author);
  }
  w.end_object();
}

ReadResult<ProjectMetadata> read_project_metadata(const JsonValue& value) {
  ProjectMetadata metadata;
  auto st = read_record(value, kMetadataShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    if (i == 0) return field(metadata.description, f, read_string);
    return assign(metadata.author, read_optional<std::string>(f, read_string));
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return metadata;
}

void write_media_source(JsonWriter& w, const MediaSource& media) {
  w.begin_object();
  w.key("id");
  w.uint_value(media.id.value);
  w.key("path");
  w.path_value(media.path);
  w.key("width");
  w.uint_value(media.width);
  w.key("height");
  w.uint_value(media.height);
  w.key("frame_rate");
  write_rational(w, media.frame_rate);
  w.key("duration");
  write_rational_time(w, media.duration);
  w.key("has_audio");
  w.bool_value(media.has_audio);
  if (media.is_image) {
    w.key("is_image");
    w.bool_value(true);
  }
  w.end_object();
}

ReadResult<MediaSource> read_media_source(const JsonValue& value) {
  MediaSource media;
  auto st = read_record(value, kMediaShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(media.id, f, read_media_id);
      case 1: return field(media.path, f, read_path);
      case 2: return field(media.width, f, read_u32);
      case 3: return field(media.height, f, read_u32);
      case 4: return field(media.frame_rate, f, read_rational);
      case 5: return field(media.duration, f, read_rational_time);
      case 6: return field(media.has_audio, f, read_bool);
      default: return field(media.is_image, f, read_bool);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return media;
}

}  // namespace pelorin::models
