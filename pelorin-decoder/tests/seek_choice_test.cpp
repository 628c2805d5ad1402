// The forward-or-seek choice, which frames may be shown at a requested time and the cost
// estimates, without a file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "timing/video_seek.hpp"

namespace dec = pelorin::decoder;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {
// Times here are mostly counted in 100 ns ticks, so one second is 10,000,000 ticks and half a 30
// fps frame is about 166,666.67 ticks.
constexpr Rational k100ns{10000000, 1};
constexpr Rational k30fps{30, 1};
RationalTime ticks(std::int64_t v) { return {v, k100ns}; }
// A 300 ms seek cost over a 10 ms frame cost is a ratio of 30 frames, and the window spans that
// many frames at `fps`, given in microseconds.
std::int64_t initial_window(double fps) { return dec::seek_window_us(fps, 300.0, 10.0); }
}  // namespace

// Thirty frames take 1 s at 30 fps and 0.5 s at 60 fps, which gives the two expected windows.
TEST(SeekWindow, InitialCostsGiveOneSecondAt30AndHalfASecondAt60) {
  EXPECT_EQ(initial_window(30.0), 1000000);
  EXPECT_EQ(initial_window(60.0), 500000);
}

TEST(SeekWindow, BoundsAndOddCosts) {
  // At least two frames, at most ten seconds.
  EXPECT_EQ(dec::seek_window_us(30.0, 1.0, 10.0), 66666);
  // A ratio of 1e9 frames would span far more than ten seconds, so the cap decides the result.
  EXPECT_EQ(dec::seek_window_us(30.0, 1e9, 1.0), 10000000);
  // A not-a-number or negative ratio counts as 0: two frames.
  EXPECT_EQ(dec::seek_window_us(30.0, 0.0, 0.0), 66666);
  EXPECT_EQ(dec::seek_window_us(30.0, -5.0, 10.0), 66666);
  // Zero frame cost: an infinite ratio is capped at ten seconds.
  EXPECT_EQ(dec::seek_window_us(30.0, 300.0, 0.0), 10000000);
  // Slower than 0.2 fps two frames outlast ten seconds: the window covers two frames.
  EXPECT_EQ(dec::seek_window_us(0.1, 300.0, 10.0), 20000000);
  // Two frames at 1e-300 fps would overflow any microsecond count, so the result saturates at the
  // int64 maximum instead.
  EXPECT_EQ(dec::seek_window_us(1e-300, 300.0, 10.0), std::numeric_limits<std::int64_t>::max());
}

TEST(SeekWindow, FpsFallsBackTo30ForUnusableRates) {
  // A usable rate passes through as its plain quotient, about 29.97 for 30000/1001.
  EXPECT_EQ(dec::seek_fps({30000, 1001}), 30000.0 / 1001.0);
  // A zero or negative numerator or denominator, including 0/0, gives the 30 fps fallback.
  for (Rational r : {Rational{0, 1}, Rational{30, 0}, Rational{-30, 1}, Rational{30, -1}, Rational{0, 0}})
    EXPECT_EQ(dec::seek_fps(r), 30.0) << r.num << "/" << r.den;
}

TEST(ChooseForward, Table) {
  // At 30 fps w is 1,000,000 us, so a frame held at 1 s reaches forward to a target of 2 s
  // (20,000,000 ticks), with that end included.
  const auto w = initial_window(30.0);
  const RationalTime at_1s = ticks(10000000);
  const dec::HeldFrames held{at_1s, at_1s};
  const auto frames = [](RationalTime first, RationalTime last) { return dec::HeldFrames{first, last}; };
  struct Case {
    const char* name;
    std::optional<dec::HeldFrames> held;
    RationalTime target;
    Rational fps;
    bool forward;
  };
  // Besides the window, a held frame within half a frame after the target still answers it: 10 ms
  // late stays forward, 20 ms late needs a seek, since half a 30 fps frame is 16.67 ms.
  const Case cases[] = {
      {"no frame held", std::nullopt, ticks(10000000), k30fps, false},
      {"0.9 s ahead", held, ticks(19000000), k30fps, true},
      {"1.1 s ahead", held, ticks(21000000), k30fps, false},
      {"exactly the window", held, ticks(20000000), k30fps, true},
      // The held frame is the one shown, or precedes it: no seek.
      {"same time", held, ticks(10000000), k30fps, true},
      {"one 100 ns tick ahead", held, ticks(10000001), k30fps, true},
      {"held frame stamped 10 ms late", held, ticks(9900000), k30fps, true},
      // The frame shown lies before the held one: only a seek reaches it.
      {"held frame 20 ms after the target", held, ticks(9800000), k30fps, false},
      {"earlier by a second", held, ticks(0), k30fps, false},
      {"40 ms ahead", held, ticks(10400000), k30fps, true},
      {"40 ms ahead in media ticks", frames({30, k30fps}, {30, k30fps}), RationalTime{1040, Rational{1000, 1}},
       k30fps, true},
      {"next frame at frame rate", frames({30, k30fps}, {30, k30fps}), RationalTime{31, k30fps}, k30fps, true},
      // Two frames held: the window counts from the last; a target between them is answered
      // by the first, however far apart they are.
      {"in a gap between the frames held", frames(at_1s, ticks(130000000)), ticks(50000000), k30fps, true},
      {"0.9 s past the last held", frames(ticks(5000000), at_1s), ticks(19000000), k30fps, true},
      {"1.1 s past the last held", frames(ticks(5000000), at_1s), ticks(21000000), k30fps, false},
      {"before the first held", frames(at_1s, ticks(10333333)), ticks(9000000), k30fps, false},
      {"target rate 0/1", held, RationalTime{2, Rational{0, 1}}, k30fps, false},
      {"held rate 0/0", frames({1, Rational{0, 0}}, {1, Rational{0, 0}}), ticks(10000000), k30fps, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dec::choose_forward(c.held, c.target, c.fps, w), c.forward) << c.name;
}

TEST(ChooseForward, HugeValuesNeverOverflow) {
  const auto w = initial_window(30.0);
  // `far` is the int64 maximum counted in 1/int32-max seconds, so converting it to 100 ns ticks
  // overflows plain 64-bit arithmetic.
  const RationalTime far{std::numeric_limits<std::int64_t>::max(), Rational{1, std::numeric_limits<std::int32_t>::max()}};
  const RationalTime low{std::numeric_limits<std::int64_t>::min(), k100ns};
  EXPECT_FALSE(dec::choose_forward(dec::HeldFrames{ticks(0), ticks(0)}, far, k30fps, w));
  EXPECT_FALSE(dec::choose_forward(dec::HeldFrames{low, low}, far, k30fps, w));
  // Even an unbounded window does not forward to a target that lies before the first held frame.
  EXPECT_FALSE(dec::choose_forward(dec::HeldFrames{far, far}, low, k30fps, std::numeric_limits<std::int64_t>::max()));
  // The target lies between the held frames, so forwarding is chosen however far apart they are.
  EXPECT_TRUE(dec::choose_forward(dec::HeldFrames{low, far}, ticks(0), k30fps, w));
}

TEST(ShownBy, Table) {
  constexpr Rational k2398{24000, 1001};
  struct Case {
    const char* name;
    RationalTime frame;
    RationalTime target;
    Rational fps;
    bool shown;
  };
  // A frame is shown when its time is at most the target plus half a frame, with that bound
  // included. In the Matroska cases, frame 46 at 30 fps is 15,333,333 ticks, so its bound is
  // 15,499,999. Frame 12 at 24000/1001 fps is 5,005,000 ticks plus a half frame of about 208,541,
  // which admits 5,010,000 but not 5,420,000.
  const Case cases[] = {
      {"at the target", ticks(5000000), ticks(5000000), k30fps, true},
      {"before the target", ticks(4999999), ticks(5000000), k30fps, true},
      {"a gap before the target", ticks(0), ticks(9000000), k30fps, true},
      // Half a frame at 30 fps is 166666.67 ticks.
      {"less than half a frame after", ticks(166666), ticks(0), k30fps, true},
      {"just over half a frame after", ticks(166667), ticks(0), k30fps, false},
      {"exactly half a frame after", RationalTime{61, Rational{60, 1}}, RationalTime{30, k30fps}, k30fps, true},
      {"the next frame", RationalTime{31, k30fps}, RationalTime{30, k30fps}, k30fps, false},
      // Matroska's milliseconds: frame 46 of 30 fps is stamped a third of a millisecond early,
      // frame 12 of 23.976 fps half a millisecond late; the next frame stays out.
      {"stamp rounded down", ticks(15330000), RationalTime{46, k30fps}, k30fps, true},
      {"next stamp rounded up", ticks(15670000), RationalTime{46, k30fps}, k30fps, false},
      {"stamp rounded up", ticks(5010000), RationalTime{12, k2398}, k2398, true},
      {"next stamp after it", ticks(5420000), RationalTime{12, k2398}, k2398, false},
      {"a slow rate's half frame", ticks(5000000), ticks(0), Rational{1, 1}, true},
      {"no valid frame rate: 30", ticks(166666), ticks(0), Rational{0, 0}, true},
      {"no valid frame rate, beyond", ticks(166667), ticks(0), Rational{0, 0}, false},
      {"target rate 0/0 read as 1/1", ticks(20000000), RationalTime{2, Rational{0, 0}}, k30fps, true},
      {"target rate 0/0, beyond", ticks(20200000), RationalTime{2, Rational{0, 0}}, k30fps, false},
      {"frame stamped at rate 0/0", RationalTime{1, Rational{0, 0}}, ticks(10000000), k30fps, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dec::shown_by(c.frame, c.target, c.fps), c.shown) << c.name;
}

TEST(ShownBy, HugeValuesNeverOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const Rational fine{1, std::numeric_limits<std::int32_t>::max()};
  const Rational huge_rate{std::numeric_limits<std::int32_t>::max(), 1};
  // A frame at the largest time can never fall within half a frame of the smallest target, so it
  // is not shown.
  EXPECT_FALSE(dec::shown_by(RationalTime{kMax, Rational{1, 1}}, RationalTime{kMin, k100ns}, huge_rate));
  // The smallest frame time precedes any target, so it is shown whatever the scales.
  EXPECT_TRUE(dec::shown_by(RationalTime{kMin, Rational{1, 1}}, RationalTime{kMax, fine}, huge_rate));
  EXPECT_FALSE(dec::shown_by(RationalTime{kMax, fine}, RationalTime{kMin, fine}, huge_rate));
}

TEST(PictureDeadline, TargetPlusHalfAFrameRoundedDown) {
  // The half frame of 166,666.67 ticks is rounded down to 166,666, and frame 1 at 30 fps adds
  // 333,333.
  EXPECT_EQ(dec::picture_deadline_100ns(RationalTime{0, k30fps}, k30fps), 166666);
  EXPECT_EQ(dec::picture_deadline_100ns(RationalTime{1, k30fps}, k30fps), 333333 + 166666);
  // A 0/0 rate falls back to 30 fps and gives the same deadline as the line above.
  EXPECT_EQ(dec::picture_deadline_100ns(RationalTime{1, k30fps}, Rational{0, 0}), 333333 + 166666);
  // At 1 fps, half a frame is 5,000,000 ticks, added to the 10-tick target.
  EXPECT_EQ(dec::picture_deadline_100ns(ticks(10), Rational{1, 1}), 5000010);
  // Adding half a frame to the largest time saturates at the int64 maximum instead of wrapping.
  EXPECT_EQ(dec::picture_deadline_100ns(RationalTime{std::numeric_limits<std::int64_t>::max(), Rational{1, 1}}, k30fps),
            std::numeric_limits<std::int64_t>::max());
}

TEST(CostEstimates, MoveThirtyPercentTowardTheMeasurement) {
  // The new estimate is old + 0.3 × (measured − old), here 300 + 0.3 × (100 − 300) = 240.
  EXPECT_DOUBLE_EQ(dec::updated_cost_ms(300.0, 100.0), 240.0);
  // A measurement of 5 below an estimate of 10 moves it to 10 + 0.3 × (5 − 10) = 8.5.
  EXPECT_DOUBLE_EQ(dec::updated_cost_ms(10.0, 20.0 / 4), 8.5);
}
