#pragma once
// The content descriptors' constructors and reprs, their conversion to model content, and the
// text-style functions that the Text constructor shares with the text clips' style edit.
#include <string>
#include <string_view>
#include <utility>

#include "binding/class.hpp"
#include "content.hpp"
#include "pelorin/models/generator.hpp"

namespace pelorin::py {

// The constructor and slots of one descriptor class, joined into its class definition.
template <class T>
ClassParts descriptor_members();

template <> ClassParts descriptor_members<TextObject>();
template <> ClassParts descriptor_members<TextStrokeObject>();
template <> ClassParts descriptor_members<TextBackgroundObject>();
template <> ClassParts descriptor_members<TextShadowObject>();
template <> ClassParts descriptor_members<SolidObject>();
template <> ClassParts descriptor_members<ShapeStrokeObject>();
template <> ClassParts descriptor_members<RectObject>();
template <> ClassParts descriptor_members<EllipseObject>();
template <> ClassParts descriptor_members<PolygonObject>();
template <> ClassParts descriptor_members<StarObject>();
template <> ClassParts descriptor_members<LineObject>();
template <> ClassParts descriptor_members<ArrowObject>();
template <> ClassParts descriptor_members<HeartObject>();

// The model content a descriptor describes (every parameter a constant; nothing validated
// here). Any other object: ValueError "content must be Media, MediaSlice, Text, Solid, or a
// shape descriptor".
Py<models::Generator> content_from_py(PyObject* object);

// Words compared after lowering ASCII letters; ValueError "unknown text case {:?}",
// "unknown horizontal align {:?}", "unknown vertical align {:?}" with the lowered word.
Py<models::TextCase> parse_text_case(std::string_view text);
Py<models::TextAlignH> parse_align_h(std::string_view text);
Py<models::TextAlignV> parse_align_v(std::string_view text);

// The alignment a Text gets when none is given: "center", "middle".
std::pair<std::string, std::string> default_text_align();

// The Text constructor's values once converted; `color` is the object as given (null or
// None for white).
struct TextStyleArgs {
  std::string font;
  float size = 90.0f;
  PyObject* color = nullptr;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string case_word = "normal";
  float letter_spacing = 0.0f;
  float line_spacing = 1.2f;
  std::pair<std::string, std::string> align = default_text_align();
  bool wrap = true;
  std::optional<models::TextStroke> stroke;
  std::optional<models::TextBackground> background;
  std::optional<models::TextShadow> shadow;
};

// The style: the case word first, then the colour, then the two alignment words; the first
// refusal is raised.
Py<models::TextStyle> text_style_from_args(const TextStyleArgs& args);

// Applies style keywords (font, size, bold, italic, underline, wrap, case, color, align,
// letter_spacing, line_spacing, stroke, background, shadow) in the dict's order. Fields are
// changed one by one, so a failure may leave some changed: callers work on a copy. Any other
// keyword: ValueError "unknown text style parameter {:?}".
Status apply_text_style_kwargs(models::TextStyle& style, PyObject* kwargs);

}  // namespace pelorin::py
