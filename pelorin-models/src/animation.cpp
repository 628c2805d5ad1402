/*
 * Routes edits of a clip's animatable parameters to the object that holds them: the clip's volume,
 * one of its effects, the shape of generated content, or its transform. Each of the three public
 * functions handles a Volume target on its own path, since volume sits on the clip and is allowed
 * on any track, and looks the clip up through the project. Every other target goes through
 * address, which refuses Audio tracks, and is then dispatched on the target's variant to the
 * effect, shape or transform editor. In the volume paths every check comes before the single
 * write, and set_keyframe and set_param_constant never fail.
 */
#include "pelorin/models/animation.hpp"

#include <string>
#include <utility>

#include "clip_edit_steps.hpp"
#include "effect_edits.hpp"
#include "pelorin/models/clip_edits.hpp"
#include "pelorin/models/easing.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/keyframes.hpp"
#include "pelorin/models/timeline.hpp"
#include "shape_edits.hpp"

namespace pelorin::models {

namespace {

// Volume keyframes and effect parameters share this text.
ModelResult<float> scalar_of(const ParamValue& value) {
  if (const float* v = value.as_scalar()) return *v;
  return invalid_parameter("effect parameters take a scalar value");
}

// The volume target: any track, media clips only.
ModelResult<Clip*> volume_clip(Project& project, ClipId id) {
  // UnknownClip is reported before the media test, so a missing id is never described as a clip
  // without media.
  Clip* clip = project_find_clip(project, id);
  if (clip == nullptr) return model_failure(ModelError::UnknownClip{id});
  if (clip->content.media() == nullptr) return invalid_parameter("volume requires a media-backed clip");
  return clip;
}

ModelResult<Generator*> shape_content(Clip& clip) {
  Generator* content = clip.content.generated();
  if (content == nullptr) return invalid_parameter("shape parameters apply only to generated clips");
  return content;
}

// Where the clip sits and, for edits at a time, the clip-local tick: the track (Audio
// refused), then the tick, then the clip itself.
struct Addressed {
  Clip* clip;
  std::int64_t local;
};

// When `at` is absent, keyframe_local_tick is not called and local stays 0; clear_animation relies
// on this because it edits no time.
ModelResult<Addressed> address(Project& project, ClipId id, std::optional<RationalTime> at) {
  auto track = find_visual_track_of_clip(project.timeline, id);
  if (!track) return std::unexpected(std::move(track.error()));
  std::int64_t local = 0;
  if (at) {
    auto tick = keyframe_local_tick(project, id, *at);
    if (!tick) return std::unexpected(std::move(tick.error()));
    local = *tick;
  }
  auto clip = find_clip_on_track(**track, id);
  if (!clip) return std::unexpected(std::move(clip.error()));
  return Addressed{*clip, local};
}

}  // namespace

ModelResult<void> animate_property(Project& project, ClipId id, const ParamTarget& target,
                                   RationalTime at, const ParamValue& value, Easing easing) {
  // Volume bypasses address because Audio tracks, which address refuses, must still accept volume
  // keyframes.
  if (target.kind() == ParamTarget::Kind::Volume) {
    // First failure wins, in this order: easing, value kind, volume range, clip, then tick. The
    // keyframe is written only after all of them pass.
    if (auto ok = check_bezier(easing); !ok) return ok;
    auto volume = scalar_of(value);
    if (!volume) return std::unexpected(std::move(volume.error()));
    if (auto ok = check_volume(*volume); !ok) return ok;
    auto clip = volume_clip(project, id);
    if (!clip) return std::unexpected(std::move(clip.error()));
    auto local = keyframe_local_tick(project, id, at);
    if (!local) return std::unexpected(std::move(local.error()));
    set_keyframe((*clip)->volume, *local, *volume, easing);
    return {};
  }

  auto addressed = address(project, id, at);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  Clip& clip = *addressed->clip;
  const std::int64_t local = addressed->local;
  // The value's kind is checked before the effect index, so a non-scalar value is reported even
  // when the index is also bad.
  if (const auto* e = std::get_if<ParamTarget::Effect>(&target.value)) {
    auto v = scalar_of(value);
    if (!v) return std::unexpected(std::move(v.error()));
    auto effect = effect_at(clip.effects, e->effect);
    if (!effect) return std::unexpected(std::move(effect.error()));
    return animate_effect_param(**effect, e->param, local, *v, easing);
  }
  // Shape targets need generated content; a media clip is refused here rather than in the shape
  // editor.
  if (const auto* s = std::get_if<ParamTarget::Shape>(&target.value)) {
    auto content = shape_content(clip);
    if (!content) return std::unexpected(std::move(content.error()));
    return animate_shape_param(**content, s->param, local, value, easing);
  }
  // Every target that is neither volume, effect nor shape is taken as a transform parameter, and
  // animate_transform_param decides which one.
  return animate_transform_param(clip.transform, target, local, value, easing);
}

ModelResult<void> clear_animation(Project& project, ClipId id, const ParamTarget& target,
                                  const ParamValue& value) {
  // Clearing takes a value and no easing or time; the parameter becomes that constant and all its
  // keyframes are dropped.
  if (target.kind() == ParamTarget::Kind::Volume) {
    auto volume = scalar_of(value);
    if (!volume) return std::unexpected(std::move(volume.error()));
    if (auto ok = check_volume(*volume); !ok) return ok;
    auto clip = volume_clip(project, id);
    if (!clip) return std::unexpected(std::move(clip.error()));
    set_param_constant((*clip)->volume, *volume);
    return {};
  }

  auto addressed = address(project, id, std::nullopt);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  Clip& clip = *addressed->clip;
  if (const auto* e = std::get_if<ParamTarget::Effect>(&target.value)) {
    auto v = scalar_of(value);
    if (!v) return std::unexpected(std::move(v.error()));
    auto effect = effect_at(clip.effects, e->effect);
    if (!effect) return std::unexpected(std::move(effect.error()));
    // The effect parameter becomes the constant `v` through the effect editor, rather than through
    // a keyframe call.
    return set_effect_param_value(**effect, e->param, *v);
  }
  if (const auto* s = std::get_if<ParamTarget::Shape>(&target.value)) {
    auto content = shape_content(clip);
    if (!content) return std::unexpected(std::move(content.error()));
    return set_shape_param(**content, s->param, value);
  }
  return set_transform_param(clip.transform, target, value);
}

ModelResult<void> remove_keyframe(Project& project, ClipId id, const ParamTarget& target,
                                  RationalTime at) {
  // Removal carries no value, so only the clip and the tick are checked.
  if (target.kind() == ParamTarget::Kind::Volume) {
    auto clip = volume_clip(project, id);
    if (!clip) return std::unexpected(std::move(clip.error()));
    auto local = keyframe_local_tick(project, id, at);
    if (!local) return std::unexpected(std::move(local.error()));
    // A false result covers a constant volume as well as a keyframe list with nothing at exactly
    // `local`; both become InvalidParameter.
    if (remove_keyframe_at((*clip)->volume, *local)) return {};
    // Names the timeline tick that was asked for, not the clip-local one.
    return invalid_parameter("no volume keyframe at " + std::to_string(at.value) + " to remove");
  }

  auto addressed = address(project, id, at);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  Clip& clip = *addressed->clip;
  const std::int64_t local = addressed->local;
  // No scalar check here, because removing an effect keyframe takes no value.
  if (const auto* e = std::get_if<ParamTarget::Effect>(&target.value)) {
    auto effect = effect_at(clip.effects, e->effect);
    if (!effect) return std::unexpected(std::move(effect.error()));
    return remove_effect_keyframe(**effect, e->param, local);
  }
  if (const auto* s = std::get_if<ParamTarget::Shape>(&target.value)) {
    auto content = shape_content(clip);
    if (!content) return std::unexpected(std::move(content.error()));
    return remove_shape_keyframe(**content, s->param, local);
  }
  return remove_transform_keyframe(clip.transform, target, local);
}

}  // namespace pelorin::models
