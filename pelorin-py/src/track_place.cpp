// Track.add and Track.append: turning content into a new clip on the track.
#include <algorithm>
#include <cmath>
#include <optional>

#include "clip.hpp"
#include "convert.hpp"
#include "descriptors.hpp"
#include "exceptions.hpp"
#include "media.hpp"
#include "pelorin/models/placement.hpp"
#include "pelorin/models/timeline.hpp"
#include "track.hpp"

namespace pelorin::py {

namespace {

// A length in seconds as ticks at `rate`: at least 1 tick (1 tick for a zero den).
std::int64_t placement_ticks(double seconds, models::Rational rate) {
  // A duration that converts to 0 ticks or fewer still gives 1 tick, so a generated clip never
  // gets an empty range.
  return std::max<std::int64_t>(1, seconds_to_ticks(seconds, rate));
}

// The new clip's id, after the checks of the arguments and the placement command.
Py<models::ClipId> place_content(TrackScope& scope, PyObject* project, models::TrackId track,
                                 PyObject* content, double start, std::optional<double> duration) {
  // These checks run before any placement. Media is tried first, and only content that
  // media_placement does not take is converted as generated content, which alone needs a duration.
  if (start < 0.0) return raise(PyExc_ValueError, "start must be >= 0");
  if (duration && *duration <= 0.0) return raise(PyExc_ValueError, "duration must be > 0");
  const models::Rational rate = scope.model->timeline.frame_rate;
  const std::int64_t start_tick = seconds_to_ticks(start, rate);
  auto media = media_placement(project, *scope.model, content, duration);
  if (!media) return raised();
  if (*media) {
    auto id = models::add_media_clip(*scope.model, track, (*media)->media, (*media)->source, {start_tick, rate});
    if (!id) return model_error_to_py(id.error());
    return *id;
  }
  auto generated = content_from_py(content);
  if (!generated) return raised();
  // This check follows content_from_py, so content that cannot be converted reports its own error
  // first.
  if (!duration) return raise(PyExc_ValueError, "duration is required for generated content");
  const models::TimeRange range{{start_tick, rate}, {placement_ticks(*duration, rate), rate}};
  auto id = models::add_generated_clip(*scope.model, track, std::move(*generated), range);
  if (!id) return model_error_to_py(id.error());
  return *id;
}

Py<std::optional<double>> duration_arg(const Args& args, std::size_t i) {
  // A null slot means the argument was not given, and it becomes an empty optional.
  if (args[i] == nullptr) return std::optional<double>();
  auto value = to_f64(args[i], "duration");
  if (!value) return raised();
  return std::optional<double>(*value);
}

// start and duration are converted before enter_track, so Python code they run stays outside the
// hold. The content itself is converted inside place_content, under the hold.
Py<Ref> track_add(TrackInstance& self, const Args& args) {
  auto start = to_f64(args[1], "start");
  if (!start) return raised();
  auto duration = duration_arg(args, 2);
  if (!duration) return raised();
  models::ClipId id;
  {
    auto scope = enter_track(self);
    if (!scope) return raised();
    auto placed = place_content(*scope, self.value().project.get(), self.value().id, args[0], *start, *duration);
    if (!placed) return raised();
    id = *placed;
  }
  // The clip handle is made after the scope ends and its hold is released.
  return make_clip_handle(self.value().project, id);
}

Py<Ref> track_append(TrackInstance& self, const Args& args) {
  auto duration = duration_arg(args, 1);
  if (!duration) return raised();
  models::ClipId id;
  {
    auto scope = enter_track(self);
    if (!scope) return raised();
    const models::Rational rate = scope->model->timeline.frame_rate;
    // The start is the track's current end, turned into seconds for place_content, which turns it
    // back into ticks. For example, an end of 90 ticks at 30/1 gives 3.0 s here.
    const double start = ticks_to_seconds({models::track_end(*scope->track), rate});
    auto placed = place_content(*scope, self.value().project.get(), self.value().id, args[0], start, *duration);
    if (!placed) return raised();
    id = *placed;
  }
  return make_clip_handle(self.value().project, id);
}

}  // namespace

// The table is static so that the returned ClassParts can refer to it after the call.
ClassParts track_placement_members() {
  static const MethodDef methods[] = {
      method<track_add, Access::Shared>("add($self, content, start, duration=None)"),
      method<track_append, Access::Shared>("append($self, content, duration=None)"),
  };
  return {.methods = methods};
}

}  // namespace pelorin::py
