/*
 * Converts tick counts between frame rates and does overflow-checked 64-bit tick arithmetic.
 * rescale_magnitude rounds the converted magnitude in 128 bits, checked_rescale_time restores the
 * sign and refuses a result outside int64, and rescale_time turns that refusal into the nearest
 * int64 limit.
 */
#include "pelorin/models/time.hpp"

#include <limits>
#include <ostream>

#include "pelorin/models/error.hpp"

namespace pelorin::models {

namespace {

using u128 = unsigned __int128;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Unsigned absolute value, negated in unsigned arithmetic so that the minimum int64 gives 2^63
// instead of overflowing.
std::uint64_t magnitude(std::int64_t v) noexcept {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The exact rescaled magnitude (can exceed 64 bits) and whether the rates allow a conversion.
struct Rescaled {
  bool zero = false;       // an invalid rate: the result is 0
  bool unchanged = false;  // equal rates: the value stands
  u128 quotient = 0;
};

Rescaled rescale_magnitude(RationalTime t, Rational to) noexcept {
  // A zero or negative part in either rate cannot be converted; checked_rescale_time turns this
  // into value 0 at the target rate.
  if (t.rate.num <= 0 || t.rate.den <= 0 || to.num <= 0 || to.den <= 0) return {.zero = true};
  if (t.rate == to) return {.unchanged = true};
  // The factor is to.num*t.rate.den / (to.den*t.rate.num); each operand is a positive int32, so
  // each product fits in 64 bits.
  const std::uint64_t n = static_cast<std::uint64_t>(to.num) * static_cast<std::uint64_t>(t.rate.den);
  const std::uint64_t d = static_cast<std::uint64_t>(to.den) * static_cast<std::uint64_t>(t.rate.num);
  // |value| < 2^64 and n < 2^62, so the product and the half divisor fit in 128 bits.
  const u128 p = static_cast<u128>(magnitude(t.value)) * n + d / 2;
  // Adding d/2 before dividing rounds the magnitude half up, so negative values round half away
  // from zero: 3 ticks at 30/1 to 25/1 gives n = 25, d = 30 and (75 + 15) / 30 = 3.
  return {.quotient = p / d};
}

}  // namespace

bool is_valid_rate(Rational r) noexcept { return r.num > 0 && r.den > 0; }

std::optional<RationalTime> checked_rescale_time(RationalTime t, Rational to) noexcept {
  const Rescaled r = rescale_magnitude(t, to);
  if (r.zero) return RationalTime{0, to};
  if (r.unchanged) return t;
  if (t.value < 0) {
    // A negative result may reach 2^63 in magnitude, one more than the positive limit, so a
    // quotient of exactly 2^63 maps to the minimum int64.
    if (r.quotient > static_cast<u128>(magnitude(kMin))) return std::nullopt;
    return RationalTime{static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(r.quotient)), to};
  }
  if (r.quotient > static_cast<u128>(kMax)) return std::nullopt;
  return RationalTime{static_cast<std::int64_t>(r.quotient), to};
}

RationalTime rescale_time(RationalTime t, Rational to) noexcept {
  if (auto r = checked_rescale_time(t, to)) return *r;
  return RationalTime{t.value < 0 ? kMin : kMax, to};
}

Rational reduce_rational(Rational r) noexcept {
  if (r.num <= 0 || r.den <= 0) return r;
  std::int32_t a = r.num;
  std::int32_t b = r.den;
  // Euclid's algorithm leaves the greatest common divisor in a: 60/2 runs (60, 2) to (2, 0) and
  // reduces to 30/1.
  while (b != 0) {
    const std::int32_t rem = a % b;
    a = b;
    b = rem;
  }
  return Rational{r.num / a, r.den / a};
}

std::expected<RationalTime, ModelError> add_rational_time(RationalTime a, RationalTime b) {
  // Ticks are added only at the same rate, never rescaled; the error names b's rate as expected
  // and a's as found.
  if (a.rate != b.rate) return model_failure(ModelError::RateMismatch{.expected = b.rate, .found = a.rate});
  const auto sum = checked_add(a.value, b.value);
  if (!sum) return model_failure(ModelError::TimeOverflow{});
  return RationalTime{*sum, a.rate};
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  if (auto r = checked_add(a, b)) return *r;
  // Addition overflows towards the sign of b: saturating_add(kMax, 1) is kMax and
  // saturating_add(kMin, -1) is kMin.
  return b < 0 ? kMin : kMax;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
  if (auto r = checked_sub(a, b)) return *r;
  return b > 0 ? kMin : kMax;
}

std::string debug_string(Rational r) {
  return "Rational { num: " + std::to_string(r.num) + ", den: " + std::to_string(r.den) + " }";
}

std::string debug_string(RationalTime t) {
  return "RationalTime { value: " + std::to_string(t.value) + ", rate: " + debug_string(t.rate) + " }";
}

std::string debug_string(const TimeRange& r) {
  return "TimeRange { start: " + debug_string(r.start) + ", duration: " + debug_string(r.duration) + " }";
}

// googletest looks up these PrintTo overloads to show the values in assertion failures.
void PrintTo(const Rational& r, std::ostream* os) { *os << debug_string(r); }
void PrintTo(const RationalTime& t, std::ostream* os) { *os << debug_string(t); }
void PrintTo(const TimeRange& r, std::ostream* os) { *os << debug_string(r); }

}  // namespace pelorin::models
