#pragma once
// The three commands that address any animatable property of a clip: put a keyframe on it,
// make it a constant, or remove the keyframe at a tick.
//
// The volume may be edited on any track but only on media clips. Every other target refuses
// clips of Audio tracks; shape targets also refuse media clips. Times are timeline ticks at
// the timeline rate and must lie inside the clip. Each command checks everything before it
// writes.

#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// One keyframe on the property at timeline tick `at`, with the easing of the segment it
// starts.
ModelResult<void> animate_property(Project& project, ClipId clip, const ParamTarget& target,
                                   RationalTime at, const ParamValue& value, Easing easing);

// The property becomes a constant of `value`; its keyframes are dropped.
ModelResult<void> clear_animation(Project& project, ClipId clip, const ParamTarget& target,
                                  const ParamValue& value);

// Removes the property's keyframe at timeline tick `at`.
ModelResult<void> remove_keyframe(Project& project, ClipId clip, const ParamTarget& target,
                                  RationalTime at);

}  // namespace pelorin::models
