// The source window a media slice selects, against pool entries that only loaded project
// files can hold (rates with a zero part, negative or huge lengths) as well as ordinary ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "embedded.hpp"
#include "media.hpp"
#include "pelorin/models/media_pool.hpp"

namespace pelorin::py {
namespace {

using testing::failure;

// The largest 64-bit length, for an entry whose end no finite slice can reach.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Holds one project and adds entries to its pool. Each entry gets a fresh id from next_media_id,
// and the tests slice the id that insert_media returns.
struct Pool {
  models::Project project = models::new_project("slices", 30, 1);

  // The duration is `length` ticks at the entry's own rate, so a 30/1 entry of length 300 lasts
  // ten seconds.
  models::MediaId add(models::Rational rate, std::int64_t length, bool still = false) {
    models::MediaSource entry;
    entry.path = "/media/x";
    entry.width = 64;
    entry.height = 48;
    entry.frame_rate = rate;
    entry.duration = {length, rate};
    entry.is_image = still;
    entry.id = models::next_media_id();
    return models::insert_media(project, entry);
  }
};

// Builds a slice of `media` from `start` to `end` in seconds. With no end, the window runs to the
// media's end unless a duration is given.
MediaSliceObject slice(models::MediaId media, double start, std::optional<double> end = std::nullopt) {
  MediaSliceObject s;
  s.start = start;
  s.end = end;
  s.media = media;
  return s;
}

class MediaSlices : public ::testing::Test {
 protected:
  // Every test starts with the pelorin module imported through the embedded runner.
  void SetUp() override { testing::run("import pelorin"); }
};

// Each case gives the expected first tick and tick count at the media's rate. For the 30/1 video,
// 2 to 5 s gives ticks 60 to 150, so 90 ticks. With no end it runs to tick 300, so 240. A duration
// of 1.0 gives 30 ticks and overrides any end.
TEST_F(MediaSlices, WindowsInMediaTicks) {
  Pool pool;
  const models::MediaId video = pool.add({30, 1}, 300);
  const models::MediaId still = pool.add({1000, 1}, 5000, true);
  struct Case {
    models::MediaId media;
    double start;
    std::optional<double> end;
    std::optional<double> duration;
    std::int64_t first, count;
  };
  // A NaN start is read as 0, like a start of -1: both cases expect first tick 0 and 60 ticks up
  // to 2 s.
  const double nan = std::nan("");
  // 0.0166 s is 0.498 ticks and rounds to 0, while 0.05 s is 1.5 ticks and rounds to 2. The
  // still's 60000-tick window runs past its 5000-tick length, so a still is not held to its
  // duration.
  for (const Case& c : {Case{video, 2, 5, {}, 60, 90},
                        Case{video, 2, {}, {}, 60, 240},
                        Case{video, 2, {}, 1.0, 60, 30},
                        Case{video, 2, 9, 1e-9, 60, 1},      // at least one tick, the end ignored
                        Case{video, -1, 2, {}, 0, 60},
                        Case{video, nan, 2, {}, 0, 60},
                        Case{video, 0.0166, 0.05, {}, 0, 2},  // halves away from zero
                        Case{still, 0, 60, {}, 0, 60000}}) {
    SCOPED_TRACE(c.start);
    auto range = slice_source_range(pool.project, slice(c.media, c.start, c.end), c.duration);
    ASSERT_TRUE(range) << failure(range);
    EXPECT_EQ(range->start.value, c.first);
    EXPECT_EQ(range->duration.value, c.count);
    // Each range is counted in the media entry's own frame rate, which the 1000/1 still tells
    // apart.
    EXPECT_EQ(range->start.rate, pool.project.media.at(c.media).frame_rate);
  }
}

// Windows that must fail, with the exact error text. An end at or before the start, or a start
// past the end (20 s is tick 600 of 300), is a ValueError. A window past the media, such as 8 to
// 12 s (ticks 240 to 360), or with an infinite end or duration, is a MediaError.
TEST_F(MediaSlices, RefusedWindows) {
  Pool pool;
  const models::MediaId video = pool.add({30, 1}, 300);
  const models::MediaId empty = pool.add({30, 1}, 0);
  const models::MediaId negative = pool.add({30, 1}, -5);
  struct Case {
    models::MediaId media;
    double start;
    std::optional<double> end;
    std::optional<double> duration;
    const char* text;
  };
  // The zero-length entry leaves no window, the length -5 entry reports bounds instead, and an id
  // never inserted is a stale handle.
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{video, 5, 2, {}, "ValueError: invalid source window"},
                        Case{video, 2, 2, {}, "ValueError: invalid source window"},
                        Case{video, 20, {}, {}, "ValueError: invalid source window"},
                        Case{video, 8, 12, {}, "MediaError: source range is outside the media bounds"},
                        Case{video, 0, inf, {}, "MediaError: source range is outside the media bounds"},
                        Case{video, 9, {}, inf, "MediaError: source range is outside the media bounds"},
                        Case{video, 1e300, {}, 1.0, "ValueError: invalid source window"},  // no room after it
                        Case{empty, 0, {}, {}, "ValueError: invalid source window"},
                        Case{negative, 0, {}, 1.0, "MediaError: source range is outside the media bounds"},
                        Case{models::MediaId{999999}, 0, {}, {}, "PelorinError: stale media handle"}}) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(failure(slice_source_range(pool.project, slice(c.media, c.start, c.end), c.duration)), c.text);
  }
}

// With a zero denominator every time maps to tick 0. Start 3 with duration 2 gives tick 0 and one
// tick, no duration runs over all 50 ticks, and 0 to 1 s collapses to an empty window.
TEST_F(MediaSlices, RatesWithAZeroPart) {
  Pool pool;
  const models::MediaId no_den = pool.add({30, 0}, 50);
  const models::MediaId no_num = pool.add({0, 1}, 50);
  auto with_duration = slice_source_range(pool.project, slice(no_den, 3), 2.0);
  ASSERT_TRUE(with_duration) << failure(with_duration);
  EXPECT_EQ(with_duration->start.value, 0);
  EXPECT_EQ(with_duration->duration.value, 1);
  auto whole = slice_source_range(pool.project, slice(no_den, 3), std::nullopt);
  ASSERT_TRUE(whole) << failure(whole);
  EXPECT_EQ(whole->duration.value, 50);
  EXPECT_EQ(failure(slice_source_range(pool.project, slice(no_den, 0, 1), std::nullopt)),
            "ValueError: invalid source window");
  // A zero numerator makes every second tick 0.
  EXPECT_EQ(failure(slice_source_range(pool.project, slice(no_num, 1, 2), std::nullopt)),
            "ValueError: invalid source window");
  // Given a duration, the zero-numerator entry still gets its one tick.
  auto from_zero = slice_source_range(pool.project, slice(no_num, 1), 1.0);
  ASSERT_TRUE(from_zero) << failure(from_zero);
  EXPECT_EQ(from_zero->duration.value, 1);
}

// For a length of kMax, a start of 1e30 s saturates and so does its end, leaving an empty window.
TEST_F(MediaSlices, HugeLengthsSaturate) {
  Pool pool;
  const models::MediaId endless = pool.add({30, 1}, kMax, true);
  auto range = slice_source_range(pool.project, slice(endless, 1e30), 1.0);
  EXPECT_EQ(failure(range), "ValueError: invalid source window");  // both ends saturate
  // Start 1 s is tick 30. A duration of 1e30 s saturates and is cut to the rest of the entry, kMax
  // - 30 ticks.
  auto tail = slice_source_range(pool.project, slice(endless, 1), 1e30);
  ASSERT_TRUE(tail) << failure(tail);
  EXPECT_EQ(tail->start.value, 30);
  EXPECT_EQ(tail->duration.value, kMax - 30);
}

}  // namespace
}  // namespace pelorin::py
