// File form of generated clip content: shapes, paths, strokes, generators and text styles.

#include <array>
#include <string_view>

#include "pelorin/models/persist/records.hpp"
#include "pelorin/models/persist/values.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::field;
using records_detail::read_word;
using records_detail::write_word;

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

constexpr RecordField kPolygonFields[] = {{"sides"}};
constexpr RecordShape kPolygonShape{"Polygon", kPolygonFields};
constexpr RecordField kStarFields[] = {{"points"}, {"inner_ratio", FieldRule::Defaulted}};
constexpr RecordShape kStarShape{"Star", kStarFields};
constexpr RecordField kPathFields[] = {{"points"}, {"closed"}};
constexpr RecordShape kPathShape{"ShapePath", kPathFields};
constexpr RecordField kPointFields[] = {{"anchor"}, {"handle_in"}, {"handle_out"}};
constexpr RecordShape kPointShape{"ShapePathPoint", kPointFields};
constexpr RecordField kShapeStrokeFields[] = {{"rgba"}, {"width"}};
constexpr RecordShape kShapeStrokeShape{"ShapeStroke", kShapeStrokeFields};

constexpr RecordField kTextFields[] = {{"content"}, {"style", FieldRule::Defaulted}};
constexpr RecordShape kTextShape{"Text", kTextFields};
constexpr RecordField kSolidFields[] = {{"rgba"}};
constexpr RecordShape kSolidShape{"SolidColor", kSolidFields};
constexpr RecordField kShapeGenFields[] = {
    {"shape"},
    {"rgba", FieldRule::Defaulted},
    {"width", FieldRule::Defaulted},
    {"height", FieldRule::Defaulted},
    {"corner_radius", FieldRule::Defaulted},
    {"stroke", FieldRule::Defaulted},
};
constexpr RecordShape kShapeGenShape{"Shape", kShapeGenFields};

constexpr RecordField kTextStyleFields[] = {
    {"font", FieldRule::Defaulted},       {"size", FieldRule::Defaulted},
    {"bold", FieldRule::Defaulted},       {"italic", FieldRule::Defaulted},
    {"underline", FieldRule::Defaulted},  {"case", FieldRule::Defaulted},
    {"fill", FieldRule::Defaulted},       {"letter_spacing", FieldRule::Defaulted},
    {"line_spacing", FieldRule::Defaulted}, {"align_h", FieldRule::Defaulted},
    {"align_v", FieldRule::Defaulted},    {"wrap", FieldRule::Defaulted},
    {"stroke", FieldRule::Defaulted},     {"background", FieldRule::Defaulted},
    {"shadow", FieldRule::Defaulted},     {"effect_preset", FieldRule::Defaulted},
};
constexpr RecordShape kTextStyleShape{"TextStyle", kTextStyleFields};
constexpr RecordField kTextStrokeFields[] = {{"rgba"}, {"width"}};
constexpr RecordShape kTextStrokeShape{"TextStroke", kTextStrokeFields};
constexpr RecordField kTextShadowFields[] = {{"rgba"}, {"blur"}, {"distance"}};
constexpr RecordShape kTextShadowShape{"TextShadow", kTextShadowFields};
constexpr RecordField kTextBackgroundFields[] = {{"rgba"}, {"radius"}};
constexpr RecordShape kTextBackgroundShape{"TextBackground", kTextBackgroundFields};

ReadResult<Vec2> vec2_field(const JsonValue& v) { return read_vec2(v); }

}  // namespace

// Shapes ---------------------------------------------------------------------------------------

void write_shape(JsonWriter& w, const Shape& shape) {
  switch (shape.kind()) {
    case Shape::Kind::Rectangle: w.string_value("Rectangle"); return;
    case Shape::Kind::Ellipse: w.string_value("Ellipse"); return;
    case Shape::Kind::Line: w.string_value("Line"); return;
    case Shape::Kind::Arrow: w.string_value("Arrow"); return;
    case Shape::Kind::Heart: w.string_value("Heart"); return;
    case Shape::Kind::Polygon: {
      const auto& polygon = std::get<Shape::Polygon>(shape.value);
      w.begin_object();
      w.key("Polygon");
      w.begin_object();
      w.key("sides");
      w.uint_value(polygon.sides);
      w.end_object();
      w.end_object();
      return;
    }
    case Shape::Kind::Star: {
      const auto& star = std::get<Shape::Star>(shape.value);
      w.begin_object();
      w.key("Star");
      w.begin_object();
      w.key("points");
      w.uint_value(star.points);
      w.key("inner_ratio");
      write_param(w, star.inner_ratio);
      w.end_object();
      w.end_object();
      return;
    }
    case Shape::Kind::Path: {
      w.begin_object();
      w.key("Path");
      write_shape_path(w, std::get<Shape::Path>(shape.value).path);
      w.end_object();
      return;
    }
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
      auto st = read_record_object(
          *tagged->content, kPolygonShape,
          [&](std::size_t, const JsonValue& f) { return field(polygon.sides, f, read_u32); },
          "struct variant");
      if (!st) return std::unexpected(std::move(st.error()));
      return Shape{polygon};
    }
    case Shape::Kind::Star: {
      Shape::Star star;
      star.inner_ratio = ScalarParam::constant(0.5f);
      auto st = read_record_object(
          *tagged->content, kStarShape,
          [&](std::size_t i, const JsonValue& f) -> ReadStatus {
            if (i == 0) return field(star.points, f, read_u32);
            return field(star.inner_ratio, f, read_scalar_param);
          },
          "struct variant");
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

void write_shape_path(JsonWriter& w, const ShapePath& path) {
  w.begin_object();
  w.key("points");
  w.begin_array();
  for (const ShapePathPoint& point : path.points) write_shape_path_point(w, point);
  w.end_array();
  w.key("closed");
  w.bool_value(path.closed);
  w.end_object();
}

ReadResult<ShapePath> read_shape_path(const JsonValue& value) {
  ShapePath path;
  auto st = read_record(value, kPathShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    if (i == 0) {
      return assign(path.points, read_list<ShapePathPoint>(f, read_shape_path_point));
    }
    return field(path.closed, f, read_bool);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return path;
}

void write_shape_path_point(JsonWriter& w, const ShapePathPoint& point) {
  w.begin_object();
  w.key("anchor");
  write_vec2(w, point.anchor);
  w.key("handle_in");
  write_vec2(w, point.handle_in);
  w.key("handle_out");
  write_vec2(w, point.handle_out);
  w.end_object();
}

ReadResult<ShapePathPoint> read_shape_path_point(const JsonValue& value) {
  ShapePathPoint point;
  auto st = read_record(value, kPointShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(point.anchor, f, vec2_field);
      case 1: return field(point.handle_in, f, vec2_field);
      default: return field(point.handle_out, f, vec2_field);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return point;
}

void write_shape_stroke(JsonWriter& w, const ShapeStroke& stroke) {
  w.begin_object();
  w.key("rgba");
  write_param(w, stroke.rgba);
  w.key("width");
  write_param(w, stroke.width);
  w.end_object();
}

ReadResult<ShapeStroke> read_shape_stroke(const JsonValue& value) {
  ShapeStroke stroke;
  auto st = read_record(value, kShapeStrokeShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          if (i == 0) return field(stroke.rgba, f, read_color_param);
                          return field(stroke.width, f, read_scalar_param);
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return stroke;
}

// Generators ------------------------------------------------------------------------------------

namespace {

bool is_constant_zero(const ScalarParam& p) {
  const float* c = p.constant_value();
  return c != nullptr && *c == 0.0f;  // -0.0 too
}

void write_text_generator(JsonWriter& w, const Generator::Text& text) {
  w.key("content");
  w.string_value(text.content);
  w.key("style");
  write_text_style(w, text.style);
}

void write_shape_generator(JsonWriter& w, const Generator::Shape& shape) {
  w.key("shape");
  write_shape(w, shape.shape);
  w.key("rgba");
  write_param(w, shape.rgba);
  w.key("width");
  write_param(w, shape.width);
  w.key("height");
  write_param(w, shape.height);
  if (!is_constant_zero(shape.corner_radius)) {
    w.key("corner_radius");
    write_param(w, shape.corner_radius);
  }
  if (shape.stroke) {
    w.key("stroke");
    write_shape_stroke(w, *shape.stroke);
  }
}

ReadResult<Generator> read_text_generator(const JsonValue& content) {
  Generator::Text text;
  auto st = read_record_object(
      content, kTextShape,
      [&](std::size_t i, const JsonValue& f) -> ReadStatus {
        if (i == 0) return field(text.content, f, read_string);
        return field(text.style, f, read_text_style);
      },
      "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return Generator{std::move(text)};
}

ReadResult<Generator> read_solid_generator(const JsonValue& content) {
  Generator::SolidColor solid;
  auto st = read_record_object(
      content, kSolidShape,
      [&](std::size_t, const JsonValue& f) { return field(solid.rgba, f, read_color); },
      "struct variant");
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
  auto st = read_record_object(
      content, kShapeGenShape,
      [&](std::size_t i, const JsonValue& f) -> ReadStatus {
        switch (i) {
          case 0: return field(shape.shape, f, read_shape);
          case 1: return field(shape.rgba, f, read_color_param);
          case 2: return field(shape.width, f, read_scalar_param);
          case 3: return field(shape.height, f, read_scalar_param);
          case 4: return field(shape.corner_radius, f, read_scalar_param);
          default:
            return assign(shape.stroke, read_optional<ShapeStroke>(f, read_shape_stroke));
        }
      },
      "struct variant");
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace

void write_generator(JsonWriter& w, const Generator& generator) {
  switch (generator.kind()) {
    case Generator::Kind::Text:
      w.begin_object();
      w.key("Text");
      w.begin_object();
      write_text_generator(w, std::get<Generator::Text>(generator.value));
      w.end_object();
      w.end_object();
      return;
    case Generator::Kind::SolidColor:
      w.begin_object();
      w.key("SolidColor");
      w.begin_object();
      w.key("rgba");
      write_color(w, std::get<Generator::SolidColor>(generator.value).rgba);
      w.end_object();
      w.end_object();
      return;
    case Generator::Kind::Shape:
      w.begin_object();
      w.key("Shape");
      w.begin_object();
      write_shape_generator(w, std::get<Generator::Shape>(generator.value));
      w.end_object();
      w.end_object();
      return;
    case Generator::Kind::Sticker: w.string_value("Sticker"); return;
    case Generator::Kind::Effect: w.string_value("Effect"); return;
    case Generator::Kind::Filter: w.string_value("Filter"); return;
    case Generator::Kind::Adjustment: w.string_value("Adjustment"); return;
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
  w.begin_object();
  w.key("font");
  w.string_value(style.font);
  w.key("size");
  w.f32_value(style.size);
  w.key("bold");
  w.bool_value(style.bold);
  w.key("italic");
  w.bool_value(style.italic);
  w.key("underline");
  w.bool_value(style.underline);
  w.key("case");
  write_text_case(w, style.case_);
  w.key("fill");
  write_color(w, style.fill);
  w.key("letter_spacing");
  w.f32_value(style.letter_spacing);
  w.key("line_spacing");
  w.f32_value(style.line_spacing);
  w.key("align_h");
  write_text_align_h(w, style.align_h);
  w.key("align_v");
  write_text_align_v(w, style.align_v);
  w.key("wrap");
  w.bool_value(style.wrap);
  w.key("stroke");
  if (style.stroke) {
    write_text_stroke(w, *style.stroke);
  } else {
    w.null_value();
  }
  w.key("background");
  if (style.background) {
    write_text_background(w, *style.background);
  } else {
    w.null_value();
  }
  w.key("shadow");
  if (style.shadow) {
    write_text_shadow(w, *style.shadow);
  } else {
    w.null_value();
  }
  if (style.effect_preset) {
    w.key("effect_preset");
    w.string_value(*style.effect_preset);
  }
  w.end_object();
}

ReadResult<TextStyle> read_text_style(const JsonValue& value) {
  TextStyle style;
  auto st = read_record(value, kTextStyleShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(style.font, f, read_string);
      case 1: return field(style.size, f, read_f32);
      case 2: return field(style.bold, f, read_bool);
      case 3: return field(style.italic, f, read_bool);
      case 4: return field(style.underline, f, read_bool);
      case 5: return field(style.case_, f, read_text_case);
      case 6: return field(style.fill, f, read_color);
      case 7: return field(style.letter_spacing, f, read_f32);
      case 8: return field(style.line_spacing, f, read_f32);
      case 9: return field(style.align_h, f, read_text_align_h);
      case 10: return field(style.align_v, f, read_text_align_v);
      case 11: return field(style.wrap, f, read_bool);
      case 12: return assign(style.stroke, read_optional<TextStroke>(f, read_text_stroke));
      case 13:
        return assign(style.background, read_optional<TextBackground>(f, read_text_background));
      case 14: return assign(style.shadow, read_optional<TextShadow>(f, read_text_shadow));
      default: return assign(style.effect_preset, read_optional<std::string>(f, read_string));
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return style;
}

void write_text_stroke(JsonWriter& w, const TextStroke& stroke) {
  w.begin_object();
  w.key("rgba");
  write_color(w, stroke.rgba);
  w.key("width");
  w.f32_value(stroke.width);
  w.end_object();
}

ReadResult<TextStroke> read_text_stroke(const JsonValue& value) {
  TextStroke stroke;
  auto st = read_record(value, kTextStrokeShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          if (i == 0) return field(stroke.rgba, f, read_color);
                          return field(stroke.width, f, read_f32);
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return stroke;
}

void write_text_shadow(JsonWriter& w, const TextShadow& shadow) {
  w.begin_object();
  w.key("rgba");
  write_color(w, shadow.rgba);
  w.key("blur");
  w.f32_value(shadow.blur);
  w.key("distance");
  w.f32_value(shadow.distance);
  w.end_object();
}

ReadResult<TextShadow> read_text_shadow(const JsonValue& value) {
  TextShadow shadow;
  auto st = read_record(value, kTextShadowShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          switch (i) {
                            case 0: return field(shadow.rgba, f, read_color);
                            case 1: return field(shadow.blur, f, read_f32);
                            default: return field(shadow.distance, f, read_f32);
                          }
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return shadow;
}

void write_text_background(JsonWriter& w, const TextBackground& background) {
  w.begin_object();
  w.key("rgba");
  write_color(w, background.rgba);
  w.key("radius");
  w.f32_value(background.radius);
  w.end_object();
}

ReadResult<TextBackground> read_text_background(const JsonValue& value) {
  TextBackground background;
  auto st = read_record(value, kTextBackgroundShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          if (i == 0) return field(background.rgba, f, read_color);
                          return field(background.radius, f, read_f32);
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return background;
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
