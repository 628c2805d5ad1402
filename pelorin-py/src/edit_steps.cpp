/*
 * Finds the clip a handle names, raising the stale-handle error when it is gone, and turns
 * clip-local seconds into a keyframe's timeline tick.
 */
#include "edit_steps.hpp"

#include "convert.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::py {

Py<models::Clip*> live_clip(models::Project& project, models::ClipId id) {
  models::Clip* clip = models::project_find_clip(project, id);
  if (clip == nullptr) return stale_clip_handle();
  return clip;
}

models::RationalTime keyframe_tick(const ClipSpan& clip, models::Rational rate, double seconds) {
  std::int64_t local = seconds_to_ticks(seconds, rate);
  // Example: on a 48-tick clip, seconds that convert to tick 48 move back to 47, the last frame;
  // tick 0 is never moved.
  if (local > 0 && local == clip.duration) --local;
  return {models::saturating_add(clip.start, local), rate};
}

}  // namespace pelorin::py
