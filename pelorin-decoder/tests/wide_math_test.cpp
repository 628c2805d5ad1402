// The 128-bit divisions that turn times between clocks: the decoder's stamps and lengths and
// the encoder's picture and sound stamps all round through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "pelorin/av/wide_math.hpp"

namespace {

using pelorin::av::floor_div;
using pelorin::av::i128;
using pelorin::av::round_div;

constexpr i128 kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr i128 kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr i128 kMax32 = std::numeric_limits<std::int32_t>::max();

struct Case {
  i128 a;
  i128 b;
  i128 floor;
  i128 nearest;
};

// Decimal text of an i128 for failure messages: gtest has no printer for the type.
std::string text(i128 v) {
  const bool negative = v < 0;
  unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  return negative ? "-" + digits : digits;
}

TEST(WideMath, FloorAndNearestDivisions) {
  const Case cases[] = {
      {0, 7, 0, 0},
      {6, 3, 2, 2},
      {-6, 3, -2, -2},
      {7, 2, 3, 4},     // a half goes away from zero
      {-7, 2, -4, -4},  // on both sides
      {5, 2, 2, 3},
      {-5, 2, -3, -3},
      {1, 3, 0, 0},
      {2, 3, 0, 1},
      {-1, 3, -1, 0},
      {-2, 3, -1, -1},
      {-1, 10'000'000, -1, 0},
      {-4'999'999, 10'000'000, -1, 0},
      {-5'000'000, 10'000'000, -1, -1},
      {4'999'999, 10'000'000, 0, 0},
      {5'000'000, 10'000'000, 0, 1},
      // A 64-bit time times a 32-bit rate over a clock of 100 ns units, at both ends.
      {kMax64 * kMax32, kMax32, kMax64, kMax64},
      {kMin64 * kMax32, kMax32, kMin64, kMin64},
      {kMax64 * 10 + 5, 10, kMax64, kMax64 + 1},
      {kMin64 * 10 - 5, 10, kMin64 - 1, kMin64 - 1},
      {kMin64 * 10 - 4, 10, kMin64 - 1, kMin64},
      {kMax64 * kMax32, kMax32 * 10'000'000, kMax64 / 10'000'000, (kMax64 + 5'000'000) / 10'000'000},
      {kMin64 * kMax32, kMax32 * 10'000'000, kMin64 / 10'000'000 - 1, (kMin64 - 5'000'000) / 10'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(floor_div(c.a, c.b) == c.floor) << text(c.a) << " / " << text(c.b) << " floors to "
                                                << text(floor_div(c.a, c.b));
    EXPECT_TRUE(round_div(c.a, c.b) == c.nearest) << text(c.a) << " / " << text(c.b) << " rounds to "
                                                  << text(round_div(c.a, c.b));
  }
}

}  // namespace
