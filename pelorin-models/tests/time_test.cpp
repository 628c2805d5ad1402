/*
 * Tests the integer time arithmetic of the models library. It covers rescaling a tick count from
 * one rational rate to another, with halves rounded away from zero, and the clamping and
 * optional-returning forms of that rescale. It also covers rate reduction, same-rate addition with
 * typed errors, the checked and saturating int64 helpers, and the debug text of Rational and
 * RationalTime. Most tests are tables walked in a loop, with each row printing its inputs on
 * failure. Many rows sit at the int64 limits to pin results that must not overflow partway
 * through.
 */
#include "pelorin/models/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pelorin::models {
namespace {

// The int64 limits drive the overflow and saturation rows. kMin is even, so kMin / 2 is exact and
// doubling it gives kMin back.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One row: a tick count at rate `from`, the rate `to` it is rescaled into, and the tick count
// expected back.
struct RescaleCase {
  std::int64_t value;
  Rational from;
  Rational to;
  std::int64_t expected;
};

// Worked rows: 5 ticks at 30/s is 5000/30 = 166.67 ms, which rounds to 167. kMax at 48000/s into
// 24000/s is kMax / 2 = ...903.5, which rounds away from zero to kMax / 2 + 1. kMax at
// 2147483647/s into a rate of 1/s is (2^31 - 1)(2^32 + 2) + 1 over 2^31 - 1, which gives
// 4294967298 remainder 1.
TEST(RescaleTime, Table) {
  const RescaleCase cases[] = {
      {5, {30, 1}, {1000, 1}, 167},
      {1, {2, 1}, {1, 1}, 1},
      {-1, {2, 1}, {1, 1}, -1},
      {90, {30, 1}, {48000, 1}, 144000},
      {1, {3, 1}, {2, 1}, 1},    // 0.667 rounds up
      {1, {4, 1}, {2, 1}, 1},    // an exact half rounds away from zero
      {-1, {4, 1}, {2, 1}, -1},
      {3, {4, 1}, {2, 1}, 2},    // 1.5
      {-3, {4, 1}, {2, 1}, -2},  // -1.5
      {1, {5, 1}, {2, 1}, 0},    // 0.4
      {15, {30, 1}, {60, 2}, 15},
      {15, {30, 1}, {60, 1}, 30},
      {7, {30, 1}, {30, 1}, 7},
      {-7, {30, 1}, {30, 1}, -7},
      {100, {30000, 1001}, {30, 1}, 100},  // 100.1 -> 100
      {1001, {30000, 1001}, {1000, 1}, 33400},
      {0, {30, 1}, {48000, 1}, 0},
      // invalid rates on either side give 0
      {5, {0, 1}, {30, 1}, 0},
      {5, {30, 1}, {30, 0}, 0},
      {5, {30, -1}, {30, 1}, 0},
      {5, {-30, 1}, {-30, 1}, 0},
      // exact in 128 bits: no intermediate overflow
      {kMax, {10000000, 1}, {10000000, 1}, kMax},
      {kMax, {2147483647, 1}, {2147483647, 2147483647}, 4294967298},
      {kMin, {2, 1}, {1, 1}, kMin / 2},
      {kMax, {48000, 1}, {24000, 1}, kMax / 2 + 1},
  };
  // Every row also checks that the result carries the target rate exactly as given, even when an
  // invalid rate makes the value 0.
  for (const auto& c : cases) {
    const RationalTime r = rescale_time({c.value, c.from}, c.to);
    EXPECT_EQ(r.value, c.expected) << c.value << " at " << debug_string(c.from) << " to " << debug_string(c.to);
    EXPECT_EQ(r.rate, c.to);
  }
}

// kMax ticks at 1/s would be 2 * kMax at 2/s. rescale_time clamps such a result to the nearest
// int64 limit, while checked_rescale_time returns an empty optional.
TEST(RescaleTime, ResultBeyondRangeSaturatesOrIsRefused) {
  const RationalTime big{kMax, {1, 1}};
  EXPECT_EQ(rescale_time(big, {2, 1}).value, kMax);
  EXPECT_EQ(rescale_time({kMin, {1, 1}}, {2, 1}).value, kMin);
  EXPECT_FALSE(checked_rescale_time(big, {2, 1}).has_value());
  EXPECT_FALSE(checked_rescale_time({kMin, {1, 1}}, {2, 1}).has_value());
  // The most negative value itself is still representable.
  auto edge = checked_rescale_time({kMin / 2, {1, 1}}, {2, 1});
  // kMin / 2 doubled is exactly kMin, so the bound is inclusive on the negative side.
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->value, kMin);
  auto ok = checked_rescale_time({5, {30, 1}}, {1000, 1});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->value, 167);
}

// 60/2 reduces to 30/1 and 24000/1000 to 24/1. -4/-2 comes back unchanged, so a pair with negative
// parts is neither reduced nor sign-normalised.
TEST(ReduceRational, Table) {
  const std::pair<Rational, Rational> cases[] = {
      {{60, 2}, {30, 1}},
      {{30000, 1001}, {30000, 1001}},
      {{0, 1}, {0, 1}},
      {{5, -3}, {5, -3}},
      {{-4, -2}, {-4, -2}},
      {{48000, 1}, {48000, 1}},
      {{2147483647, 2147483647}, {1, 1}},
      {{24000, 1000}, {24, 1}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reduce_rational(in), out) << debug_string(in);
}

// The sum keeps the first operand's rate. kMin + kMax is -1, which fits, so operands at the limits
// are accepted whenever the sum itself is in range.
TEST(AddRationalTime, SumAtFirstRate) {
  auto r = add_rational_time({5, {30, 1}}, {7, {30, 1}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (RationalTime{12, {30, 1}}));
  auto neg = add_rational_time({kMin, {30, 1}}, {kMax, {30, 1}});
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->value, -1);
}

// Rates are compared before any arithmetic. The error names the second operand's rate as expected
// and the first's as got, so 30/1 plus 25/1 reports expected 25 and got 30.
TEST(AddRationalTime, RateMismatchNamesSecondRateAsExpected) {
  auto r = add_rational_time({5, {30, 1}}, {5, {25, 1}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ModelError{ModelError::RateMismatch{{25, 1}, {30, 1}}}));
  EXPECT_EQ(r.error().message(),
            "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }");
  // Equal in value but not component by component.
  EXPECT_FALSE(add_rational_time({5, {30, 1}}, {5, {60, 2}}).has_value());
}

// Each pair overflows int64 in one direction or the other. The sum is refused with a TimeOverflow
// error instead of being clamped.
TEST(AddRationalTime, OverflowIsRefused) {
  const Rational r{30, 1};
  const std::pair<std::int64_t, std::int64_t> cases[] = {{kMax, 1}, {1, kMax}, {kMin, -1}, {kMax, kMax}, {kMin, kMin}};
  for (const auto& [a, b] : cases) {
    auto sum = add_rational_time({a, r}, {b, r});
    ASSERT_FALSE(sum.has_value()) << a << " + " << b;
    EXPECT_EQ(sum.error().kind(), ModelError::Kind::TimeOverflow);
    EXPECT_EQ(sum.error().message(), "time arithmetic overflow");
  }
}

// The checked_* helpers return an empty optional when the exact result leaves int64, and the
// saturating_* helpers clamp to the nearest limit.
TEST(CheckedArithmetic, Table) {
  EXPECT_EQ(checked_add(kMax, 0), kMax);
  EXPECT_FALSE(checked_add(kMax, 1));
  EXPECT_FALSE(checked_sub(kMin, 1));
  EXPECT_EQ(checked_sub(-1, kMax), kMin);
  // kMax / 2 + 1 is 2^62, and doubling it gives 2^63, one past kMax.
  EXPECT_FALSE(checked_mul(kMax / 2 + 1, 2));
  EXPECT_EQ(checked_mul(-3, 4), -12);
  EXPECT_EQ(saturating_add(kMax, 5), kMax);
  EXPECT_EQ(saturating_add(kMin, -5), kMin);
  EXPECT_EQ(saturating_sub(kMin, 5), kMin);
  EXPECT_EQ(saturating_sub(kMax, -5), kMax);
  // 0 - kMin would be kMax + 1, so it clamps to kMax.
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
}

// The debug text prints each field as stored, so a rate with a zero denominator still formats.
TEST(TimeDebugForms, Exact) {
  EXPECT_EQ(debug_string(Rational{30, 1}), "Rational { num: 30, den: 1 }");
  EXPECT_EQ(debug_string(Rational{30000, 1001}), "Rational { num: 30000, den: 1001 }");
  EXPECT_EQ(debug_string(RationalTime{5, {30, 1}}),
            "RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }");
  EXPECT_EQ(debug_string(RationalTime{-9, {-1, 0}}),
            "RationalTime { value: -9, rate: Rational { num: -1, den: 0 } }");
}

}  // namespace
}  // namespace pelorin::models
