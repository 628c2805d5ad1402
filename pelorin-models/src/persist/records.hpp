#pragma once
// The file form of the model records below the project. Most are read and written by their
// field tables, through Codec<Record> (record_tables.hpp); the records whose form is a tagged
// choice have the reader and writer functions below.
//
// Writers append one value at the writer's position and leave out the fields that each
// record's table marks. Readers take one value of the parsed tree, accept the object form
// and the positional array form (where the record has one), skip unknown keys and fill
// defaults; they check forms only, never the model's rules. Relations between records
// (track order, clip index, ids stored beside their map keys) are kept exactly as read.
//
// write_project_record / read_project_record (document.hpp) sit on top of these.

#include <array>
#include <cstdint>
#include <string_view>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/track_kind.hpp"
#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models {

void write_clip_source(JsonWriter& w, const ClipSource& source);
ReadResult<ClipSource> read_clip_source(const JsonValue& value);
void write_shape(JsonWriter& w, const Shape& shape);
ReadResult<Shape> read_shape(const JsonValue& value);
void write_generator(JsonWriter& w, const Generator& generator);
ReadResult<Generator> read_generator(const JsonValue& value);

}  // namespace pelorin::models
