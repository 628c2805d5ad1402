#pragma once
// Steps shared by the members that edit a clip's values, effects and animation: finding the
// clip a handle names, and turning clip-local seconds into the timeline tick of a keyframe.
#include <cstdint>
#include <utility>

#include "binding/ref.hpp"
#include "clip.hpp"
#include "handles.hpp"
#include "pelorin/models/clip.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "project.hpp"

namespace pelorin::py {

// The clip, or pelorin.PelorinError "stale clip handle" when the project no longer has it.
Py<models::Clip*> live_clip(models::Project& project, models::ClipId id);

// The timeline tick of a keyframe `seconds` after the start of a clip spanning `clip`, at
// the project rate. A time equal to the clip's duration lands on its last frame; the sum
// saturates, so a time far past the clip reaches the model as a tick outside it rather than
// wrapping.
models::RationalTime keyframe_tick(const ClipSpan& clip, models::Rational rate, double seconds);

// The span of a clip's timeline range, for keyframe_tick.
inline ClipSpan span_of(const models::Clip& clip) {
  return {clip.timeline.start.value, clip.timeline.duration.value};
}

using ClipHandle = Instance<ClipObject>;

// The project steps of a clip member after its arguments are converted (enter_clip), then
// `body(project, clip)` with the project held.
template <class F>
auto with_clip(ClipHandle& self, F&& body) -> decltype(body(std::declval<models::Project&>(),
                                                            std::declval<models::Clip&>())) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  return body(*scope->model, *scope->clip);
}

}  // namespace pelorin::py
