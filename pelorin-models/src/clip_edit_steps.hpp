#pragma once
// The steps the clip and animation commands share: finding a visual clip, checking values,
// and editing one transform property.

#include <cstdint>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// The route of edits that look at the track first: the clip index gives the track
// (UnknownClip when the clip is not indexed), the track must exist (UnknownTrack), and a
// track of kind Audio is refused (TrackCannotHold).
ModelResult<Track*> find_visual_track_of_clip(Timeline& timeline, ClipId clip);

// The clip on a track found by that route; UnknownClip when the track lacks it.
ModelResult<Clip*> find_clip_on_track(Track& track, ClipId clip);

// All seven numbers finite, scale > 0, opacity within 0..=1 (InvalidTransform).
ModelResult<void> validate_transform_value(const TransformValue& value);

// Overwrites constants; keyframed properties get set_keyframe(tick, value, linear).
void apply_transform_at(AnimatedTransform& transform, const TransformValue& value,
                        std::int64_t tick);

// All five properties become constants; their keyframes are dropped.
void replace_transform(AnimatedTransform& transform, const TransformValue& value);

// One transform property becomes a constant. Value-kind faults are InvalidParameter, range
// faults InvalidTransform; targets other than the five transform properties are refused.
ModelResult<void> set_transform_param(AnimatedTransform& transform, const ParamTarget& target,
                                      const ParamValue& value);

// As set_transform_param, after check_bezier on the easing, setting a keyframe at a
// clip-local tick instead of a constant.
ModelResult<void> animate_transform_param(AnimatedTransform& transform, const ParamTarget& target,
                                          std::int64_t tick, const ParamValue& value,
                                          Easing easing);

// Removes the keyframe of a transform property at a clip-local tick; "no {} keyframe at tick
// {}" when there is none.
ModelResult<void> remove_transform_keyframe(AnimatedTransform& transform,
                                            const ParamTarget& target, std::int64_t tick);

// Finite; at least 0.01 per axis; inside the unit square.
ModelResult<void> check_crop(const CropRect& crop);

// Finite and within 0..=10: "volume must be between 0 and 10".
ModelResult<void> check_volume(float volume);

// A timeline tick inside the clip turned into a clip-local keyframe tick.
ModelResult<std::int64_t> keyframe_local_tick(const Project& project, ClipId clip,
                                              RationalTime at);

}  // namespace pelorin::models
