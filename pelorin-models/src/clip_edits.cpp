/*
 * Checks and applies edits to one clip: its transform (all five properties at once, or one
 * property as a constant or a keyframe), its crop and flips, and its audio volume and fades. It
 * also turns a timeline time into a clip-local keyframe tick. Each public edit checks its values,
 * then finds the clip, and writes only after every check has passed, so a failed call leaves the
 * clip unchanged. Transform and crop edits find the clip through its track and refuse audio
 * tracks. Audio gain and keyframe ticks look the clip up in the whole project.
 */
#include "pelorin/models/clip_edits.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "clip_edit_steps.hpp"
#include "pelorin/models/easing.hpp"
#include "pelorin/models/format.hpp"
#include "pelorin/models/keyframes.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::models {

namespace {

// The smallest kept width or height of a crop, as a fraction of the frame; check_crop also prints
// it in its error text.
constexpr float kMinCropSize = 0.01f;
// Inclusive upper bound of check_volume, also printed in its error text.
constexpr float kMaxVolume = 10.0f;

// Range and finiteness faults of transform values are InvalidTransform errors; value-kind faults
// go through invalid_parameter instead.
std::unexpected<ModelError> bad_transform(std::string text) {
  return model_failure(ModelError::InvalidTransform{std::move(text)});
}

// The one error for targets such as Speed, Volume, Effect or Shape, which have no place in
// AnimatedTransform.
std::unexpected<ModelError> not_a_transform_property() {
  return invalid_parameter("parameter is not a clip transform property");
}

// NaN or an infinity in either component fails.
bool finite(Vec2 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y); }

// True only for Position, AnchorPoint, Scale, Rotation and Opacity.
bool is_transform_target(const ParamTarget& target) noexcept {
  switch (target.kind()) {
    case ParamTarget::Kind::Position:
    case ParamTarget::Kind::AnchorPoint:
    case ParamTarget::Kind::Scale:
    case ParamTarget::Kind::Rotation:
    case ParamTarget::Kind::Opacity: return true;
    default: return false;
  }
}

// The value kind a transform target needs, then its range.
ModelResult<void> check_transform_value(const ParamTarget& target, const ParamValue& value) {
  // The kind is checked before the range, so a vec2 sent to Scale gives "expected a scalar value"
  // as an InvalidParameter, while a scalar Scale of 0 gives "scale must be positive" as an
  // InvalidTransform.
  switch (target.kind()) {
    case ParamTarget::Kind::Position:
    case ParamTarget::Kind::AnchorPoint: {
      const Vec2* v = value.as_vec2();
      if (v == nullptr) return invalid_parameter("expected a vec2 value");
      if (!finite(*v)) {
        // The same fault gets a different message for position and anchor point.
        return bad_transform(target.kind() == ParamTarget::Kind::Position ? "non-finite component"
                                                                           : "non-finite anchor");
      }
      return {};
    }
    case ParamTarget::Kind::Scale:
    case ParamTarget::Kind::Rotation:
    case ParamTarget::Kind::Opacity: {
      const float* v = value.as_scalar();
      if (v == nullptr) return invalid_parameter("expected a scalar value");
      if (!std::isfinite(*v)) return bad_transform("non-finite component");
      // 0 and every negative scale fail, for example -1.
      if (target.kind() == ParamTarget::Kind::Scale && !(*v > 0.0f)) {
        return bad_transform("scale must be positive");
      }
      // Both ends are allowed: 0 and 1 pass, 1.0001 fails.
      if (target.kind() == ParamTarget::Kind::Opacity && !(*v >= 0.0f && *v <= 1.0f)) {
        return bad_transform("opacity must be in 0..=1");
      }
      return {};
    }
    default: return not_a_transform_property();
  }
}

// The Param a checked transform target addresses, written by `write` as the right type.
template <class Write>
void write_transform(AnimatedTransform& t, const ParamTarget& target, const ParamValue& value,
                     Write write) {
  // Dereferences as_vec2 or as_scalar without a null check, so check_transform_value must have
  // passed for this target and value first.
  switch (target.kind()) {
    case ParamTarget::Kind::Position: write(t.position, *value.as_vec2()); break;
    case ParamTarget::Kind::AnchorPoint: write(t.anchor_point, *value.as_vec2()); break;
    case ParamTarget::Kind::Scale: write(t.scale, *value.as_scalar()); break;
    case ParamTarget::Kind::Rotation: write(t.rotation, *value.as_scalar()); break;
    case ParamTarget::Kind::Opacity: write(t.opacity, *value.as_scalar()); break;
    // Non-transform kinds write nothing; check_transform_value has refused them already.
    default: break;
  }
}

// A constant property is overwritten. An animated one keeps its curve and gets one linear keyframe
// at tick, so an edit at a time changes one point instead of flattening the animation.
template <class T>
void overwrite_or_key(Param<T>& param, T value, std::int64_t tick) {
  if (param.is_constant()) {
    set_param_constant(param, value);
  } else {
    set_keyframe(param, tick, value, Easing::linear());
  }
}

}  // namespace

// The returned pointer points into timeline, so the lookups are done in order: index, then track,
// then kind.
ModelResult<Track*> find_visual_track_of_clip(Timeline& timeline, ClipId clip) {
  const std::optional<TrackId> track_id = track_of_clip(timeline, clip);
  if (!track_id) return model_failure(ModelError::UnknownClip{clip});
  Track* track = find_track(timeline, *track_id);
  if (track == nullptr) return model_failure(ModelError::UnknownTrack{*track_id});
  if (track->kind == TrackKind::Audio) {
    return model_failure(ModelError::TrackCannotHold{track->id, TrackKind::Audio});
  }
  return track;
}

// Looks the id up in the track's clip map and returns a pointer to the stored clip, not a copy.
ModelResult<Clip*> find_clip_on_track(Track& track, ClipId clip) {
  const auto found = track.clips.find(clip);
  if (found == track.clips.end()) return model_failure(ModelError::UnknownClip{clip});
  return &found->second;
}

// Finiteness is checked first, so a NaN scale reports "non-finite component" rather than the scale
// rule.
ModelResult<void> validate_transform_value(const TransformValue& v) {
  const bool all_finite = finite(v.position) && finite(v.anchor_point) && std::isfinite(v.scale) &&
                          std::isfinite(v.rotation) && std::isfinite(v.opacity);
  if (!all_finite) return bad_transform("non-finite component");
  if (!(v.scale > 0.0f)) return bad_transform("scale must be positive");
  if (!(v.opacity >= 0.0f && v.opacity <= 1.0f)) return bad_transform("opacity must be in 0..=1");
  return {};
}

// Without at, all five properties become constants. With at, its rate must equal the timeline
// frame rate, and the time becomes a clamped clip-local tick for apply_transform_at.
ModelResult<void> set_transform_property(Project& project, ClipId clip, const TransformValue& value,
                                         std::optional<RationalTime> at) {
  if (auto ok = validate_transform_value(value); !ok) return ok;
  auto track = find_visual_track_of_clip(project.timeline, clip);
  if (!track) return std::unexpected(std::move(track.error()));
  const Rational rate = project.timeline.frame_rate;
  // The rate is checked only when a time is given, and only after the track lookup, so an unknown
  // clip is reported before a rate mismatch.
  if (at && at->rate != rate) return model_failure(ModelError::RateMismatch{rate, at->rate});
  auto found = find_clip_on_track(**track, clip);
  if (!found) return std::unexpected(std::move(found.error()));
  Clip& c = **found;
  if (!at) {
    replace_transform(c.transform, value);
    return {};
  }
  // The last clip-local tick is duration - 1, floored at 0 so that a clip of duration 0 still
  // gives tick 0.
  const std::int64_t last = std::max<std::int64_t>(saturating_sub(c.timeline.duration.value, 1), 0);
  // Times outside the clip are clamped rather than refused. For example, with start 100 and
  // duration 50, time 170 gives 70, clamped to 49, and time 90 gives -10, clamped to 0.
  const std::int64_t local =
      std::clamp<std::int64_t>(saturating_sub(at->value, c.timeline.start.value), 0, last);
  apply_transform_at(c.transform, value, local);
  return {};
}

// Each property is decided on its own, so constant and animated properties can be mixed in one
// call.
void apply_transform_at(AnimatedTransform& t, const TransformValue& v, std::int64_t tick) {
  overwrite_or_key(t.position, v.position, tick);
  overwrite_or_key(t.anchor_point, v.anchor_point, tick);
  overwrite_or_key(t.scale, v.scale, tick);
  overwrite_or_key(t.rotation, v.rotation, tick);
  overwrite_or_key(t.opacity, v.opacity, tick);
}

// Used when no time is given; any animation on the five properties is lost.
void replace_transform(AnimatedTransform& t, const TransformValue& v) {
  set_param_constant(t.position, v.position);
  set_param_constant(t.anchor_point, v.anchor_point);
  set_param_constant(t.scale, v.scale);
  set_param_constant(t.rotation, v.rotation);
  set_param_constant(t.opacity, v.opacity);
}

// Nothing is written unless the check passes.
ModelResult<void> set_transform_param(AnimatedTransform& transform, const ParamTarget& target,
                                      const ParamValue& value) {
  if (auto ok = check_transform_value(target, value); !ok) return ok;
  write_transform(transform, target, value,
                  [](auto& param, auto v) { set_param_constant(param, v); });
  return {};
}

// The easing is checked before the value, so a bad Bezier curve is reported even when the value is
// also wrong.
ModelResult<void> animate_transform_param(AnimatedTransform& transform, const ParamTarget& target,
                                          std::int64_t tick, const ParamValue& value,
                                          Easing easing) {
  if (auto ok = check_bezier(easing); !ok) return ok;
  if (auto ok = check_transform_value(target, value); !ok) return ok;
  write_transform(transform, target, value,
                  [&](auto& param, auto v) { set_keyframe(param, tick, v, easing); });
  return {};
}

// A non-transform target is refused before any lookup. For a transform target, a missing keyframe
// gives for example "no Opacity keyframe at tick 12".
ModelResult<void> remove_transform_keyframe(AnimatedTransform& t, const ParamTarget& target,
                                            std::int64_t tick) {
  if (!is_transform_target(target)) return not_a_transform_property();
  bool removed = false;
  switch (target.kind()) {
    case ParamTarget::Kind::Position: removed = remove_keyframe_at(t.position, tick); break;
    case ParamTarget::Kind::AnchorPoint: removed = remove_keyframe_at(t.anchor_point, tick); break;
    case ParamTarget::Kind::Scale: removed = remove_keyframe_at(t.scale, tick); break;
    case ParamTarget::Kind::Rotation: removed = remove_keyframe_at(t.rotation, tick); break;
    case ParamTarget::Kind::Opacity: removed = remove_keyframe_at(t.opacity, tick); break;
    default: break;
  }
  if (removed) return {};
  return invalid_parameter("no " + std::string(param_target_name(target)) + " keyframe at tick " +
                           std::to_string(tick));
}

ModelResult<void> check_crop(const CropRect& c) {
  if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.w) || !std::isfinite(c.h)) {
    return invalid_parameter("crop: non-finite component");
  }
  if (c.w < kMinCropSize || c.h < kMinCropSize) {
    return invalid_parameter("crop: kept region must be at least " + format_f32(kMinCropSize) + " per axis");
  }
  // Checked after finiteness, so NaN cannot slip through these comparisons.
  if (c.x < 0.0f || c.y < 0.0f || c.x + c.w > 1.0f || c.y + c.h > 1.0f) {
    return invalid_parameter("crop: kept region must lie inside the frame");
  }
  return {};
}

// The crop and both flips are written together, and only after the crop check and the visual-track
// lookup have passed; clips on audio tracks are refused.
ModelResult<void> set_crop(Project& project, ClipId clip, const CropRect& crop, bool flip_h,
                           bool flip_v) {
  if (auto ok = check_crop(crop); !ok) return ok;
  auto track = find_visual_track_of_clip(project.timeline, clip);
  if (!track) return std::unexpected(std::move(track.error()));
  auto found = find_clip_on_track(**track, clip);
  if (!found) return std::unexpected(std::move(found.error()));
  (*found)->crop = crop;
  (*found)->flip_h = flip_h;
  (*found)->flip_v = flip_v;
  return {};
}

// isfinite is tested first so NaN fails; 0 and 10 themselves pass.
ModelResult<void> check_volume(float volume) {
  if (std::isfinite(volume) && volume >= 0.0f && volume <= kMaxVolume) return {};
  return invalid_parameter("volume must be between 0 and " + format_f32(kMaxVolume));
}

namespace {

// Fade lengths are in ticks; 0 and exactly the clip duration pass. For example, duration 48 with
// fade 60 gives "fade_in (60 ticks) is longer than the clip (48 ticks)".
ModelResult<void> check_fade(const char* name, std::int64_t fade, std::int64_t duration) {
  if (fade < 0) return invalid_parameter(std::string(name) + " must be \u2265 0");
  if (fade > duration) {
    return invalid_parameter(std::string(name) + " (" + std::to_string(fade) +
                             " ticks) is longer than the clip (" + std::to_string(duration) + " ticks)");
  }
  return {};
}

}  // namespace

// An absent volume leaves the current one untouched, while both fades are always written. The clip
// is found across the whole project, on any track, but its content must be media.
ModelResult<void> set_audio_gain(Project& project, ClipId clip, std::optional<float> volume,
                                 RationalTime fade_in, RationalTime fade_out) {
  if (volume) {
    if (auto ok = check_volume(*volume); !ok) return ok;
  }
  const Rational rate = project.timeline.frame_rate;
  // Both fade times must use the timeline frame rate, since their values are stored as plain
  // ticks.
  if (fade_in.rate != rate) return model_failure(ModelError::RateMismatch{rate, fade_in.rate});
  if (fade_out.rate != rate) return model_failure(ModelError::RateMismatch{rate, fade_out.rate});
  Clip* c = project_find_clip(project, clip);
  if (c == nullptr) return model_failure(ModelError::UnknownClip{clip});
  if (c->content.media() == nullptr) return invalid_parameter("volume requires a media-backed clip");
  const std::int64_t duration = c->timeline.duration.value;
  // Each fade is checked against the duration on its own; their sum is not limited.
  if (auto ok = check_fade("fade_in", fade_in.value, duration); !ok) return ok;
  if (auto ok = check_fade("fade_out", fade_out.value, duration); !ok) return ok;
  // The volume becomes a constant.
  if (volume) set_param_constant(c->volume, *volume);
  c->fade_in = fade_in.value;
  c->fade_out = fade_out.value;
  return {};
}

// The range is half-open. With start 100 and duration 50, time 100 gives 0, time 149 gives 49, and
// time 150 fails with the "outside clip" error.
ModelResult<std::int64_t> keyframe_local_tick(const Project& project, ClipId clip,
                                              RationalTime at) {
  const Rational rate = project.timeline.frame_rate;
  if (at.rate != rate) return model_failure(ModelError::RateMismatch{rate, at.rate});
  const Clip* c = project_find_clip(project, clip);
  if (c == nullptr) return model_failure(ModelError::UnknownClip{clip});
  const RationalTime& start = c->timeline.start;
  // The clip's start must share the rate as well, or the tick subtraction would mix units.
  if (start.rate != at.rate) return model_failure(ModelError::RateMismatch{at.rate, start.rate});
  // Saturating, so a start near the int64 limit cannot wrap the end around to a negative value.
  const std::int64_t end = saturating_add(start.value, c->timeline.duration.value);
  if (at.value >= start.value && at.value < end) return saturating_sub(at.value, start.value);
  return invalid_parameter("keyframe position " + std::to_string(at.value) + " is outside clip " +
                           to_string(clip));
}

}  // namespace pelorin::models
