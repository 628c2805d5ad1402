#pragma once
// Steps shared by the members that edit a clip's values, effects and animation: finding the
// clip a handle names, and turning clip-local seconds into the timeline tick of a keyframe.
#include <cstdint>

#include "binding/ref.hpp"
#include "pelorin/models/clip.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::py {

// The clip, or pelorin.PelorinError "stale clip handle" when the project no longer has it.
Py<models::Clip*> live_clip(models::Project& project, models::ClipId id);

// The timeline tick of a keyframe `seconds` after the clip's start, at the project rate. A
// time equal to the clip's duration lands on its last frame; the sum saturates, so a time far
// past the clip reaches the model as a tick outside it rather than wrapping.
models::RationalTime keyframe_tick(const models::Clip& clip, models::Rational rate, double seconds);

}  // namespace pelorin::py
