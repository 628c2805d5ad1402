#pragma once
// pelorin.Clip: a handle on one clip. The class's members are listed in several tables, one
// per area (timing and editing, transform and audio, effects, animation, text and style),
// joined where the class is defined (handles.cpp); each area adds its table there.
#include <cstdint>

#include "binding/class.hpp"
#include "handles.hpp"
#include "pelorin/models/project.hpp"
#include "project.hpp"

namespace pelorin::py {

using ClipInstance = Instance<ClipObject>;

// A new pelorin.Clip handle on `id` in the project object `project`.
Py<Ref> make_clip_handle(const Ref& project, models::ClipId id);

// PelorinError "stale clip handle".
std::unexpected<Raised> stale_clip_handle();

// The project steps of a Clip member once its arguments are converted: the project's thread
// and exclusive hold, then the clip lookup ("stale clip handle" when it is gone). The clip
// pointer is valid until the model changes.
struct ClipScope {
  Hold hold;
  models::Project* model = nullptr;
  models::Clip* clip = nullptr;

  models::Rational rate() const noexcept { return model->timeline.frame_rate; }
};
Py<ClipScope> enter_clip(ClipInstance& self);

// A clip's timeline start and duration in ticks; "stale clip handle" when it is gone.
struct ClipSpan {
  std::int64_t start = 0;
  std::int64_t duration = 0;
};
Py<ClipSpan> resolve_clip(const models::Project& project, models::ClipId id);

// The timing getters (start, end, duration, track, media, source_start, source_duration,
// speed, reversed), delete and __repr__.
ClassParts clip_handle_members();
// split, trim, move, ripple_delete, set_speed and crop (clip_edit.cpp).
ClassParts clip_edit_members();

}  // namespace pelorin::py
