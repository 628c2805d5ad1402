/*
 * Implements the descriptor constructors, their reprs, the text style parsing shared with keyword
 * updates, and content_from_py, which turns a descriptor into a models::Generator. Each
 * constructor reads a positional Args array in which an absent parameter is nullptr. It converts
 * each parameter with its fallback and returns either the finished object or the first error
 * raised. Style parts passed to a constructor (TextStroke, ShapeStroke and the rest) are copied
 * under a shared hold, so the new descriptor keeps its own value. content_from_py matches exact
 * types and reads the value, again under a shared hold, into generators whose params are all
 * constant. The descriptor_members specializations at the end hand constructors and repr slots to
 * content.cpp.
 */
#include "descriptors.hpp"

#include <array>
#include <cmath>

#include "convert.hpp"
#include "pelorin/models/format.hpp"

namespace pelorin::py {

namespace {

// The fill used for shapes and text whose color is absent or None.
constexpr models::Color kWhite{255, 255, 255, 255};

// Parameter values in the constructors' conversion rules; an absent value takes `fallback`.

Py<float> number_arg(const Args& args, std::size_t i, const char* name, float fallback) {
  // nullptr marks a parameter the caller left out, and the fallback is returned without any
  // conversion.
  if (args[i] == nullptr) return fallback;
  return to_f32(args[i], name);
}

// A number a project file can hold: NaN and the infinities are refused where they enter,
// since no save could write them.
Py<float> finite(Py<float> number, std::string_view name) {
  // A failed conversion passes through untouched. Example: size=float('inf') raises ValueError
  // "size must be a finite number".
  if (!number || std::isfinite(*number)) return number;
  return raise(PyExc_ValueError, std::string(name) + " must be a finite number");
}

Py<float> finite_arg(const Args& args, std::size_t i, const char* name, float fallback) {
  // The fallback goes through the same finite check as a given value.
  return finite(number_arg(args, i, name, fallback), name);
}

Py<bool> bool_arg(const Args& args, std::size_t i, const char* name, bool fallback) {
  if (args[i] == nullptr) return fallback;
  return to_bool(args[i], name);
}

Py<std::string> str_arg(const Args& args, std::size_t i, const char* name, const char* fallback) {
  if (args[i] == nullptr) return std::string(fallback);
  return to_str(args[i], name);
}

// A style object of class `T` (None or absent: none), copied under its shared hold.
template <class T>
Py<std::optional<decltype(T::value)>> part_arg(const Args& args, std::size_t i, const char* name) {
  using Value = decltype(T::value);
  // An absent parameter gives none without taking the hold.
  if (args[i] == nullptr) return std::optional<Value>();
  auto object = to_instance<T>(args[i], name);
  if (!object) return raised();
  // The value is copied while the shared hold is held. If the hold cannot be taken, its error is
  // returned.
  auto hold = take_hold((*object)->flag, Access::Shared);
  if (!hold) return raised();
  // This is a copy, so the descriptor keeps its own value whatever later happens to the style
  // object.
  return std::optional<Value>((*object)->value().value);
}

// A pair of two str; ValueError for a tuple of another length, TypeError for anything else.
Py<std::pair<std::string, std::string>> align_arg(PyObject* value, const char* name) {
  auto tuple = to_tuple(value, name);
  if (!tuple) return raised();
  const Py_ssize_t size = PyTuple_GET_SIZE(*tuple);
  // Example: ("left",) raises ValueError "expected tuple of length 2, but got tuple of length 1",
  // which is then returned through failed_param(name).
  if (size != 2) {
    raise(PyExc_ValueError,
          "expected tuple of length 2, but got tuple of length " + std::to_string(size));
    return failed_param(name);
  }
  // Element 0 is the horizontal word and element 1 the vertical one. Here they are only checked to
  // be str; parse_align_h and parse_align_v check the words later.
  auto h = to_str(PyTuple_GET_ITEM(*tuple, 0), name);
  if (!h) return raised();
  auto v = to_str(PyTuple_GET_ITEM(*tuple, 1), name);
  if (!v) return raised();
  return std::pair{std::move(*h), std::move(*v)};
}

// A colour that may be left out (or None): opaque white.
Py<models::Color> color_or_white(PyObject* value) {
  // Absent and None both give kWhite, so an explicit color=None on a constructor means white.
  if (value == nullptr || value == Py_None) return kWhite;
  return color_from_py(value);
}

Py<TextObject> text_new(const Args& args) {
  // Positions 0 to 14 follow the Text signature in content.cpp. content is required, and
  // everything else has a fallback.
  auto content = to_str(args[0], "content");
  if (!content) return raised();
  TextStyleArgs style;
  auto font = str_arg(args, 1, "font", "");
  if (!font) return raised();
  style.font = std::move(*font);
  auto size = finite_arg(args, 2, "size", 90.0f);
  if (!size) return raised();
  style.size = *size;
  // Kept as the raw object for text_style_from_args to convert, so a bad colour is reported only
  // after all later parameters have converted.
  style.color = args[3];
  auto bold = bool_arg(args, 4, "bold", false);
  if (!bold) return raised();
  style.bold = *bold;
  auto italic = bool_arg(args, 5, "italic", false);
  if (!italic) return raised();
  style.italic = *italic;
  auto underline = bool_arg(args, 6, "underline", false);
  if (!underline) return raised();
  style.underline = *underline;
  auto case_word = str_arg(args, 7, "case", "normal");
  if (!case_word) return raised();
  style.case_word = std::move(*case_word);
  auto letter_spacing = finite_arg(args, 8, "letter_spacing", 0.0f);
  if (!letter_spacing) return raised();
  style.letter_spacing = *letter_spacing;
  auto line_spacing = finite_arg(args, 9, "line_spacing", 1.2f);
  if (!line_spacing) return raised();
  style.line_spacing = *line_spacing;
  // When align is absent, TextStyleArgs keeps its own align.
  if (args[10] != nullptr) {
    auto align = align_arg(args[10], "align");
    if (!align) return raised();
    style.align = std::move(*align);
  }
  auto wrap = bool_arg(args, 11, "wrap", true);
  if (!wrap) return raised();
  style.wrap = *wrap;
  // Each style part is copied out of its object at this point.
  auto stroke = part_arg<TextStrokeObject>(args, 12, "stroke");
  if (!stroke) return raised();
  style.stroke = *stroke;
  auto background = part_arg<TextBackgroundObject>(args, 13, "background");
  if (!background) return raised();
  style.background = *background;
  auto shadow = part_arg<TextShadowObject>(args, 14, "shadow");
  if (!shadow) return raised();
  style.shadow = *shadow;

  // The case word, the colour and the align words are checked here, after every parameter has been
  // read. So Text("Hi", case="Shout") fails with an unknown text case error naming "shout" only at
  // this step.
  auto made = text_style_from_args(style);
  if (!made) return raised();
  TextObject object;
  object.content = std::move(*content);
  object.style = std::move(*made);
  return object;
}

Py<TextStrokeObject> text_stroke_new(const Args& args) {
  // width is converted before color, so a bad width is reported even when color is also bad. The
  // background and shadow constructors follow the same order.
  auto width = finite_arg(args, 1, "width", 6.0f);
  if (!width) return raised();
  auto color = color_from_py(args[0]);
  if (!color) return raised();
  return TextStrokeObject{.value = {*color, *width}};
}

Py<TextBackgroundObject> text_background_new(const Args& args) {
  auto radius = finite_arg(args, 1, "radius", 0.0f);
  if (!radius) return raised();
  auto color = color_from_py(args[0]);
  if (!color) return raised();
  return TextBackgroundObject{.value = {*color, *radius}};
}

Py<TextShadowObject> text_shadow_new(const Args& args) {
  auto blur = finite_arg(args, 1, "blur", 0.15f);
  if (!blur) return raised();
  auto distance = finite_arg(args, 2, "distance", 5.0f);
  if (!distance) return raised();
  auto color = color_from_py(args[0]);
  if (!color) return raised();
  return TextShadowObject{.value = {*color, *blur, *distance}};
}

Py<SolidObject> solid_new(const Args& args) {
  auto color = color_from_py(args[0]);
  if (!color) return raised();
  return SolidObject{.rgba = *color};
}

Py<ShapeStrokeObject> shape_stroke_new(const Args& args) {
  auto width = number_arg(args, 1, "width", 8.0f);
  if (!width) return raised();
  auto color = color_from_py(args[0]);
  if (!color) return raised();
  return ShapeStrokeObject{.value = {*color, *width}};
}

// The parameters (width, height, color, corner_radius, stroke) from `first` on.
Py<BoxShapeValue> box_shape(const Args& args, std::size_t first) {
  // Reads positions first to first+4 in signature order but converts color last, so failures are
  // reported in the order width, height, corner_radius, stroke, color. Polygon calls this with
  // first = 1, so its width is args[1] and its stroke args[5].
  BoxShapeValue value;
  auto width = number_arg(args, first, "width", 200.0f);
  if (!width) return raised();
  value.width = *width;
  auto height = number_arg(args, first + 1, "height", 200.0f);
  if (!height) return raised();
  value.height = *height;
  auto radius = number_arg(args, first + 3, "corner_radius", 0.0f);
  if (!radius) return raised();
  value.corner_radius = *radius;
  auto stroke = part_arg<ShapeStrokeObject>(args, first + 4, "stroke");
  if (!stroke) return raised();
  value.stroke = *stroke;
  auto color = color_or_white(args[first + 2]);
  if (!color) return raised();
  value.rgba = *color;
  return value;
}

template <class T>
Py<T> box_new(const Args& args) {
  // Rect, Ellipse, Arrow and Heart have no parameter before the box ones, so reading starts at
  // position 0.
  auto value = box_shape(args, 0);
  if (!value) return raised();
  return T{.value = std::move(*value)};
}

Py<PolygonObject> polygon_new(const Args& args) {
  // sides is required and comes from to_u32.
  auto sides = to_u32(args[0], "sides");
  if (!sides) return raised();
  auto value = box_shape(args, 1);
  if (!value) return raised();
  return PolygonObject{.sides = *sides, .value = std::move(*value)};
}

Py<StarObject> star_new(const Args& args) {
  StarObject star;
  // Positions are points 0, inner_ratio 1, width 2, height 3, color 4 and stroke 5. As in
  // box_shape, color is converted last.
  auto points = to_u32(args[0], "points");
  if (!points) return raised();
  star.points = *points;
  auto inner_ratio = number_arg(args, 1, "inner_ratio", 0.5f);
  if (!inner_ratio) return raised();
  star.inner_ratio = *inner_ratio;
  auto width = number_arg(args, 2, "width", 200.0f);
  if (!width) return raised();
  star.width = *width;
  auto height = number_arg(args, 3, "height", 200.0f);
  if (!height) return raised();
  star.height = *height;
  auto stroke = part_arg<ShapeStrokeObject>(args, 5, "stroke");
  if (!stroke) return raised();
  star.stroke = *stroke;
  auto color = color_or_white(args[4]);
  if (!color) return raised();
  star.rgba = *color;
  return star;
}

Py<LineObject> line_new(const Args& args) {
  LineObject line;
  // Positions are length 0, thickness 1, color 2 and stroke 3.
  auto length = number_arg(args, 0, "length", 200.0f);
  if (!length) return raised();
  line.length = *length;
  auto thickness = number_arg(args, 1, "thickness", 8.0f);
  if (!thickness) return raised();
  line.thickness = *thickness;
  auto stroke = part_arg<ShapeStrokeObject>(args, 3, "stroke");
  if (!stroke) return raised();
  line.stroke = *stroke;
  auto color = color_or_white(args[2]);
  if (!color) return raised();
  line.rgba = *color;
  return line;
}

Py<Ref> text_repr(Instance<TextObject>& self) {
  const TextObject& text = self.value();
  const std::string repr =
      "Text(" + quoted_form(text.content) + ", size=" + models::format_f32(text.style.size) + ")";
  // "replace" turns any invalid UTF-8 byte into a replacement character instead of making the repr
  // fail.
  return own(PyUnicode_DecodeUTF8(repr.data(), static_cast<Py_ssize_t>(repr.size()), "replace"));
}

Py<Ref> solid_repr(Instance<SolidObject>& self) {
  // int{} widens each byte for %d, which reads an int. A colour given as (255, 0, 0) shows as
  // Solid(r=255, g=0, b=0, a=255).
  const models::Color c = self.value().rgba;
  return own(PyUnicode_FromFormat("Solid(r=%d, g=%d, b=%d, a=%d)", int{c.r}, int{c.g}, int{c.b},
                                  int{c.a}));
}

std::optional<models::ShapeStroke> model_stroke(const std::optional<ShapeStrokeValue>& stroke) {
  // No stroke stays none. A present stroke becomes a constant colour param and a constant width
  // param.
  if (!stroke) return std::nullopt;
  return models::ShapeStroke{models::ColorParam::constant(stroke->rgba),
                             models::ScalarParam::constant(stroke->width)};
}

models::Generator shape_generator(models::Shape shape, const std::optional<ShapeStrokeValue>& stroke,
                                  models::Color rgba, float width, float height, float corner_radius) {
  // Every value is wrapped as a constant param, and the stroke stays optional.
  return {models::Generator::Shape{std::move(shape), models::ColorParam::constant(rgba),
                                   models::ScalarParam::constant(width),
                                   models::ScalarParam::constant(height),
                                   models::ScalarParam::constant(corner_radius),
                                   model_stroke(stroke)}};
}

models::Generator box_generator(models::Shape shape, const BoxShapeValue& value) {
  return shape_generator(std::move(shape), value.stroke, value.rgba, value.width, value.height,
                         value.corner_radius);
}

// `object` as a descriptor of class `T`, read under its shared hold; none when it is not one.
template <class T, class Convert>
std::optional<Py<models::Generator>> try_descriptor(PyObject* object, Convert&& convert) {
  // Only the exact class matches, so an instance of a subclass is not recognised. A class that has
  // not been registered has a null g_type and matches nothing.
  if (g_type<T> == nullptr || Py_TYPE(object) != g_type<T>) return std::nullopt;
  // The cast is valid only because the type check above matched exactly.
  auto& instance = *reinterpret_cast<Instance<T>*>(object);
  auto hold = take_hold(instance.flag, Access::Shared);
  // The outer optional says the type matched, and the inner Py carries the hold's error.
  if (!hold) return Py<models::Generator>(raised());
  // as_const gives convert read-only access while the hold lasts.
  return Py<models::Generator>(convert(std::as_const(instance.value())));
}

}  // namespace

// The align parsers below follow the same pattern: lower the word, compare it, and raise
// ValueError quoting the lowered word.
Py<models::TextCase> parse_text_case(std::string_view text) {
  const std::string word = ascii_lower(text);
  if (word == "normal") return models::TextCase::Normal;
  if (word == "upper") return models::TextCase::Upper;
  if (word == "lower") return models::TextCase::Lower;
  if (word == "title") return models::TextCase::Title;
  return raise(PyExc_ValueError, "unknown text case " + quoted_form(word));
}

Py<models::TextAlignH> parse_align_h(std::string_view text) {
  const std::string word = ascii_lower(text);
  if (word == "left") return models::TextAlignH::Left;
  if (word == "center") return models::TextAlignH::Center;
  if (word == "right") return models::TextAlignH::Right;
  return raise(PyExc_ValueError, "unknown horizontal align " + quoted_form(word));
}

Py<models::TextAlignV> parse_align_v(std::string_view text) {
  const std::string word = ascii_lower(text);
  if (word == "top") return models::TextAlignV::Top;
  if (word == "middle") return models::TextAlignV::Middle;
  if (word == "bottom") return models::TextAlignV::Bottom;
  return raise(PyExc_ValueError, "unknown vertical align " + quoted_form(word));
}

// Returns the words center and middle, which parse_align_h and parse_align_v accept.
std::pair<std::string, std::string> default_text_align() { return {"center", "middle"}; }

Py<models::TextStyle> text_style_from_args(const TextStyleArgs& args) {
  // All the words and the colour are parsed before the style is built, so a failure produces no
  // partial style.
  auto text_case = parse_text_case(args.case_word);
  if (!text_case) return raised();
  auto fill = color_or_white(args.color);
  if (!fill) return raised();
  auto align_h = parse_align_h(args.align.first);
  if (!align_h) return raised();
  auto align_v = parse_align_v(args.align.second);
  if (!align_v) return raised();
  models::TextStyle style;
  style.font = args.font;
  style.size = args.size;
  style.bold = args.bold;
  style.italic = args.italic;
  style.underline = args.underline;
  style.case_ = *text_case;
  style.fill = *fill;
  style.letter_spacing = args.letter_spacing;
  style.line_spacing = args.line_spacing;
  style.align_h = *align_h;
  style.align_v = *align_v;
  style.wrap = args.wrap;
  style.stroke = args.stroke;
  style.background = args.background;
  style.shadow = args.shadow;
  style.effect_preset = std::nullopt;
  return style;
}

namespace {

// A style part keyword's value: None for none, else an object of class `T`, copied.
template <class T>
Py<std::optional<decltype(T::value)>> style_part_value(PyObject* value) {
  using Value = decltype(T::value);
  // Only None means none. Unlike part_arg there is no absent case, because a keyword always
  // carries a value.
  if (value == Py_None) return std::optional<Value>();
  auto object = to_instance<T>(value);
  if (!object) return raised();
  auto hold = take_hold((*object)->flag, Access::Shared);
  if (!hold) return raised();
  return std::optional<Value>((*object)->value().value);
}

// Keys use the constructor's parameter names. Unlike in the constructor, color here goes through
// color_from_py, so color=None raises ValueError instead of giving white.
Status apply_style_keyword(models::TextStyle& style, std::string_view key, PyObject* value) {
  const auto set_bool = [&](bool& field) -> Status {
    auto v = to_bool(value);
    if (!v) return raised();
    field = *v;
    return {};
  };
  const auto set_number = [&](float& field) -> Status {
    // The keyword itself names the number in the error. For example, size=nan gives "size must be
    // a finite number".
    auto v = finite(to_f32(value), key);
    if (!v) return raised();
    field = *v;
    return {};
  };
  if (key == "font") {
    auto v = to_str(value);
    if (!v) return raised();
    style.font = std::move(*v);
    return {};
  }
  if (key == "size") return set_number(style.size);
  if (key == "bold") return set_bool(style.bold);
  if (key == "italic") return set_bool(style.italic);
  if (key == "underline") return set_bool(style.underline);
  if (key == "wrap") return set_bool(style.wrap);
  if (key == "case") {
    auto word = to_str(value);
    if (!word) return raised();
    auto text_case = parse_text_case(*word);
    if (!text_case) return raised();
    style.case_ = *text_case;
    return {};
  }
  if (key == "color") {
    auto color = color_from_py(value);
    if (!color) return raised();
    style.fill = *color;
    return {};
  }
  if (key == "align") {
    auto pair = align_arg(value, "");
    if (!pair) return raised();
    // Both words are parsed before either field is set, so a bad vertical word leaves align_h
    // unchanged too.
    auto h = parse_align_h(pair->first);
    if (!h) return raised();
    auto v = parse_align_v(pair->second);
    if (!v) return raised();
    style.align_h = *h;
    style.align_v = *v;
    return {};
  }
  if (key == "letter_spacing") return set_number(style.letter_spacing);
  if (key == "line_spacing") return set_number(style.line_spacing);
  if (key == "stroke") {
    auto part = style_part_value<TextStrokeObject>(value);
    if (!part) return raised();
    style.stroke = *part;
    return {};
  }
  if (key == "background") {
    auto part = style_part_value<TextBackgroundObject>(value);
    if (!part) return raised();
    style.background = *part;
    return {};
  }
  if (key == "shadow") {
    auto part = style_part_value<TextShadowObject>(value);
    if (!part) return raised();
    style.shadow = *part;
    return {};
  }
  // An unknown key raises, and changes from keys already handled stay in the caller's style.
  return raise(PyExc_ValueError, "unknown text style parameter " + quoted_form(key));
}

}  // namespace

Status apply_text_style_kwargs(models::TextStyle& style, PyObject* kwargs) {
  // When no keywords are given, the style is left as it is.
  if (kwargs == nullptr) return {};
  const Py_ssize_t length = PyDict_GET_SIZE(kwargs);
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  while (true) {
    // A conversion may run Python code that changes the dict; the walk refuses to go on.
    if (PyDict_GET_SIZE(kwargs) != length) {
      return internal_error("dictionary changed size during iteration");
    }
    PyObject* key_object = nullptr;
    PyObject* value_object = nullptr;
    // PyDict_Next advances position, and false means the walk has ended.
    if (!PyDict_Next(kwargs, &position, &key_object, &value_object)) break;
    // More entries than the recorded size means keys were replaced during the walk, even though
    // the size stayed the same.
    if (seen == length) return internal_error("dictionary keys changed during iteration");
    ++seen;
    const Ref key = Ref::borrow(key_object);
    const Ref value = Ref::borrow(value_object);
    // A key that is not a str raises from to_str.
    auto name = to_str(key.get());
    if (!name) return raised();
    // Keywords are applied in dict order, and the first failure stops the walk.
    if (auto ok = apply_style_keyword(style, *name, value.get()); !ok) return ok;
  }
  return {};
}

Py<models::Generator> content_from_py(PyObject* object) {
  using models::Generator;
  using models::Shape;
  // Each descriptor type is tried in turn. The first exact type match returns, including an error
  // from its hold, and no later type is tried.
  if (auto g = try_descriptor<SolidObject>(object, [](const SolidObject& solid) {
        return Generator{Generator::SolidColor{solid.rgba}};
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<TextObject>(object, [](const TextObject& text) {
        return Generator{Generator::Text{text.content, text.style}};
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<RectObject>(object, [](const RectObject& rect) {
        return box_generator(Shape{Shape::Rectangle{}}, rect.value);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<EllipseObject>(object, [](const EllipseObject& ellipse) {
        return box_generator(Shape{Shape::Ellipse{}}, ellipse.value);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<PolygonObject>(object, [](const PolygonObject& polygon) {
        return box_generator(Shape{Shape::Polygon{polygon.sides}}, polygon.value);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<StarObject>(object, [](const StarObject& star) {
        // Star has no corner radius parameter, so 0 is passed.
        return shape_generator(
            Shape{Shape::Star{star.points, models::ScalarParam::constant(star.inner_ratio)}},
            star.stroke, star.rgba, star.width, star.height, 0.0f);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<LineObject>(object, [](const LineObject& line) {
        // As with Star, the corner radius is fixed at 0.
        return shape_generator(Shape{Shape::Line{}}, line.stroke, line.rgba, line.length,
                               line.thickness, 0.0f);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<ArrowObject>(object, [](const ArrowObject& arrow) {
        return box_generator(Shape{Shape::Arrow{}}, arrow.value);
      })) {
    return std::move(*g);
  }
  if (auto g = try_descriptor<HeartObject>(object, [](const HeartObject& heart) {
        return box_generator(Shape{Shape::Heart{}}, heart.value);
      })) {
    return std::move(*g);
  }
  return raise(PyExc_ValueError,
               "content must be Media, MediaSlice, Text, Solid, or a shape descriptor");
}

template <>
ClassParts descriptor_members<TextObject>() {
  // The table is static, so it outlives this call. Only Text and Solid get a repr slot.
  static const SlotDef slots[] = {repr_slot<text_repr>()};
  return {.constructor = constructor<text_new>(), .slots = slots};
}
template <>
ClassParts descriptor_members<TextStrokeObject>() {
  return {.constructor = constructor<text_stroke_new>()};
}
template <>
ClassParts descriptor_members<TextBackgroundObject>() {
  return {.constructor = constructor<text_background_new>()};
}
template <>
ClassParts descriptor_members<TextShadowObject>() {
  return {.constructor = constructor<text_shadow_new>()};
}
template <>
ClassParts descriptor_members<SolidObject>() {
  static const SlotDef slots[] = {repr_slot<solid_repr>()};
  return {.constructor = constructor<solid_new>(), .slots = slots};
}
template <>
ClassParts descriptor_members<ShapeStrokeObject>() {
  return {.constructor = constructor<shape_stroke_new>()};
}
template <>
ClassParts descriptor_members<RectObject>() {
  // Rect, Ellipse, Arrow and Heart share the one box_new constructor, instantiated once per class.
  return {.constructor = constructor<box_new<RectObject>>()};
}
template <>
ClassParts descriptor_members<EllipseObject>() {
  return {.constructor = constructor<box_new<EllipseObject>>()};
}
template <>
ClassParts descriptor_members<PolygonObject>() {
  return {.constructor = constructor<polygon_new>()};
}
template <>
ClassParts descriptor_members<StarObject>() {
  return {.constructor = constructor<star_new>()};
}
template <>
ClassParts descriptor_members<LineObject>() {
  return {.constructor = constructor<line_new>()};
}
template <>
ClassParts descriptor_members<ArrowObject>() {
  return {.constructor = constructor<box_new<ArrowObject>>()};
}
template <>
ClassParts descriptor_members<HeartObject>() {
  return {.constructor = constructor<box_new<HeartObject>>()};
}

}  // namespace pelorin::py
