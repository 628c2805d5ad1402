// File form of the records whose form is a tagged choice: shapes and generated clip content.
// The other records they hold are read and written by their tables (record_tables.hpp).

#include <string_view>

#include "persist/record_tables.hpp"
#include "persist/records.hpp"

namespace pelorin::models {

using records_detail::Codec;
using records_detail::kGeneratorVariants;
using records_detail::kPolygonTable;
using records_detail::kShapeGenTable;
using records_detail::kShapeVariants;
using records_detail::kSolidTable;
using records_detail::kStarTable;
using records_detail::kTextTable;
using records_detail::read_table_object_into;
using records_detail::variant_word;
using records_detail::write_struct_variant;

// Shapes ---------------------------------------------------------------------------------------

void write_shape(JsonWriter& w, const Shape& shape) {
  // The word is taken from the kind before the switch, so every case writes the same word: Polygon
  // and Star go through their field tables as struct variants, Path as a one-key object, and the
  // five kinds without fields as a bare string.
  const std::string_view word = variant_word(kShapeVariants, shape.kind());
  switch (shape.kind()) {
    case Shape::Kind::Polygon:
      write_struct_variant(w, word, kPolygonTable, std::get<Shape::Polygon>(shape.value));
      return;
    case Shape::Kind::Star:
      write_struct_variant(w, word, kStarTable, std::get<Shape::Star>(shape.value));
      return;
    case Shape::Kind::Path:
      w.begin_object();
      w.key(word);
      // Path content is not a field table but the ShapePath codec's own form, so the object and
      // its key are written by hand here.
      Codec<ShapePath>::write(w, std::get<Shape::Path>(shape.value).path);
      w.end_object();
      return;
    case Shape::Kind::Rectangle:
    case Shape::Kind::Ellipse:
    case Shape::Kind::Line:
    case Shape::Kind::Arrow:
    // A fieldless kind is the word alone; read_shape takes such a string back through read_tagged.
    case Shape::Kind::Heart: w.string_value(word); return;
  }
}

// The index from read_tagged is cast straight to Shape::Kind, so kShapeVariants must list its
// words in the order of Shape::Kind's values, the same mapping variant_word relies on when
// writing; reordering either side changes which shape a file names.
ReadResult<Shape> read_shape(const JsonValue& value) {
  auto tagged = read_tagged(value, kShapeVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (static_cast<Shape::Kind>(tagged->index)) {
    case Shape::Kind::Rectangle: return Shape{Shape::Rectangle{}};
    case Shape::Kind::Ellipse: return Shape{Shape::Ellipse{}};
    case Shape::Kind::Line: return Shape{Shape::Line{}};
    case Shape::Kind::Arrow: return Shape{Shape::Arrow{}};
    case Shape::Kind::Heart: return Shape{Shape::Heart{}};
    case Shape::Kind::Polygon: {
      Shape::Polygon polygon;
      // Polygon content is read in its object form only, not as a positional array.
      auto st = read_table_object_into(*tagged->content, kPolygonTable, polygon, "struct variant");
      if (!st) return std::unexpected(std::move(st.error()));
      return Shape{polygon};
    }
    case Shape::Kind::Star: {
      Shape::Star star;
      // The ratio is set before the table reads into the star, so a star whose content omits that
      // field keeps 0.5.
      star.inner_ratio = ScalarParam::constant(0.5f);
      auto st = read_table_object_into(*tagged->content, kStarTable, star, "struct variant");
      if (!st) return std::unexpected(std::move(st.error()));
      return Shape{std::move(star)};
    }
    case Shape::Kind::Path: {
      auto path = Codec<ShapePath>::read(*tagged->content);
      if (!path) return std::unexpected(std::move(path.error()));
      return Shape{Shape::Path{std::move(*path)}};
    }
  }
  // Reached only when the index matches none of the listed kinds; the error names the two accepted
  // forms, a bare word or a map.
  return std::unexpected(invalid_type(value, "string or map"));
}

// Generators ------------------------------------------------------------------------------------

namespace {

// Each generator reader fills a fresh value from the content's object form through its table and
// wraps it in Generator; a failing read passes the table reader's error on unchanged.
ReadResult<Generator> read_text_generator(const JsonValue& content) {
  Generator::Text text;
  auto st = read_table_object_into(content, kTextTable, text, "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return Generator{std::move(text)};
}

ReadResult<Generator> read_solid_generator(const JsonValue& content) {
  Generator::SolidColor solid;
  auto st = read_table_object_into(content, kSolidTable, solid, "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return Generator{solid};
}

ReadResult<Generator> read_shape_generator(const JsonValue& content) {
  // Built in place: GCC 12 warns falsely about a variant moved in from a temporary.
  ReadResult<Generator> out{std::in_place};
  Generator::Shape& shape = out->value.emplace<Generator::Shape>();
  // White fully opaque, 960 by 540 and square corners are preset before reading, so they stand for
  // any of these fields the content leaves out.
  shape.rgba = ColorParam::constant(Color{255, 255, 255, 255});
  shape.width = ScalarParam::constant(960.0f);
  shape.height = ScalarParam::constant(540.0f);
  shape.corner_radius = ScalarParam::constant(0.0f);
  auto st = read_table_object_into(content, kShapeGenTable, shape, "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace

// Same pattern as write_shape: the three kinds with fields are struct variants through their
// tables, and the four without fields are written as the bare word.
void write_generator(JsonWriter& w, const Generator& generator) {
  const std::string_view word = variant_word(kGeneratorVariants, generator.kind());
  switch (generator.kind()) {
    case Generator::Kind::Text:
      write_struct_variant(w, word, kTextTable, std::get<Generator::Text>(generator.value));
      return;
    case Generator::Kind::SolidColor:
      write_struct_variant(w, word, kSolidTable,
                           std::get<Generator::SolidColor>(generator.value));
      return;
    case Generator::Kind::Shape:
      write_struct_variant(w, word, kShapeGenTable, std::get<Generator::Shape>(generator.value));
      return;
    case Generator::Kind::Sticker:
    case Generator::Kind::Effect:
    case Generator::Kind::Filter:
    case Generator::Kind::Adjustment: w.string_value(word); return;
  }
}

// As in read_shape, the index is cast to Generator::Kind, so kGeneratorVariants must follow the
// order of that enumeration; the four fieldless kinds read into empty values.
ReadResult<Generator> read_generator(const JsonValue& value) {
  auto tagged = read_tagged(value, kGeneratorVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (static_cast<Generator::Kind>(tagged->index)) {
    case Generator::Kind::Text: return read_text_generator(*tagged->content);
    case Generator::Kind::SolidColor: return read_solid_generator(*tagged->content);
    case Generator::Kind::Shape: return read_shape_generator(*tagged->content);
    case Generator::Kind::Sticker: return Generator{Generator::Sticker{}};
    case Generator::Kind::Effect: return Generator{Generator::Effect{}};
    case Generator::Kind::Filter: return Generator{Generator::Filter{}};
    case Generator::Kind::Adjustment: return Generator{Generator::Adjustment{}};
  }
  // Reached only when the index matches no listed generator kind.
  return std::unexpected(invalid_type(value, "string or map"));
}

}  // namespace pelorin::models
