// Keyframe animation of a clip's properties: animate, remove_keyframe, clear_animation.
#include <optional>
#include <string>
#include <string_view>

#include "clip_members.hpp"
#include "convert.hpp"
#include "edit_steps.hpp"
#include "exceptions.hpp"
#include "animate_args.hpp"
#include "pelorin/models/animation.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/keyframes.hpp"

namespace pelorin::py {

namespace {

using models::ParamTarget;
using models::ParamValue;
using models::ShapeParam;

// What a script animates: the model's target and the form its values take.
enum class ValueForm { Number, Pair, Colour };

// A resolved script name: the model target it edits and the way its Python values are parsed.
struct Animatable {
  ParamTarget target;
  ValueForm form;
};

// A linear search of a small static table by exact, case-sensitive name. Some names are aliases
// for one target: anchor and anchor_point, fill and color. An unknown name gives nullopt.
std::optional<Animatable> find_property(std::string_view name) {
  struct Row {
    std::string_view name;
    ParamTarget target;
    ValueForm form;
  };
  static const Row rows[] = {
      {"position", {ParamTarget::Position{}}, ValueForm::Pair},
      {"anchor", {ParamTarget::AnchorPoint{}}, ValueForm::Pair},
      {"anchor_point", {ParamTarget::AnchorPoint{}}, ValueForm::Pair},
      {"scale", {ParamTarget::Scale{}}, ValueForm::Number},
      {"rotation", {ParamTarget::Rotation{}}, ValueForm::Number},
      {"opacity", {ParamTarget::Opacity{}}, ValueForm::Number},
      {"volume", {ParamTarget::Volume{}}, ValueForm::Number},
      {"width", {ParamTarget::Shape{ShapeParam::Width}}, ValueForm::Number},
      {"height", {ParamTarget::Shape{ShapeParam::Height}}, ValueForm::Number},
      {"corner_radius", {ParamTarget::Shape{ShapeParam::CornerRadius}}, ValueForm::Number},
      {"inner_ratio", {ParamTarget::Shape{ShapeParam::InnerRatio}}, ValueForm::Number},
      {"fill", {ParamTarget::Shape{ShapeParam::Fill}}, ValueForm::Colour},
      {"color", {ParamTarget::Shape{ShapeParam::Fill}}, ValueForm::Colour},
      {"stroke_color", {ParamTarget::Shape{ShapeParam::StrokeColor}}, ValueForm::Colour},
      {"stroke_width", {ParamTarget::Shape{ShapeParam::StrokeWidth}}, ValueForm::Number},
  };
  for (const Row& row : rows) {
    if (row.name == name) return Animatable{row.target, row.form};
  }
  return std::nullopt;
}

// Example: "opacity" gives the Opacity target in Number form. "Opacity" fails with ValueError
// "unknown animatable property Opacity".
Py<Animatable> parse_animatable_property(std::string_view name) {
  if (auto found = find_property(name)) return *found;
  std::string message = "unknown animatable property ";
  message += name;
  return raise(PyExc_ValueError, message);
}

// Pair and Colour values parse through vec2_from_py and color_from_py. Number leaves the switch
// for the shared to_f32 path, so any float-convertible object is accepted and narrowed (1e39
// becomes infinity).
Py<ParamValue> property_value_from_py(ValueForm form, PyObject* value) {
  switch (form) {
    case ValueForm::Pair: {
      auto pair = vec2_from_py(value);
      if (!pair) return raised();
      return ParamValue::vec2(*pair);
    }
    case ValueForm::Colour: {
      auto colour = color_from_py(value);
      if (!colour) return raised();
      return ParamValue::color(*colour);
    }
    case ValueForm::Number:
      break;
  }
  auto number = to_f32(value);
  if (!number) return raised();
  return ParamValue::scalar(*number);
}

// Turns a model result into a Status, translating a model error into its Python exception.
Status raise_model(const models::ModelResult<void>& result) {
  if (!result) return model_error_to_py(result.error());
  return {};
}

Py<Ref> clip_animate(ClipHandle& self, const Args& args) {
  PyObject* kwargs = args.kwargs();
  // The options are read from the keywords before with_clip enters the project, so a bad option
  // fails without touching the clip.
  auto options = animate_options(kwargs, "property");
  if (!options) return raised();
  const ClipObject& handle = self.value();
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    // The callback given to animate_keywords turns a property name into the target plus a parser
    // for that property's values. `form` is captured by copy because the parser outlives this call
    // of the lambda.
    const auto accept = [](std::string_view name) -> Py<AnimateTarget> {
      auto property = parse_animatable_property(name);
      if (!property) return raised();
      const ValueForm form = property->form;
      return AnimateTarget{property->target, [form](PyObject* value) { return property_value_from_py(form, value); }};
    };
    if (!animate_keywords(project, handle.id, span_of(clip), kwargs, *options, "property", accept)) return raised();
    return Ref::borrow(Py_None);
  });
}

Py<Ref> clip_remove_keyframe(ClipHandle& self, const Args& args) {
  // Both arguments are converted before the project is entered, so conversion errors carry the
  // parameter note.
  auto name = to_str(args[0], "name");
  if (!name) return raised();
  auto at = to_f64(args[1], "at");
  if (!at) return raised();
  const ClipObject& handle = self.value();
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    // `at` is in seconds. keyframe_tick maps it to a tick from the clip's span and the timeline's
    // frame rate.
    const models::RationalTime tick = keyframe_tick(span_of(clip), project.timeline.frame_rate, *at);
    // The name is resolved only after `at` is converted. An unknown name raises ValueError, and
    // nothing is removed.
    auto property = parse_animatable_property(*name);
    if (!property) return raised();
    auto removed = models::remove_keyframe(project, handle.id, property->target, tick);
    if (!raise_model(removed)) return raised();
    return Ref::borrow(Py_None);
  });
}

// Default values for shape parameters whose keyframe list is empty (only project files bring
// one): those of a new shape descriptor.
constexpr float kShapeSize = 200.0f;
constexpr float kInnerRatio = 0.5f;
constexpr float kStrokeWidth = 8.0f;
// These fallbacks apply only when a shape parameter's keyframe list is empty. Changing one changes
// the value clear_animation keeps for such a list; fill and stroke colour both fall back to opaque
// white.
constexpr models::Color kWhite{255, 255, 255, 255};

// The value the property shows on the clip's first frame, which clear_animation keeps.
Py<ParamValue> first_frame_value(const models::Clip& clip, const ParamTarget& target) {
  // Shape parameters are read from the clip's generated shape, sampled at time 0 with the
  // fallbacks above. Clips without a generated shape are refused with ValueError.
  if (const auto* shape_target = std::get_if<ParamTarget::Shape>(&target.value)) {
    const models::Generator* generator = clip.content.generated();
    const auto* shape =
        generator != nullptr ? std::get_if<models::Generator::Shape>(&generator->value) : nullptr;
    if (shape == nullptr) return raise(PyExc_ValueError, "clip is not a shape");
    switch (shape_target->param) {
      case ShapeParam::Width:
        return ParamValue::scalar(models::sample_scalar_param(shape->width, 0.0, kShapeSize));
      case ShapeParam::Height:
        return ParamValue::scalar(models::sample_scalar_param(shape->height, 0.0, kShapeSize));
      case ShapeParam::CornerRadius:
        // A corner radius without keyframes falls back to 0.
        return ParamValue::scalar(models::sample_scalar_param(shape->corner_radius, 0.0, 0.0f));
      case ShapeParam::InnerRatio: {
        const auto* star = std::get_if<models::Shape::Star>(&shape->shape.value);
        // Only a star has an inner ratio, so other shapes refuse it.
        if (star == nullptr) return raise(PyExc_ValueError, "inner_ratio applies only to star shapes");
        return ParamValue::scalar(models::sample_scalar_param(star->inner_ratio, 0.0, kInnerRatio));
      }
      case ShapeParam::Fill:
        return ParamValue::color(models::sample_color_param(shape->rgba, 0.0, kWhite));
      case ShapeParam::StrokeColor:
        // Stroke parameters need an existing stroke. Clearing them on a shape without one raises
        // ValueError rather than creating a stroke.
        if (!shape->stroke) return raise(PyExc_ValueError, "shape has no stroke");
        return ParamValue::color(models::sample_color_param(shape->stroke->rgba, 0.0, kWhite));
      case ShapeParam::StrokeWidth:
        if (!shape->stroke) return raise(PyExc_ValueError, "shape has no stroke");
        return ParamValue::scalar(
            models::sample_scalar_param(shape->stroke->width, 0.0, kStrokeWidth));
    }
    // Reached only if ShapeParam has a value the switch does not list.
    return internal_error("unhandled shape parameter");
  }
  // Volume is sampled from the clip's own parameter at time 0, with 1.0 as the fallback. The
  // remaining targets come from the transform evaluated at 0.
  if (std::holds_alternative<ParamTarget::Volume>(target.value)) {
    return ParamValue::scalar(models::sample_scalar_param(clip.volume, 0.0, 1.0f));
  }
  const models::TransformValue now = models::transform_at(clip.transform, 0);
  switch (target.kind()) {
    case ParamTarget::Kind::Position:
      return ParamValue::vec2(now.position);
    case ParamTarget::Kind::AnchorPoint:
      return ParamValue::vec2(now.anchor_point);
    case ParamTarget::Kind::Scale:
      return ParamValue::scalar(now.scale);
    case ParamTarget::Kind::Rotation:
      return ParamValue::scalar(now.rotation);
    case ParamTarget::Kind::Opacity:
      return ParamValue::scalar(now.opacity);
    // The name table yields no other kind, so reaching this is reported as an internal error.
    default:
      return internal_error("no script name addresses this property");
  }
}

// Every argument must be a str and at least one must be given; both are checked before the project
// is entered. Each name then resets its property to its first-frame value, in argument order.
Py<Ref> clip_clear_animation(ClipHandle& self, const Args& args) {
  PyObject* names = args.varargs();
  const Py_ssize_t count = names != nullptr ? PyTuple_GET_SIZE(names) : 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // The type check runs first, but with zero names the loop does nothing and the count check
    // below decides.
    if (!PyUnicode_Check(PyTuple_GET_ITEM(names, i))) {
      return raise(PyExc_ValueError, "clear_animation expects property names as strings");
    }
  }
  if (count == 0) return raise(PyExc_ValueError, "clear_animation requires at least one property name");
  const ClipObject& handle = self.value();
  return with_clip(self, [&](models::Project& project, models::Clip&) -> Py<Ref> {
    for (Py_ssize_t i = 0; i < count; ++i) {
      // The type is already known here, so to_str cannot refuse the object. An unknown name stops
      // the loop, and clears already made for earlier names stay in place.
      auto name = to_str(PyTuple_GET_ITEM(names, i));
      if (!name) return raised();
      auto property = parse_animatable_property(*name);
      if (!property) return raised();
      // Looked up again for every name: each edit before it may have changed the clip.
      auto clip = live_clip(project, handle.id);
      if (!clip) return raised();
      // The value is taken before the keyframes are cleared, so the property keeps what the clip
      // showed on its first frame.
      auto value = first_frame_value(**clip, property->target);
      if (!value) return raised();
      auto cleared = models::clear_animation(project, handle.id, property->target, *value);
      if (!raise_model(cleared)) return raised();
    }
    return Ref::borrow(Py_None);
  });
}

}  // namespace

ClassParts clip_animation_members() {
  // All three members take a shared hold on the handle; their edits on the project run inside
  // with_clip.
  static const MethodDef methods[] = {
      method<clip_animate, Access::Shared>("animate($self, **kwargs)"),
      method<clip_remove_keyframe, Access::Shared>("remove_keyframe($self, name, *, at)"),
      method<clip_clear_animation, Access::Shared>("clear_animation($self, *names)"),
  };
  return {.methods = methods};
}

}  // namespace pelorin::py
