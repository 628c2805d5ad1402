// File form of generated clip content: shapes, paths, strokes, generators and text styles.

#include <array>
#include <string_view>

#include "persist/record_table.hpp"
#include "persist/records.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::member;
using records_detail::read_table;
using records_detail::read_table_object_into;
using records_detail::read_word;
using records_detail::record_table;
using records_detail::variant_word;
using records_detail::write_struct_variant;
using records_detail::write_table;
using records_detail::write_word;
namespace skip = records_detail::skip;

namespace {

constexpr std::array<std::string_view, 4> kTextCaseWords{"Normal", "Upper", "Lower", "Title"};
constexpr std::array<std::string_view, 3> kAlignHWords{"Left", "Center", "Right"};
constexpr std::array<std::string_view, 3> kAlignVWords{"Top", "Middle", "Bottom"};

constexpr VariantSpec kShapeVariants[] = {
    {"Rectangle", VariantForm::Unit}, {"Ellipse", VariantForm::Unit},
    {"Polygon", VariantForm::Struct}, {"Star", VariantForm::Struct},
    {"Line", VariantForm::Unit},      {"Arrow", VariantForm::Unit},
    {"Heart", VariantForm::Unit},     {"Path", VariantForm::Newtype},
};

constexpr VariantSpec kGeneratorVariants[] = {
    {"Text", VariantForm::Struct},    {"SolidColor", VariantForm::Struct},
    {"Shape", VariantForm::Struct},   {"Sticker", VariantForm::Unit},
    {"Effect", VariantForm::Unit},    {"Filter", VariantForm::Unit},
    {"Adjustment", VariantForm::Unit},
};

constexpr auto kPolygonTable =
    record_table("Polygon", member<&Shape::Polygon::sides>("sides"));
constexpr auto kStarTable =
    record_table("Star", member<&Shape::Star::points>("points"),
                 member<&Shape::Star::inner_ratio>("inner_ratio", FieldRule::Defaulted));
constexpr auto kPathTable =
    record_table("ShapePath", member<&ShapePath::points>("points"),
                 member<&ShapePath::closed>("closed"));
constexpr auto kPointTable = record_table(
    "ShapePathPoint", member<&ShapePathPoint::anchor>("anchor"),
    member<&ShapePathPoint::handle_in>("handle_in"),
    member<&ShapePathPoint::handle_out>("handle_out"));
constexpr auto kShapeStrokeTable =
    record_table("ShapeStroke", member<&ShapeStroke::rgba>("rgba"),
                 member<&ShapeStroke::width>("width"));

constexpr auto kTextTable =
    record_table("Text", member<&Generator::Text::content>("content"),
                 member<&Generator::Text::style>("style", FieldRule::Defaulted));
constexpr auto kSolidTable =
    record_table("SolidColor", member<&Generator::SolidColor::rgba>("rgba"));
constexpr auto kShapeGenTable = record_table(
    "Shape", member<&Generator::Shape::shape>("shape"),
    member<&Generator::Shape::rgba>("rgba", FieldRule::Defaulted),
    member<&Generator::Shape::width>("width", FieldRule::Defaulted),
    member<&Generator::Shape::height>("height", FieldRule::Defaulted),
    member<&Generator::Shape::corner_radius, skip::IfConstant<0.0f>>("corner_radius",
                                                                     FieldRule::Defaulted),
    member<&Generator::Shape::stroke, skip::IfEmpty>("stroke", FieldRule::Defaulted));

// Absent keys keep a new style's values; stroke, background and shadow are written as null
// when there is none.
constexpr auto kTextStyleTable = record_table(
    "TextStyle", member<&TextStyle::font>("font", FieldRule::Defaulted),
    member<&TextStyle::size>("size", FieldRule::Defaulted),
    member<&TextStyle::bold>("bold", FieldRule::Defaulted),
    member<&TextStyle::italic>("italic", FieldRule::Defaulted),
    member<&TextStyle::underline>("underline", FieldRule::Defaulted),
    member<&TextStyle::case_>("case", FieldRule::Defaulted),
    member<&TextStyle::fill>("fill", FieldRule::Defaulted),
    member<&TextStyle::letter_spacing>("letter_spacing", FieldRule::Defaulted),
    member<&TextStyle::line_spacing>("line_spacing", FieldRule::Defaulted),
    member<&TextStyle::align_h>("align_h", FieldRule::Defaulted),
    member<&TextStyle::align_v>("align_v", FieldRule::Defaulted),
    member<&TextStyle::wrap>("wrap", FieldRule::Defaulted),
    member<&TextStyle::stroke>("stroke", FieldRule::Defaulted),
    member<&TextStyle::background>("background", FieldRule::Defaulted),
    member<&TextStyle::shadow>("shadow", FieldRule::Defaulted),
    member<&TextStyle::effect_preset, skip::IfEmpty>("effect_preset", FieldRule::Defaulted));
constexpr auto kTextStrokeTable =
    record_table("TextStroke", member<&TextStroke::rgba>("rgba"),
                 member<&TextStroke::width>("width"));
constexpr auto kTextShadowTable =
    record_table("TextShadow", member<&TextShadow::rgba>("rgba"),
                 member<&TextShadow::blur>("blur"), member<&TextShadow::distance>("distance"));
constexpr auto kTextBackgroundTable =
    record_table("TextBackground", member<&TextBackground::rgba>("rgba"),
                 member<&TextBackground::radius>("radius"));

}  // namespace

// Shapes ---------------------------------------------------------------------------------------

void write_shape(JsonWriter& w, const Shape& shape) {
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
      write_shape_path(w, std::get<Shape::Path>(shape.value).path);
      w.end_object();
      return;
    case Shape::Kind::Rectangle:
    case Shape::Kind::Ellipse:
    case Shape::Kind::Line:
    case Shape::Kind::Arrow:
    case Shape::Kind::Heart: w.string_value(word); return;
  }
}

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
      auto st = read_table_object_into(*tagged->content, kPolygonTable, polygon, "struct variant");
      if (!st) return std::unexpected(std::move(st.error()));
      return Shape{polygon};
    }
    case Shape::Kind::Star: {
      Shape::Star star;
      star.inner_ratio = ScalarParam::constant(0.5f);
      auto st = read_table_object_into(*tagged->content, kStarTable, star, "struct variant");
      if (!st) return std::unexpected(std::move(st.error()));
      return Shape{std::move(star)};
    }
    case Shape::Kind::Path: {
      auto path = read_shape_path(*tagged->content);
      if (!path) return std::unexpected(std::move(path.error()));
      return Shape{Shape::Path{std::move(*path)}};
    }
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

void write_shape_path(JsonWriter& w, const ShapePath& path) { write_table(w, kPathTable, path); }
ReadResult<ShapePath> read_shape_path(const JsonValue& value) {
  return read_table(value, kPathTable);
}

void write_shape_path_point(JsonWriter& w, const ShapePathPoint& point) {
  write_table(w, kPointTable, point);
}
ReadResult<ShapePathPoint> read_shape_path_point(const JsonValue& value) {
  return read_table(value, kPointTable);
}

void write_shape_stroke(JsonWriter& w, const ShapeStroke& stroke) {
  write_table(w, kShapeStrokeTable, stroke);
}
ReadResult<ShapeStroke> read_shape_stroke(const JsonValue& value) {
  return read_table(value, kShapeStrokeTable);
}

// Generators ------------------------------------------------------------------------------------

namespace {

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
  shape.rgba = ColorParam::constant(Color{255, 255, 255, 255});
  shape.width = ScalarParam::constant(960.0f);
  shape.height = ScalarParam::constant(540.0f);
  shape.corner_radius = ScalarParam::constant(0.0f);
  auto st = read_table_object_into(content, kShapeGenTable, shape, "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace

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
  return std::unexpected(invalid_type(value, "string or map"));
}

// Text styles -----------------------------------------------------------------------------------

void write_text_style(JsonWriter& w, const TextStyle& style) {
  write_table(w, kTextStyleTable, style);
}
ReadResult<TextStyle> read_text_style(const JsonValue& value) {
  return read_table(value, kTextStyleTable);
}

void write_text_stroke(JsonWriter& w, const TextStroke& stroke) {
  write_table(w, kTextStrokeTable, stroke);
}
ReadResult<TextStroke> read_text_stroke(const JsonValue& value) {
  return read_table(value, kTextStrokeTable);
}

void write_text_shadow(JsonWriter& w, const TextShadow& shadow) {
  write_table(w, kTextShadowTable, shadow);
}
ReadResult<TextShadow> read_text_shadow(const JsonValue& value) {
  return read_table(value, kTextShadowTable);
}

void write_text_background(JsonWriter& w, const TextBackground& background) {
  write_table(w, kTextBackgroundTable, background);
}
ReadResult<TextBackground> read_text_background(const JsonValue& value) {
  return read_table(value, kTextBackgroundTable);
}

void write_text_case(JsonWriter& w, TextCase text_case) { write_word(w, kTextCaseWords, text_case); }
void write_text_align_h(JsonWriter& w, TextAlignH align) { write_word(w, kAlignHWords, align); }
void write_text_align_v(JsonWriter& w, TextAlignV align) { write_word(w, kAlignVWords, align); }

ReadResult<TextCase> read_text_case(const JsonValue& value) {
  return read_word<TextCase>(value, kTextCaseWords);
}
ReadResult<TextAlignH> read_text_align_h(const JsonValue& value) {
  return read_word<TextAlignH>(value, kAlignHWords);
}
ReadResult<TextAlignV> read_text_align_v(const JsonValue& value) {
  return read_word<TextAlignV>(value, kAlignVWords);
}

}  // namespace pelorin::models
