// The 128-bit divisions that turn times between clocks: the decoder's stamps and lengths and
// the encoder's picture and sound stamps all round through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "pelorin/av/wide_math.hpp"
#include "pelorin/models/time.hpp"

namespace {

using pelorin::av::checked_i64;
using pelorin::av::floor_div;
using pelorin::av::i128;
using pelorin::av::round_div;
using pelorin::av::Rounding;
using pelorin::av::ticks_from_100ns;
using pelorin::av::ticks_to_100ns;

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

// Clocks as their ticks' lengths in seconds: FFmpeg time bases.
struct Tick {
  std::int64_t num;
  std::int64_t den;
};
enum class Way { To100ns, From100ns };

struct Conversion {
  i128 value;
  Tick tick;
  Way way;
  i128 down;
  i128 nearest;
};

std::string text(const Conversion& c) {
  return text(c.value) + (c.way == Way::To100ns ? " ticks of " : " x 100 ns at ticks of ") +
         std::to_string(c.tick.num) + "/" + std::to_string(c.tick.den) + " s";
}

constexpr i128 kE18 = 1'000'000'000'000'000'000;

TEST(WideMath, HundredNanosecondTicksRoundDownOrToTheNearest) {
  const Tick k90k{1, 90000};
  const Tick kNtsc{1001, 30000};
  const Tick k48k{1, 48000};
  const Tick k44k{1, 44100};
  const Tick kMs{1, 1000};
  const Tick k50ns{1, 20'000'000};
  constexpr auto To = Way::To100ns;
  constexpr auto From = Way::From100ns;
  const Conversion cases[] = {
      {0, k90k, To, 0, 0},
      {0, k90k, From, 0, 0},
      {0, kNtsc, To, 0, 0},
      {0, kNtsc, From, 0, 0},
      {1, k90k, To, 111, 111},  // 111.1
      {-1, k90k, To, -112, -111},
      {1, k90k, From, 0, 0},  // 0.009
      {-1, k90k, From, -1, 0},
      {1, kNtsc, To, 333666, 333667},  // 333666.7
      {-1, kNtsc, To, -333667, -333667},
      {-1, kNtsc, From, -1, 0},
      {1, k48k, To, 208, 208},  // 208.3
      {-1, k48k, To, -209, -208},
      {-1, k48k, From, -1, 0},
      {1, k44k, To, 226, 227},  // 226.76
      {-1, k44k, To, -227, -227},
      {-1, k44k, From, -1, 0},
      {1, kMs, To, 10000, 10000},
      {-1, kMs, To, -10000, -10000},
      {-1, kMs, From, -1, 0},
      // Halves: the nearest is away from zero on both sides.
      {500, k90k, From, 4, 5},  // 4.5
      {-500, k90k, From, -5, -5},
      {500500, kNtsc, From, 1, 2},  // 1.5
      {-500500, kNtsc, From, -2, -2},
      {50000, k44k, From, 220, 221},  // 220.5
      {-50000, k44k, From, -221, -221},
      {5000, kMs, From, 0, 1},  // 0.5
      {-5000, kMs, From, -1, -1},
      {15000, kMs, From, 1, 2},  // 1.5
      {1, k50ns, To, 0, 1},  // 0.5
      {-1, k50ns, To, -1, -1},
      {3, k50ns, To, 1, 2},  // 1.5
      // The ends of 64-bit time, exact beyond them.
      {kMax64, k90k, To, 1024 * kE18 + 819115206086200777, 1024 * kE18 + 819115206086200778},
      {kMin64, k90k, To, -1025 * kE18 + 180884793913799111, -1025 * kE18 + 180884793913799111},
      {kMax64, k90k, From, 83010348331692982, 83010348331692982},
      {kMin64, k90k, From, -83010348331692983, -83010348331692982},
      {kMax64, kNtsc, To, 3077531 * kE18 + 802963876860935666, 3077531 * kE18 + 802963876860935667},
      {kMin64, kNtsc, To, -3077532 * kE18 + 197036123138730666, -3077532 * kE18 + 197036123138730667},
      {kMax64, kNtsc, From, 27642473636927, 27642473636927},
      {kMin64, kNtsc, From, -27642473636928, -27642473636927},
      {kMax64, k48k, To, 1921 * kE18 + 535841011411626458, 1921 * kE18 + 535841011411626458},
      {kMin64, k48k, To, -1922 * kE18 + 464158988588373333, -1922 * kE18 + 464158988588373333},
      {kMax64, k48k, From, 44272185776902923, 44272185776902924},
      {kMin64, k48k, From, -44272185776902924, -44272185776902924},
      {kMax64, k44k, To, 2091 * kE18 + 467582053237144444, 2091 * kE18 + 467582053237144444},
      {kMin64, k44k, To, -2092 * kE18 + 532417946762855328, -2092 * kE18 + 532417946762855329},
      {kMax64, k44k, From, 40675070682529561, 40675070682529561},
      {kMin64, k44k, From, -40675070682529562, -40675070682529561},
      {kMax64, kMs, To, 92233 * kE18 + 720368547758070000, 92233 * kE18 + 720368547758070000},
      {kMin64, kMs, To, -92234 * kE18 + 279631452241920000, -92234 * kE18 + 279631452241920000},
      {kMax64, kMs, From, 922337203685477, 922337203685478},
      {kMin64, kMs, From, -922337203685478, -922337203685478},
      {kMax64 / 10000, kMs, To, 9223372036854770000, 9223372036854770000},
      {kMax64 / 10000 + 1, kMs, To, kMax64 + 4193, kMax64 + 4193},
      // Half a tick from an end: the rounding decides whether the result still fits.
      {2 * kMax64 + 1, k50ns, To, kMax64, kMax64 + 1},
      {2 * kMin64 + 1, k50ns, To, kMin64, kMin64},
      {2 * kMin64 - 1, k50ns, To, kMin64 - 1, kMin64 - 1},
  };
  for (const Conversion& c : cases) {
    const auto convert = [&](Rounding r) {
      return c.way == Way::To100ns ? ticks_to_100ns(c.value, c.tick.num, c.tick.den, r)
                                   : ticks_from_100ns(c.value, c.tick.num, c.tick.den, r);
    };
    const i128 down = convert(Rounding::Down);
    const i128 nearest = convert(Rounding::Nearest);
    EXPECT_TRUE(down == c.down) << text(c) << " round down to " << text(down);
    EXPECT_TRUE(nearest == c.nearest) << text(c) << " round to " << text(nearest);
  }
}

// Results beyond 64 bits are refused by checked_i64 and kept at the nearer end by
// models::saturate_i64, never wrapped.
TEST(WideMath, HundredNanosecondTicksBeyondSixtyFourBits) {
  struct End {
    i128 exact;
    std::optional<std::int64_t> checked;
    std::int64_t saturated;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const End ends[] = {
      {0, 0, 0},
      {kMax64, kMax, kMax},
      {kMax64 + 1, std::nullopt, kMax},
      {kMin64, kMin, kMin},
      {kMin64 - 1, std::nullopt, kMin},
      {ticks_to_100ns(kMax64, 1, 90000, Rounding::Nearest), std::nullopt, kMax},
      {ticks_to_100ns(kMin64, 1001, 30000, Rounding::Down), std::nullopt, kMin},
      {ticks_to_100ns(2 * kMax64 + 1, 1, 20'000'000, Rounding::Down), kMax, kMax},
      {ticks_to_100ns(2 * kMax64 + 1, 1, 20'000'000, Rounding::Nearest), std::nullopt, kMax},
  };
  for (const End& e : ends) {
    EXPECT_EQ(checked_i64(e.exact), e.checked) << text(e.exact);
    EXPECT_EQ(pelorin::models::saturate_i64(e.exact), e.saturated) << text(e.exact);
  }
}

}  // namespace
