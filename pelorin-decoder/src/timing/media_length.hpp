#pragma once
// A probed file's length in whole frames of the rate it is counted in.

#include <cstdint>
#include <optional>

#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

// Whole frames at `frame_rate` in `duration`, rounded to the nearest (halves away from zero)
// in exact integer arithmetic; 0 for an unknown duration, a rate part of 0 or less, or a
// negative result; saturated at the largest 64-bit value.
std::int64_t length_in_frames(std::optional<models::RationalTime> duration, models::Rational frame_rate) noexcept;

}  // namespace pelorin::decoder
