#pragma once
// Integer steps of the time arithmetic of the decoder, the encoder and the renderer, done in
// 128 bits so that a product of a 64-bit time and a rate cannot overflow.

#include <cstdint>
#include <limits>
#include <optional>

namespace pelorin::av {

using i128 = __int128;

// Decoded frames, the writer's stamps and seek positions count 100 ns ticks.
inline constexpr std::int64_t kHundredNsPerSecond = 10'000'000;

// Floor division for a positive divisor.
constexpr i128 floor_div(i128 a, i128 b) noexcept {
  i128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// Division rounded to the nearest integer, halves away from zero, for a positive divisor.
constexpr i128 round_div(i128 a, i128 b) noexcept {
  i128 q = a / b;
  const i128 r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += a < 0 ? -1 : 1;
  return q;
}

// How a time between two ticks of the clock it is moved to lands. A stamp takes the nearest
// tick, halves away from zero, as FFmpeg's muxers and AV_ROUND_NEAR_INF round, so that it comes
// back unchanged from a finer clock. A seek target, a length or a count of whole ticks takes the
// tick at or before it: a seek finds nothing that starts later than asked, and a length holds
// no time that is not there.
enum class Rounding : std::uint8_t { Down, Nearest };

// a x num / den, exact, rounded as asked. den > 0 and |a x num| < 2^126.
constexpr i128 scale(i128 a, i128 num, i128 den, Rounding rounding) noexcept {
  return rounding == Rounding::Down ? floor_div(a * num, den) : round_div(a * num, den);
}

// The time of `ticks` ticks of a clock whose tick lasts num / den seconds (an FFmpeg time base;
// the inverse of a rate), in 100 ns ticks. num and den are positive and below 2^32.
constexpr i128 ticks_to_100ns(i128 ticks, std::int64_t num, std::int64_t den, Rounding rounding) noexcept {
  return scale(ticks, i128{num} * kHundredNsPerSecond, den, rounding);
}

// The ticks of that clock in `time` 100 ns ticks.
constexpr i128 ticks_from_100ns(i128 time, std::int64_t num, std::int64_t den, Rounding rounding) noexcept {
  return scale(time, den, i128{num} * kHundredNsPerSecond, rounding);
}

// A result as a 64-bit value, or none when it does not fit: for callers that refuse a time
// they cannot hold. Callers that keep the nearer end of the range use models::saturate_i64.
constexpr std::optional<std::int64_t> checked_i64(i128 v) noexcept {
  if (v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace pelorin::av
