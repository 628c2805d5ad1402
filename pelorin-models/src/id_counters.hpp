#pragma once
// Raising the id counters past ids a project file brings.

#include <cstdint>

#include "pelorin/models/ids.hpp"

namespace pelorin::models {

// Raise a counter so that every later id of its kind is greater than `id` (an atomic
// fetch-max; never lowers it). Loading a project calls these for every id it takes from the
// file, so new edits cannot collide with loaded entries. An id of 2^64 - 1 leaves the
// counter at that value, which it then hands out once more.
void advance_clip_ids_past(ClipId id) noexcept;
void advance_track_ids_past(TrackId id) noexcept;
void advance_media_ids_past(MediaId id) noexcept;
void advance_project_ids_past(std::uint64_t id) noexcept;

}  // namespace pelorin::models
