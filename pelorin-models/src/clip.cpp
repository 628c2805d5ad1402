/*
 * Gives a clip's end on the timeline: its start plus its duration, or the error from that
 * addition.
 */
#include "pelorin/models/clip.hpp"

namespace pelorin::models {

ModelResult<RationalTime> clip_end(const Clip& clip) {
  return add_rational_time(clip.timeline.start, clip.timeline.duration);
}

}  // namespace pelorin::models
