// The text of a text clip and the style of text and shape clips.
#include <optional>
#include <string>
#include <string_view>

#include "binding/errors.hpp"
#include "clip_members.hpp"
#include "convert.hpp"
#include "descriptors.hpp"
#include "edit_steps.hpp"
#include "exceptions.hpp"
#include "pelorin/models/animation.hpp"
#include "pelorin/models/generated.hpp"

namespace pelorin::py {

namespace {

using models::ShapeParam;

// Returns null when the clip has no generated content, or when its generator holds some
// alternative other than Text.
const models::Generator::Text* text_content(const models::Clip& clip) {
  const models::Generator* generator = clip.content.generated();
  return generator != nullptr ? std::get_if<models::Generator::Text>(&generator->value) : nullptr;
}

// True only for generated content that holds a Shape.
bool is_shape(const models::Clip& clip) {
  const models::Generator* generator = clip.content.generated();
  return generator != nullptr && std::holds_alternative<models::Generator::Shape>(generator->value);
}

std::unexpected<Raised> not_a_text_clip() {
  return raise(PyExc_ValueError, "clip is not a text clip");
}

// Text content passes through the model's one road for generated content, so a preset named
// by the style is applied again and every check runs as for a new clip.
Status replace_text(models::Project& project, models::ClipId clip, std::string content,
                    models::TextStyle style) {
  models::Generator generator{models::Generator::Text{std::move(content), std::move(style)}};
  auto set = models::set_generated_content(project, clip, std::move(generator));
  if (!set) return model_error_to_py(set.error());
  return {};
}

// A clip that is not a text clip raises ValueError. The content bytes are decoded as UTF-8, so
// invalid bytes raise UnicodeDecodeError.
Py<Ref> clip_text(ClipHandle& self) {
  return with_clip(self, [&](models::Project&, models::Clip& clip) -> Py<Ref> {
    const models::Generator::Text* text = text_content(clip);
    if (text == nullptr) return not_a_text_clip();
    return own(PyUnicode_FromStringAndSize(text->content.data(),
                                           static_cast<Py_ssize_t>(text->content.size())));
  });
}

// Only the words change. The current style is carried into a fresh Text generator, and
// replace_text runs every check on it again.
Status clip_set_text(ClipHandle& self, std::string content) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Status {
    const models::Generator::Text* text = text_content(clip);
    if (text == nullptr) return not_a_text_clip();
    // The style is copied out before replace_text because text points into the generator that is
    // about to be replaced.
    models::TextStyle style = text->style;
    return replace_text(project, clip.id, std::move(content), std::move(style));
  });
}

// Maps one keyword to a shape parameter. colour chooses colour conversion; otherwise the value is
// converted to a float.
struct ShapeKeyword {
  std::string_view name;
  ShapeParam param;
  bool colour;
};

// "fill" and "color" are two spellings of the same Fill parameter. All other names map one-to-one.
constexpr ShapeKeyword kShapeKeywords[] = {
    {"fill", ShapeParam::Fill, true},
    {"color", ShapeParam::Fill, true},
    {"width", ShapeParam::Width, false},
    {"height", ShapeParam::Height, false},
    {"corner_radius", ShapeParam::CornerRadius, false},
    {"inner_ratio", ShapeParam::InnerRatio, false},
    {"stroke_color", ShapeParam::StrokeColor, true},
    {"stroke_width", ShapeParam::StrokeWidth, false},
};

// Each keyword is one model edit, applied as soon as it is read: a failing keyword leaves the
// ones before it applied.
Status restyle_shape(models::Project& project, models::ClipId clip, PyObject* kwargs) {
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    auto name = to_str(key);
    if (!name) return raised();
    const ShapeKeyword* keyword = nullptr;
    // The scan covers every row; because the names are distinct, at most one row matches.
    for (const ShapeKeyword& row : kShapeKeywords) {
      if (row.name == *name) keyword = &row;
    }
    if (keyword == nullptr) {
      return raise(PyExc_ValueError, "unknown shape style parameter " + quoted_form(*name));
    }
    models::ParamValue converted;
    if (keyword->colour) {
      auto colour = color_from_py(value);
      if (!colour) return raised();
      converted = models::ParamValue::color(*colour);
    } else {
      auto number = to_f32(value);
      if (!number) return raised();
      converted = models::ParamValue::scalar(*number);
    }
    const models::ParamTarget target{models::ParamTarget::Shape{keyword->param}};
    // Each parameter is set by calling clear_animation with the converted value, one model edit
    // per keyword.
    auto set = models::clear_animation(project, clip, target, converted);
    if (!set) return model_error_to_py(set.error());
  }
  return {};
}

// A call with no keywords or an empty set of keywords is refused before the clip is entered. Text
// clips then change all at once, shape clips change one keyword at a time, and any other clip
// raises ValueError.
Py<Ref> clip_set_style(ClipHandle& self, const Args& args) {
  PyObject* kwargs = args.kwargs();
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) {
    return raise(PyExc_ValueError, "set_style requires keyword arguments");
  }
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    if (const models::Generator::Text* text = text_content(clip)) {
      // All or nothing: the keywords change a copy, which replaces the style only when every
      // keyword was understood.
      models::TextStyle style = text->style;
      std::string content = text->content;
      // apply_text_style_kwargs works only on the copy, so an unknown or bad keyword leaves the
      // clip untouched.
      if (auto applied = apply_text_style_kwargs(style, kwargs); !applied) return raised();
      if (auto set = replace_text(project, clip.id, std::move(content), std::move(style)); !set) {
        return raised();
      }
      return Ref::borrow(Py_None);
    }
    if (!is_shape(clip)) return raise(PyExc_ValueError, "set_style applies to text or shape clips");
    if (auto set = restyle_shape(project, clip.id, kwargs); !set) return raised();
    return Ref::borrow(Py_None);
  });
}

}  // namespace

ClassParts clip_text_members() {
  static const MethodDef methods[] = {
      method<clip_set_style, Access::Shared>("set_style($self, **kwargs)"),
  };
  // text is the only property with a setter outside the numeric and pair conversions; its value
  // arrives as a std::string.
  static const PropertyDef properties[] = {
      property<clip_text, clip_set_text, Access::Shared, Access::Shared>("text", "content"),
  };
  return {.methods = methods, .properties = properties};
}

}  // namespace pelorin::py
