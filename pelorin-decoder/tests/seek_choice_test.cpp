// The forward-or-seek choice, the acceptance of a frame for a requested time and the cost
// estimates, without a file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "video_seek.hpp"

namespace dec = pelorin::decoder;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {
constexpr Rational k100ns{10000000, 1};
constexpr Rational k30fps{30, 1};
RationalTime ticks(std::int64_t v) { return {v, k100ns}; }
std::int64_t initial_window(double fps) { return dec::seek_window_us(fps, 300.0, 10.0); }
}  // namespace

TEST(SeekWindow, InitialCostsGiveOneSecondAt30AndHalfASecondAt60) {
  EXPECT_EQ(initial_window(30.0), 1000000);
  EXPECT_EQ(initial_window(60.0), 500000);
}

TEST(SeekWindow, BoundsAndOddCosts) {
  // At least two frames, at most ten seconds.
  EXPECT_EQ(dec::seek_window_us(30.0, 1.0, 10.0), 66666);
  EXPECT_EQ(dec::seek_window_us(30.0, 1e9, 1.0), 10000000);
  // A not-a-number or negative ratio counts as 0: two frames.
  EXPECT_EQ(dec::seek_window_us(30.0, 0.0, 0.0), 66666);
  EXPECT_EQ(dec::seek_window_us(30.0, -5.0, 10.0), 66666);
  // Zero frame cost: an infinite ratio is capped at ten seconds.
  EXPECT_EQ(dec::seek_window_us(30.0, 300.0, 0.0), 10000000);
  // Slower than 0.2 fps two frames outlast ten seconds: the window covers two frames.
  EXPECT_EQ(dec::seek_window_us(0.1, 300.0, 10.0), 20000000);
  EXPECT_EQ(dec::seek_window_us(1e-300, 300.0, 10.0), std::numeric_limits<std::int64_t>::max());
}

TEST(SeekWindow, FpsFallsBackTo30ForUnusableRates) {
  EXPECT_EQ(dec::seek_fps({30000, 1001}), 30000.0 / 1001.0);
  for (Rational r : {Rational{0, 1}, Rational{30, 0}, Rational{-30, 1}, Rational{30, -1}, Rational{0, 0}})
    EXPECT_EQ(dec::seek_fps(r), 30.0) << r.num << "/" << r.den;
}

TEST(ChooseForward, Table) {
  const auto w = initial_window(30.0);
  const RationalTime last = ticks(10000000);  // 1 s
  struct Case {
    const char* name;
    std::optional<RationalTime> last;
    RationalTime target;
    Rational fps;
    bool forward;
  };
  const Case cases[] = {
      {"no position yet", std::nullopt, ticks(10000000), k30fps, false},
      {"0.9 s ahead", last, ticks(19000000), k30fps, true},
      {"1.1 s ahead", last, ticks(21000000), k30fps, false},
      {"exactly the window", last, ticks(20000000), k30fps, true},
      {"same time", last, ticks(10000000), k30fps, false},
      {"earlier", last, ticks(9999999), k30fps, false},
      {"40 ms ahead", last, ticks(10400000), k30fps, true},
      {"40 ms ahead in media ticks", RationalTime{30, k30fps}, RationalTime{1040, Rational{1000, 1}}, k30fps, true},
      {"next frame at frame rate", RationalTime{30, k30fps}, RationalTime{31, k30fps}, k30fps, true},
      {"one 100 ns tick ahead", last, ticks(10000001), k30fps, false},
      {"target rate 0/1", last, RationalTime{2, Rational{0, 1}}, k30fps, false},
      {"last rate 0/0", RationalTime{1, Rational{0, 0}}, ticks(10000000), k30fps, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dec::choose_forward(c.last, c.target, c.fps, w), c.forward) << c.name;
}

TEST(ChooseForward, WithinOneTickOfACoarseRateNeedsMoreThanHalfAFrame) {
  // Last position at 1/10 s ticks: a step of at most one tick is forward only past half a frame.
  const RationalTime last{10, Rational{10, 1}};  // 1 s
  const auto w = initial_window(30.0);
  EXPECT_FALSE(dec::choose_forward(last, ticks(10000000 + 100000), k30fps, w));  // 10 ms < 16.7 ms
  EXPECT_TRUE(dec::choose_forward(last, ticks(10000000 + 200000), k30fps, w));   // 20 ms
  // Without a valid frame rate such a step seeks.
  EXPECT_FALSE(dec::choose_forward(last, ticks(10000000 + 200000), Rational{0, 0}, w));
}

TEST(ChooseForward, HugeValuesNeverOverflow) {
  const auto w = initial_window(30.0);
  const RationalTime far{std::numeric_limits<std::int64_t>::max(), Rational{1, std::numeric_limits<std::int32_t>::max()}};
  EXPECT_FALSE(dec::choose_forward(ticks(0), far, k30fps, w));
  const RationalTime low{std::numeric_limits<std::int64_t>::min(), k100ns};
  EXPECT_FALSE(dec::choose_forward(low, far, k30fps, w));
  EXPECT_FALSE(dec::choose_forward(far, low, k30fps, std::numeric_limits<std::int64_t>::max()));
}

TEST(AcceptFrame, Table) {
  constexpr auto kExact = dec::StampSlack::OneTick;
  // Millisecond stamps: frame 46 of a 30 fps stream is stamped 1.533 s, before 46/30 s.
  constexpr auto kRounded = dec::StampSlack::HalfFrame;
  struct Case {
    const char* name;
    RationalTime frame;
    RationalTime target;
    Rational fps;
    bool accepted;
    dec::StampSlack slack;
  };
  const Case cases[] = {
      {"at the target", ticks(5000000), ticks(5000000), k30fps, true, kExact},
      {"after the target", ticks(5333333), ticks(5000000), k30fps, true, kExact},
      {"one tick before", ticks(4999999), ticks(5000000), k30fps, true, kExact},
      {"two ticks before", ticks(4999998), ticks(5000000), k30fps, false, kExact},
      {"target in frames, rounded frame time", ticks(3333333), RationalTime{1, Rational{3, 1}}, k30fps, true, kExact},
      {"target rate 0/0 read as 1/1", ticks(20000000), RationalTime{2, Rational{0, 0}}, k30fps, true, kExact},
      {"target rate 0/0, before", ticks(19999999), RationalTime{2, Rational{0, 0}}, k30fps, false, kExact},
      {"one tick before, invalid frame rate", ticks(4999999), ticks(5000000), Rational{0, 0}, true, kExact},
      {"a third of a millisecond before", ticks(15330000), RationalTime{46, k30fps}, k30fps, true, kRounded},
      {"after the target, rounded stamps", ticks(15670000), RationalTime{46, k30fps}, k30fps, true, kRounded},
      {"just under half a frame before", ticks(10000000), ticks(10166666), k30fps, true, kRounded},
      {"exactly half a frame before", ticks(10000000), RationalTime{61, Rational{60, 1}}, k30fps, false, kRounded},
      {"a whole frame before", ticks(15000000), RationalTime{46, k30fps}, k30fps, false, kRounded},
      {"29.97 fps, rounded down", ticks(330000), RationalTime{1, Rational{30000, 1001}}, Rational{30000, 1001},
       true, kRounded},
      {"no valid frame rate: one tick", ticks(15330000), RationalTime{46, k30fps}, Rational{0, 1}, false, kRounded},
      {"no valid frame rate, one tick before", ticks(4999999), ticks(5000000), Rational{0, 1}, true, kRounded},
      {"a third of a millisecond before, exact stamps", ticks(15330000), RationalTime{46, k30fps}, k30fps, false,
       kExact},
  };
  for (const auto& c : cases) EXPECT_EQ(dec::accept_frame(c.frame, c.target, c.fps, c.slack), c.accepted) << c.name;
}

TEST(AcceptFrame, OneCoarseTickBeforeNeedsToBeWithinHalfAFrame) {
  // Frames stamped in 1/10 s: a frame 0.1 s before the target is one tick before it, but more
  // than half a frame at 30 fps.
  EXPECT_FALSE(dec::accept_frame(RationalTime{9, Rational{10, 1}}, ticks(10000000), k30fps));
  // At 4 fps half a frame is 0.125 s.
  EXPECT_TRUE(dec::accept_frame(RationalTime{9, Rational{10, 1}}, ticks(10000000), Rational{4, 1}));
}

TEST(ChooseForward, RoundedStampsDecodeForwardOnlyPastTheFrameThatAnswersTheTarget) {
  const auto w = initial_window(30.0);
  const RationalTime last = ticks(15330000);  // frame 46 at 30 fps, stamped in milliseconds
  const auto forward = [&](RationalTime target) {
    return dec::choose_forward(last, target, k30fps, w, dec::StampSlack::HalfFrame);
  };
  EXPECT_FALSE(forward(RationalTime{46, k30fps}));  // the delivered frame again: seek
  EXPECT_TRUE(forward(RationalTime{47, k30fps}));
  EXPECT_TRUE(forward(RationalTime{48, k30fps}));
  EXPECT_FALSE(forward(RationalTime{45, k30fps}));
  EXPECT_FALSE(forward(RationalTime{46 + 31, k30fps}));  // beyond the window
  // With exact stamps a third of a millisecond is more than one tick: forward, to frame 47.
  EXPECT_TRUE(dec::choose_forward(last, RationalTime{46, k30fps}, k30fps, w));
}

TEST(CostEstimates, MoveThirtyPercentTowardTheMeasurement) {
  EXPECT_DOUBLE_EQ(dec::updated_cost_ms(300.0, 100.0), 240.0);
  EXPECT_DOUBLE_EQ(dec::updated_cost_ms(10.0, 20.0 / 4), 8.5);
}
