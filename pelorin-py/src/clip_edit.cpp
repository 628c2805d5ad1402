// Clip placement edits: split, trim, move, ripple_delete, set_speed and crop.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "clip.hpp"
#include "convert.hpp"
#include "exceptions.hpp"
#include "pelorin/models/clip_edits.hpp"
#include "pelorin/models/placement.hpp"
#include "pelorin/models/timeline.hpp"
#include "track.hpp"

namespace pelorin::py {

namespace {

// The value every edit returns to Python on success.
Py<Ref> none() { return Ref::borrow(Py_None); }

// Turns a model result into the Python return: an error becomes the matching Python exception
// raised by model_error_to_py, and success becomes None.
Py<Ref> done(const models::ModelResult<void>& result) {
  if (!result) return model_error_to_py(result.error());
  return none();
}

// A null slot means the argument was left out and gives an empty optional, so the caller can keep
// the clip's current value. A value that is present but fails to convert ends in the raised state
// instead.
Py<std::optional<double>> optional_seconds(const Args& args, std::size_t i, const char* name) {
  if (args[i] == nullptr) return std::optional<double>();
  auto value = to_f64(args[i], name);
  if (!value) return raised();
  return std::optional<double>(*value);
}

// The scope lives only inside the inner block, so it has ended before make_clip_handle builds the
// handle for the new right-hand piece.
Py<Ref> clip_split(ClipInstance& self, const Args& args) {
  auto at = to_f64(args[0], "at");
  if (!at) return raised();
  models::ClipId right;
  {
    auto scope = enter_clip(self);
    if (!scope) return raised();
    const models::Rational rate = scope->rate();
    // The split point is given in seconds and passed to split_clip as a tick count at the clip's
    // rate, together with that rate.
    auto made = models::split_clip(*scope->model, self.value().id, {seconds_to_ticks(*at, rate), rate});
    if (!made) return model_error_to_py(made.error());
    // split_clip returns the id of the piece to the right of the cut; the clip behind self stays
    // the left piece.
    right = *made;
  }
  return make_clip_handle(self.value().project, right);
}

// Each bound that is left out keeps its current value: the start comes from the clip's placement
// start and the end from clip_end. Both are compared in seconds before anything is converted to
// ticks.
Py<Ref> clip_trim(ClipInstance& self, const Args& args) {
  auto start = optional_seconds(args, 0, "start");
  if (!start) return raised();
  auto end = optional_seconds(args, 1, "end");
  if (!end) return raised();
  auto scope = enter_clip(self);
  if (!scope) return raised();
  const models::Clip& clip = *scope->clip;
  double new_start = 0.0;
  if (*start) {
    new_start = **start;
  } else {
    new_start = ticks_to_seconds(clip.timeline.start);
  }
  double new_end = 0.0;
  if (*end) {
    new_end = **end;
  } else {
    // clip_end can fail on its own; its model error is passed through before any edit is made.
    auto kept = models::clip_end(clip);
    if (!kept) return model_error_to_py(kept.error());
    new_end = ticks_to_seconds(*kept);
  }
  // The negated comparison also rejects NaN on either side, because every comparison with NaN is
  // false.
  if (!(new_end > new_start)) return raise(PyExc_ValueError, "end must be greater than start");
  // A start before 0 lands on tick 0, so the length is measured from there: the clip still
  // ends where it was asked to.
  const double placed_start = std::max(new_start, 0.0);
  const models::Rational rate = scope->rate();
  // Example: trim(start=-1, end=3) places the clip at tick 0 and measures three seconds from
  // there, not four.
  const std::int64_t start_tick = seconds_to_ticks(placed_start, rate);
  // The length is at least one tick, so a span shorter than a tick still gives a non-empty clip.
  // Example: start 2.0 and end 2.0001 at 30 frames per second convert to 0 ticks and become 1.
  const std::int64_t duration = std::max<std::int64_t>(1, seconds_to_ticks(new_end - placed_start, rate));
  return done(models::trim_clip(*scope->model, self.value().id,
                                {{start_tick, rate}, {duration, rate}}));
}

// The optional track is type-checked, thread-checked and held for shared access before the clip
// scope is entered. If the hold cannot be taken, the failure is reported against the "track"
// parameter.
Py<Ref> clip_move(ClipInstance& self, const Args& args) {
  auto start = to_f64(args[0], "start");
  if (!start) return raised();
  // Declared outside the branch so the track's hold lasts until the move has been made and the
  // function returns.
  Hold track_hold;
  TrackInstance* track = nullptr;
  if (args[1] != nullptr) {
    auto given = to_instance<TrackObject>(args[1], "track");
    if (!given) return raised();
    track = *given;
    if (auto ok = check_thread(*track); !ok) return raised();
    auto hold = take_hold(track->flag, Access::Shared);
    if (!hold) return failed_param("track");
    track_hold = std::move(*hold);
  }
  auto scope = enter_clip(self);
  if (!scope) return raised();
  models::TrackId target;
  if (track != nullptr) {
    // Projects are compared by object identity, so a track handle from another project is refused
    // even when its id happens to match a track here.
    if (track->value().project.get() != self.value().project.get()) {
      return raise_exception(ExceptionClass::Pelorin, "track belongs to a different project");
    }
    target = track->value().id;
  } else {
    // Without a track argument the clip stays on the track that holds it now. If no track holds
    // it, the handle is reported as stale.
    auto current = models::track_of_clip(scope->model->timeline, self.value().id);
    if (!current) return stale_clip_handle();
    target = *current;
  }
  const models::Rational rate = scope->rate();
  // As in split, the new start is a tick count at the clip's rate.
  return done(models::move_clip(*scope->model, self.value().id, target,
                                {seconds_to_ticks(*start, rate), rate}));
}

// Takes no arguments. The value that ripple_delete_clip returns on success is dropped, and None is
// returned.
Py<Ref> clip_ripple_delete(ClipInstance& self, const Args&) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  auto removed = models::ripple_delete_clip(*scope->model, self.value().id);
  if (!removed) return model_error_to_py(removed.error());
  return none();
}

// round(factor * 1000) over 1000, at least 1/1000, reduced.
models::Rational speed_rational(double factor) {
  // Example: factor 1.5 gives 1500/1000, reduced to 3/2. Factor 0.0004 rounds to 0 and is raised
  // to 1/1000. A very large factor is capped at the int32 maximum before the cast, so the cast
  // cannot overflow.
  double n = std::round(factor * 1000.0);
  n = std::max(n, 1.0);
  n = std::min(n, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return models::reduce_rational({static_cast<std::int32_t>(n), 1000});
}

// Both arguments are converted first. The clip scope is then entered before the factor is
// range-checked, so a stale handle is reported ahead of a bad factor.
Py<Ref> clip_set_speed(ClipInstance& self, const Args& args) {
  auto factor = to_f64(args[0], "factor");
  if (!factor) return raised();
  bool reverse = false;
  if (args[1] != nullptr) {
    auto value = to_bool(args[1], "reverse");
    if (!value) return raised();
    reverse = *value;
  }
  auto scope = enter_clip(self);
  if (!scope) return raised();
  // Infinite, NaN, zero and negative factors are refused here; speed_rational would otherwise
  // quietly clamp them into range.
  if (!std::isfinite(*factor) || *factor <= 0.0) {
    return raise(PyExc_ValueError, "speed must be positive");
  }
  return done(models::set_speed(*scope->model, self.value().id, speed_rational(*factor), reverse));
}

// Argument slots 0 to 3 fill x, y, w and h, and slots 4 and 5 give the two flips. A field that is
// left out keeps the value that the default-constructed CropRect holds.
Py<Ref> clip_crop(ClipInstance& self, const Args& args) {
  models::CropRect rect;
  float* fields[] = {&rect.x, &rect.y, &rect.w, &rect.h};
  const char* names[] = {"x", "y", "w", "h"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (args[i] == nullptr) continue;
    auto value = to_f32(args[i], names[i]);
    if (!value) return raised();
    *fields[i] = *value;
  }
  bool flips[2] = {false, false};
  const char* flip_names[] = {"flip_h", "flip_v"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (args[4 + i] == nullptr) continue;
    auto value = to_bool(args[4 + i], flip_names[i]);
    if (!value) return raised();
    flips[i] = *value;
  }
  auto scope = enter_clip(self);
  if (!scope) return raised();
  return done(models::set_crop(*scope->model, self.value().id, rect, flips[0], flips[1]));
}

}  // namespace

// The table is static so that it outlives the call that builds it. Every edit method takes shared
// access on the clip.
ClassParts clip_edit_members() {
  static const MethodDef methods[] = {
      method<clip_split, Access::Shared>("split($self, at)"),
      method<clip_trim, Access::Shared>("trim($self, start=None, end=None)"),
      method<clip_move, Access::Shared>("move($self, start, track=None)"),
      method<clip_ripple_delete, Access::Shared>("ripple_delete($self)"),
      method<clip_set_speed, Access::Shared>("set_speed($self, factor, reverse=False)"),
      method<clip_crop, Access::Shared>(
          "crop($self, x=0.0, y=0.0, w=1.0, h=1.0, flip_h=False, flip_v=False)"),
  };
  return {.methods = methods};
}

}  // namespace pelorin::py
