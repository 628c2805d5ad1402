// Where the decoder's stamps and seek positions land between two ticks: a stamp moves to the
// nearest tick, halves away from zero on both sides of 0; a seek position to the tick at or
// before it, so that what a seek finds never starts after the asked time.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "timing/audio_timing.hpp"
#include "containers/media_container.hpp"

namespace dec = pelorin::decoder;

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

struct StreamCase {
  std::int64_t value;
  AVRational time_base;
  std::int64_t origin;
  std::int64_t expected;
};

std::string text(const StreamCase& c) {
  return std::to_string(c.value) + " at " + std::to_string(c.time_base.num) + "/" + std::to_string(c.time_base.den) +
         " from " + std::to_string(c.origin);
}

TEST(HundredNanoseconds, StreamStampsGoToTheNearestTick) {
  const StreamCase cases[] = {
      {1, {1, 90000}, 0, 111},  // 111.1
      {-1, {1, 90000}, 0, -111},
      {1, {1, 44100}, 0, 227},  // 226.8
      {-1, {1, 44100}, 0, -227},
      {1, {1, 20'000'000}, 0, 1},  // 0.5
      {-1, {1, 20'000'000}, 0, -1},
      {3, {1, 20'000'000}, 1, 1},  // 1.5, less the origin after rounding
      {kMax, {1, 90000}, 0, kMax},
      {kMin, {1, 90000}, 0, kMin},
      {kMax, {1, 90000}, kMax, kMax},  // the origin comes off the exact time
      {5, {0, 1}, 0, 0},
  };
  for (const StreamCase& c : cases) EXPECT_EQ(dec::stream_time_100ns(c.value, c.time_base, c.origin), c.expected) << text(c);
}

TEST(HundredNanoseconds, SeekPositionsGoToTheTickAtOrBefore) {
  const StreamCase cases[] = {
      {500, {1, 90000}, 0, 4},  // 4.5
      {-500, {1, 90000}, 0, -5},
      {-1, {1, 90000}, 0, -1},
      {-1, {1, 1000}, 1, 0},  // the origin counts before rounding
      {-2, {1, 1000}, 1, -1},
      {500500, {1001, 30000}, 0, 1},  // 1.5
      {-500500, {1001, 30000}, 0, -2},
      {kMax, {1, 20'000'000}, 0, kMax},
      {kMax, {1, 20'000'000}, kMax, kMax},
      {kMin, {1, 20'000'000}, 0, kMin},
      {5, {1, 0}, 0, 0},
  };
  for (const StreamCase& c : cases) EXPECT_EQ(dec::stream_ticks_at(c.value, c.time_base, c.origin), c.expected) << text(c);
}

TEST(HundredNanoseconds, SamplesAndTheirTimesGoToTheNearest) {
  struct Case {
    std::int64_t value;
    std::uint32_t rate;
    std::int64_t expected;
  };
  const Case to_samples[] = {
      {50000, 44100, 221},  // 220.5
      {-50000, 44100, -221},
      {49999, 44100, 220},
      {1, 48000, 0},
      {kMax, 48000, 44272185776902924},
      {kMin, 48000, -44272185776902924},
      {5, 0, 0},
  };
  for (const Case& c : to_samples)
    EXPECT_EQ(dec::samples_at_100ns(c.value, c.rate), c.expected) << c.value << " at " << c.rate;
  const Case to_ticks[] = {
      {1, 32000, 313},  // 312.5
      {-1, 32000, -313},
      {3, 32000, 938},  // 937.5
      {-3, 32000, -938},
      {1, 44100, 227},
      {kMax, 32000, kMax},
      {kMin, 32000, kMin},
      {5, 0, 0},
  };
  for (const Case& c : to_ticks)
    EXPECT_EQ(dec::ticks_of_samples(c.value, c.rate), c.expected) << c.value << " at " << c.rate;
}

}  // namespace
