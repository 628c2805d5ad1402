#pragma once
// Exact time values: tick counts at rational rates, never floating-point seconds.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>

namespace pelorin::models {

// A rate in ticks per second (num / den), a time base or a speed factor.
// Compared component by component: 30/1 and 60/2 are different rates.
struct Rational {
  std::int32_t num = 0;
  std::int32_t den = 1;

  friend bool operator==(const Rational&, const Rational&) = default;
};

// A count of ticks at a rate.
struct RationalTime {
  std::int64_t value = 0;
  Rational rate;

  friend bool operator==(const RationalTime&, const RationalTime&) = default;
};

// Half-open [start, start + duration); the model builds both members at one rate.
struct TimeRange {
  RationalTime start;
  RationalTime duration;

  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// Both parts greater than 0.
bool is_valid_rate(Rational r) noexcept;

// Converts to another rate, rounding to the nearest tick with halves away from zero.
// Any non-positive part in either rate gives 0 at `to`. A result beyond the signed 64-bit
// range saturates at its end; use checked_rescale_time where that must be refused.
RationalTime rescale_time(RationalTime time, Rational to) noexcept;

// As rescale_time, but none when the exact result does not fit in 64 bits.
std::optional<RationalTime> checked_rescale_time(RationalTime time, Rational to) noexcept;

// Divides both parts by their greatest common divisor when both are positive;
// otherwise returns the rate unchanged.
Rational reduce_rational(Rational r) noexcept;

struct ModelError;

// The sum at a's rate; RateMismatch (expected = b's rate, found = a's rate) when the rates
// differ, TimeOverflow when the sum leaves the signed 64-bit range.
std::expected<RationalTime, ModelError> add_rational_time(RationalTime a, RationalTime b);

// Tick arithmetic that never overflows silently. The checked forms give none on
// overflow; the saturating forms clamp to the signed 64-bit range.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) noexcept;
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) noexcept;
std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) noexcept;
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept;
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept;
// A wide intermediate result clamped to the signed 64-bit range.
constexpr std::int64_t saturate_i64(__int128 v) noexcept {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Debug texts: "Rational { num: 30, den: 1 }",
// "RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }".
std::string debug_string(Rational r);
std::string debug_string(RationalTime t);
std::string debug_string(const TimeRange& r);

// Test-framework printers.
void PrintTo(const Rational& r, std::ostream* os);
void PrintTo(const RationalTime& t, std::ostream* os);
void PrintTo(const TimeRange& r, std::ostream* os);

}  // namespace pelorin::models

#include "pelorin/models/error.hpp"
