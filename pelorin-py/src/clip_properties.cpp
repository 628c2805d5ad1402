// Clip transform and audio properties, and the transform evaluated at a time.
#include <optional>
#include <string>

#include "animate_args.hpp"
#include "clip_members.hpp"
#include "convert.hpp"
#include "edit_steps.hpp"
#include "exceptions.hpp"
#include "pelorin/models/clip_edits.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/keyframes.hpp"

namespace pelorin::py {

namespace {

// Wraps a float as a Python float, widened to double.
Py<Ref> float_object(float value) { return own(PyFloat_FromDouble(static_cast<double>(value))); }

// Builds an (x, y) tuple of Python floats.
Py<Ref> pair_object(models::Vec2 value) {
  return own(Py_BuildValue("(dd)", static_cast<double>(value.x), static_cast<double>(value.y)));
}

// Getters and setters both sample the transform at tick 0. An animated property therefore reports
// its value on the clip's first frame, whatever it does later.
models::TransformValue first_frame(const models::Clip& clip) {
  return models::transform_at(clip.transform, 0);
}

// Hands the first-frame transform to the given reader while with_clip holds the clip.
template <class Read>
Py<Ref> read_transform(ClipHandle& self, Read read) {
  return with_clip(self, [&](models::Project&, models::Clip& clip) -> Py<Ref> {
    return read(first_frame(clip));
  });
}

// Every setter replaces the whole transform: the one property takes the new value, the
// others keep what they show on the clip's first frame, and all keyframes are dropped.
template <class Change>
Status write_transform(ClipHandle& self, Change change) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Status {
    models::TransformValue value = first_frame(clip);
    change(value);
    auto set = models::set_transform_property(project, clip.id, value, std::nullopt);
    if (!set) return model_error_to_py(set.error());
    return {};
  });
}

// A fade that is left out keeps the clip's stored tick count; a fade that is given is converted at
// the timeline's frame rate. The slot that clip_set_volume fills with the volume is left empty
// here.
Status write_fades(ClipHandle& self, std::optional<double> fade_in, std::optional<double> fade_out) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Status {
    const models::Rational rate = project.timeline.frame_rate;
    // Fades are stored as bare tick counts. The getters read them back at the timeline's frame
    // rate, so both directions use the same rate.
    const std::int64_t in = fade_in ? seconds_to_ticks(*fade_in, rate) : clip.fade_in;
    const std::int64_t out = fade_out ? seconds_to_ticks(*fade_out, rate) : clip.fade_out;
    auto set = models::set_audio_gain(project, clip.id, std::nullopt, {in, rate}, {out, rate});
    if (!set) return model_error_to_py(set.error());
    return {};
  });
}


Py<Ref> clip_position(ClipHandle& self) {
  return read_transform(self, [](const models::TransformValue& v) { return pair_object(v.position); });
}

// A coordinate pair, converted before the thread check like every setter's value.
struct PairValue {
  models::Vec2 xy;
  // Any conversion error from vec2_from_py is reported under the property's name.
  static Py<PairValue> from_py(PyObject* value, std::string_view name) {
    auto pair = vec2_from_py(value, name);
    if (!pair) return raised();
    return PairValue{*pair};
  }
};

Status clip_set_position(ClipHandle& self, PairValue value) {
  return write_transform(self, [&](models::TransformValue& v) { v.position = value.xy; });
}

Py<Ref> clip_anchor(ClipHandle& self) {
  return read_transform(self,
                        [](const models::TransformValue& v) { return pair_object(v.anchor_point); });
}

Status clip_set_anchor(ClipHandle& self, PairValue value) {
  return write_transform(self, [&](models::TransformValue& v) { v.anchor_point = value.xy; });
}

Py<Ref> clip_scale(ClipHandle& self) {
  return read_transform(self, [](const models::TransformValue& v) { return float_object(v.scale); });
}

Status clip_set_scale(ClipHandle& self, float value) {
  return write_transform(self, [&](models::TransformValue& v) { v.scale = value; });
}

Py<Ref> clip_rotation(ClipHandle& self) {
  return read_transform(self,
                        [](const models::TransformValue& v) { return float_object(v.rotation); });
}

Status clip_set_rotation(ClipHandle& self, float value) {
  return write_transform(self, [&](models::TransformValue& v) { v.rotation = value; });
}

Py<Ref> clip_opacity(ClipHandle& self) {
  return read_transform(self, [](const models::TransformValue& v) { return float_object(v.opacity); });
}

Status clip_set_opacity(ClipHandle& self, float value) {
  return write_transform(self, [&](models::TransformValue& v) { v.opacity = value; });
}

// Returns ((x, y), scale, rotation, opacity); the anchor point is not part of the tuple.
Py<Ref> clip_transform_at(ClipHandle& self, const Args& args) {
  auto seconds = to_f64(args[0], "t");
  if (!seconds) return raised();
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    // The tick counts from the clip's start and is not clamped into the clip: sampling holds
    // the first and last keyframe values outside their span.
    const std::int64_t tick = seconds_to_ticks(*seconds, project.timeline.frame_rate);
    const models::TransformValue v = models::transform_at(clip.transform, tick);
    return own(Py_BuildValue("((dd)ddd)", static_cast<double>(v.position.x),
                             static_cast<double>(v.position.y), static_cast<double>(v.scale),
                             static_cast<double>(v.rotation), static_cast<double>(v.opacity)));
  });
}

// Like the transform getters, volume is sampled at the clip's start, with 1.0f passed as the last
// argument.
Py<Ref> clip_volume(ClipHandle& self) {
  return with_clip(self, [&](models::Project&, models::Clip& clip) -> Py<Ref> {
    return float_object(models::sample_scalar_param(clip.volume, 0.0, 1.0f));
  });
}

Status clip_set_volume(ClipHandle& self, float value) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Status {
    const models::Rational rate = project.timeline.frame_rate;
    auto set = models::set_audio_gain(project, clip.id, value, {0, rate}, {0, rate});
    if (!set) return model_error_to_py(set.error());
    return {};
  });
}

// Converts the stored tick count back to seconds at the timeline's frame rate.
Py<Ref> clip_fade_in(ClipHandle& self) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    return own(PyFloat_FromDouble(ticks_to_seconds({clip.fade_in, project.timeline.frame_rate})));
  });
}

// Only the fade-in changes; write_fades keeps the fade-out as stored.
Status clip_set_fade_in(ClipHandle& self, double seconds) {
  return write_fades(self, seconds, std::nullopt);
}

Py<Ref> clip_fade_out(ClipHandle& self) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    return own(PyFloat_FromDouble(ticks_to_seconds({clip.fade_out, project.timeline.frame_rate})));
  });
}

// Only the fade-out changes; the fade-in is kept as stored.
Status clip_set_fade_out(ClipHandle& self, double seconds) {
  return write_fades(self, std::nullopt, seconds);
}

}  // namespace

ClassParts clip_transform_members() {
  static const MethodDef methods[] = {
      method<clip_transform_at, Access::Shared>("transform_at($self, t)"),
  };
  static const PropertyDef properties[] = {
      property<clip_position, clip_set_position, Access::Shared, Access::Shared>("position"),
      property<clip_anchor, clip_set_anchor, Access::Shared, Access::Shared>("anchor"),
      property<clip_scale, clip_set_scale, Access::Shared, Access::Shared>("scale"),
      property<clip_rotation, clip_set_rotation, Access::Shared, Access::Shared>("rotation"),
      property<clip_opacity, clip_set_opacity, Access::Shared, Access::Shared>("opacity"),
      property<clip_volume, clip_set_volume, Access::Shared, Access::Shared>("volume"),
      property<clip_fade_in, clip_set_fade_in, Access::Shared, Access::Shared>("fade_in"),
      property<clip_fade_out, clip_set_fade_out, Access::Shared, Access::Shared>("fade_out"),
  };
  return {.methods = methods, .properties = properties};
}

}  // namespace pelorin::py
