#pragma once
// What a clip shows at a tick: the source tick under speed, speed curve and reverse, the
// evaluated transform, and the audio gain with fades. Pure, allocation-free, asked per clip
// per frame.
//
// Clips read from project files run none of the editing checks, so every function here
// accepts any field values: a speed part below 1 plays as 1/1, an empty keyframe list
// samples as the property's default (a speed curve as constant 1.0), and tick sums
// saturate at the ends of the 64-bit range instead of wrapping.

#include <cstdint>
#include <optional>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// Every property sampled at the clip-local tick.
TransformValue transform_at(const AnimatedTransform& transform, std::int64_t local) noexcept;

// The linear gain at `local` of a clip `length` long: the volume sampled there, times a
// linear fade-in and fade-out ramp. All four in one unit of the caller's choosing.
float clip_gain_at(std::int64_t local, std::int64_t length, const Param<float>& volume,
                   std::int64_t fade_in, std::int64_t fade_out) noexcept;

// The source tick (at the source's rate) the clip shows at timeline tick t; none outside
// the clip or for generated content. RateMismatch (expected = t's rate) when t is at
// another rate than the clip.
ModelResult<std::optional<RationalTime>> source_tick_at(const Clip& clip, RationalTime t);

}  // namespace pelorin::models
