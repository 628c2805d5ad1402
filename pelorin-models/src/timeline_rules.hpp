#pragma once
// The rules the timeline's and the placement's commands share: what a track holds, the
// order of tracks, and whether a range is free.

#include <optional>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/track_kind.hpp"

namespace pelorin::models {

// Media on Video and Audio tracks; Text on Text tracks; SolidColor, Shape and Sticker on
// Sticker tracks; Effect, Filter and Adjustment each on tracks of their own kind.
bool track_accepts(TrackKind kind, const ClipSource& content) noexcept;

// All Audio tracks first, then all others (ids without a track included), each group in its
// previous relative order.
void normalize_track_order(Timeline& timeline);

// True when `range` would overlap a clip of the track other than `exclude`. RateMismatch
// (expected = the range's rate) for a clip at another rate.
ModelResult<bool> check_track_free(const Track& track, const TimeRange& range,
                                   std::optional<ClipId> exclude);

}  // namespace pelorin::models
