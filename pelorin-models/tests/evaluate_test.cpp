/*
 * Tests how a clip is evaluated at a timeline tick: mapping it to a source tick under speed,
 * reversal, rate conversion and speed curves, then the same mapping for malformed values a project
 * file may carry. It also tests the area-under-curve progress of a speed curve, audio gain from
 * fades and volume, sampling of an animated transform, and the rules that decide which speed
 * applies. Most tests are tables whose case names are streamed on failure.
 */
#include "pelorin/models/evaluate.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "speed_curve.hpp"

namespace pelorin::models {
namespace {

// Extremes used to force overflow in the start, duration and speed arithmetic.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr Rational k30{30, 1};
constexpr Rational k25{25, 1};

// A media clip of media 1 whose timeline range uses timeline_rate and whose source range uses
// source_rate; both default to 30/1.
Clip media_clip(std::int64_t start, std::int64_t duration, std::int64_t src_start, std::int64_t src_duration,
                Rational timeline_rate = k30, Rational source_rate = k30) {
  Clip c;
  c.id = ClipId{1};
  c.content = ClipSource{ClipSource::Media{MediaId{1}, {{src_start, source_rate}, {src_duration, source_rate}}}};
  c.timeline = {{start, timeline_rate}, {duration, timeline_rate}};
  return c;
}

ScalarParam curve(std::initializer_list<Keyframe<float>> kf) { return ScalarParam::keyframed(kf); }

// The source tick as a number, -1 for none; rate failures are tested apart.
std::int64_t tick_at(const Clip& clip, std::int64_t t) {
  // The time is given in the clip's own timeline rate, so no rate error should arise here.
  auto r = source_tick_at(clip, RationalTime{t, clip.timeline.start.rate});
  EXPECT_TRUE(r.has_value());
  // A rate error and "no source tick" both become -1.
  if (!r || !*r) return -1;
  return (*r)->value;
}

struct TickCase {
  const char* name;
  Clip clip;
  std::int64_t t;
  std::int64_t expected;  // -1: none
};

// Takes the clip by value, so each derived clip leaves its base unchanged.
Clip with(Clip c, void (*edit)(Clip&)) {
  edit(c);
  return c;
}

TEST(SourceTickAt, Table) {
  const Clip plain = media_clip(100, 60, 0, 60);
  const Clip reversed = with(plain, [](Clip& c) { c.reversed = true; });
  const Clip twice = with(media_clip(100, 60, 0, 120), [](Clip& c) { c.speed = {2, 1}; });
  const Clip half = with(media_clip(100, 120, 0, 60), [](Clip& c) { c.speed = {1, 2}; });
  const Clip pal = media_clip(0, 60, 0, 50, k30, k25);
  const Clip offset = media_clip(10, 20, 1000, 20);
  const Clip ramp = with(media_clip(0, 100, 0, 100),
                         [](Clip& c) { c.speed_curve = curve({{0, 1.0f, {}}, {1000, 3.0f, {}}}); });
  const Clip ramp_reversed = with(ramp, [](Clip& c) { c.reversed = true; });
  const Clip double_curve = with(media_clip(0, 100, 0, 200), [](Clip& c) {
    c.speed_curve = ScalarParam::constant(2.0f);
    c.speed = {2, 1};  // not applied under a curve
  });

  // Worked examples: twice at 130 is local 30 times 2, giving 60; half at 101 is 0.5, truncated to
  // 0; pal at local 1 is 1/30 s, or 0.83 ticks at 25/1, rounded to 1; at local 3 it is 2.5,
  // rounded away to 3; offset at 15 is local 5 plus 1000. For ramp at 50, progress 0.75 of a total
  // 2.0 is 0.375 of 100 source ticks, 37.5, read as 38; reversed it reads 61, which is 99 - 38.
  const TickCase cases[] = {
      {"first tick", plain, 100, 0},
      {"last tick", plain, 159, 59},
      {"end is outside", plain, 160, -1},
      {"before the clip", plain, 99, -1},
      {"reversed first tick", reversed, 100, 59},
      {"reversed last tick", reversed, 159, 0},
      {"speed 2/1", twice, 130, 60},
      {"speed 1/2 truncates", half, 101, 0},
      {"speed 1/2", half, 103, 1},
      {"speed past the source end holds the last tick", half, 219, 59},
      {"25/1 source, local 1 rounds up", pal, 1, 1},
      {"25/1 source, local 3 rounds half away", pal, 3, 3},
      {"25/1 source, local 59", pal, 59, 49},
      {"source offset", offset, 15, 1005},
      {"speed curve at the start", ramp, 0, 0},
      {"speed curve midway", ramp, 50, 38},
      {"speed curve at the last tick", ramp, 99, 99},
      {"speed curve reversed midway", ramp_reversed, 50, 61},
      {"constant curve spreads the source, ignoring speed", double_curve, 50, 100},
  };
  for (const TickCase& c : cases) EXPECT_EQ(tick_at(c.clip, c.t), c.expected) << c.name;
}

TEST(SourceTickAt, GeneratedClipAndRate) {
  Clip text = media_clip(0, 30, 0, 30);
  // Generated content has no source, so the outer result succeeds but holds nothing.
  text.content = ClipSource{ClipSource::Generated{Generator{Generator::Text{"hi", {}}}}};
  auto none = source_tick_at(text, RationalTime{5, k30});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The result keeps the source rate, here 24000/1001, and starts at the source start.
  auto found = source_tick_at(media_clip(0, 30, 7, 30, k30, {24000, 1001}), RationalTime{0, k30});
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (RationalTime{7, {24000, 1001}}));

  auto mismatch = source_tick_at(media_clip(0, 30, 0, 30), RationalTime{5, k25});
  ASSERT_FALSE(mismatch.has_value());
  // The error names the rate of the passed time as expected and the clip's timeline rate as got.
  EXPECT_EQ(mismatch.error().message(),
            "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }");
}

// Clips from project files carry whatever the file says.
TEST(SourceTickAt, UncheckedClipsFromFiles) {
  // Builds a 100-tick clip with a given speed and no curve.
  const auto speed = [](Rational s) {
    Clip c = media_clip(0, 100, 0, 100);
    c.speed = s;
    return c;
  };
  // An empty curve counts as no curve, so speed 2/1 applies: local 10 gives 20.
  const Clip empty_curve = with(speed({2, 1}), [](Clip& c) { c.speed_curve = ScalarParam::keyframed({}); });
  const Clip zero_curve = with(media_clip(0, 100, 0, 100), [](Clip& c) {
    c.speed_curve = curve({{0, 0.0f, {}}, {1000, 0.0f, {}}});  // no area: spread linearly
  });
  const Clip nan_curve =
      with(media_clip(0, 100, 0, 100), [](Clip& c) { c.speed_curve = ScalarParam::constant(NAN); });
  const Clip unsorted_curve = with(media_clip(0, 100, 0, 100), [](Clip& c) {
    c.speed_curve = curve({{1000, 1.0f, {}}, {0, 1.0f, {}}, {500, 1.0f, {}}});
  });
  // Start plus length overflows int64, yet tick kMax - 1 is still local 9.
  const Clip end_overflows = media_clip(kMax - 10, 100, 0, 1000);
  // The source end overflows; the last local tick reads kMax.
  const Clip source_end_overflows = media_clip(0, 100, kMax - 5, 100);
  const Clip source_end_overflows_reversed = with(source_end_overflows, [](Clip& c) { c.reversed = true; });
  const Clip far_negative_start = media_clip(kMin, 100, 0, 1000);
  // Local tick times INT32_MAX overflows; the result holds the clip's last source tick.
  const Clip fastest = with(media_clip(0, kMax, 0, kMax), [](Clip& c) { c.speed = {INT32_MAX, 1}; });
  const Clip fastest_reversed = with(fastest, [](Clip& c) { c.reversed = true; });
  // A zero-numerator timeline rate and a zero-denominator source rate are evaluated without an
  // error, giving the source start (0 and 5).
  const Clip invalid_timeline_rate = media_clip(0, 100, 0, 100, {0, 1}, k25);
  const Clip invalid_source_rate = media_clip(0, 100, 5, 100, k30, {25, 0});
  // An empty or negative source length shows its start tick, 40.
  const Clip empty_source = media_clip(0, 100, 40, 0);
  const Clip negative_source = media_clip(0, 100, 40, -7);
  // A negative clip length covers no tick, so even tick 0 shows nothing.
  const Clip negative_duration = media_clip(0, -5, 0, 100);

  const TickCase cases[] = {
      {"zero denominator plays at 1/1", speed({2, 0}), 10, 10},
      {"negative denominator plays at 1/1", speed({2, -3}), 10, 10},
      {"zero numerator plays at 1/1", speed({0, 1}), 10, 10},
      {"negative numerator plays at 1/1", speed({-2, 1}), 10, 10},
      {"empty curve is no curve", empty_curve, 10, 20},
      {"curve without area", zero_curve, 50, 50},
      {"not-a-number curve", nan_curve, 50, 50},
      {"unsorted curve is read as it stands", unsorted_curve, 50, 33},
      {"clip end past the range", end_overflows, kMax - 1, 9},
      {"source end past the range", source_end_overflows, 99, kMax},
      {"source end past the range, reversed", source_end_overflows_reversed, 0, kMax},
      {"far negative start", far_negative_start, kMin + 99, 99},
      {"product past the range holds the last tick", fastest, kMax - 1, kMax - 1},
      {"product past the range, reversed", fastest_reversed, kMax - 1, 0},
      {"invalid timeline rate", invalid_timeline_rate, 50, 0},
      {"invalid source rate", invalid_source_rate, 50, 5},
      {"empty source shows its start", empty_source, 50, 40},
      {"negative source length shows its start", negative_source, 50, 40},
      {"negative clip length shows nothing", negative_duration, 0, -1},
  };
  for (const TickCase& c : cases) EXPECT_EQ(tick_at(c.clip, c.t), c.expected) << c.name;
}

TEST(SpeedCurveProgress, Table) {
  const ScalarParam ramp = curve({{0, 1.0f, {}}, {1000, 3.0f, {}}});
  const ScalarParam late = curve({{500, 2.0f, {}}, {1000, 4.0f, {}}});
  const ScalarParam eased = curve({{0, 0.0f, Easing::ease_in()}, {1000, 1.0f, {}}});
  // Two keys at tick 0: the later one's 5 is the value used from there on, giving area 5 over [0,
  // 1].
  const ScalarParam stacked = curve({{0, 1.0f, {}}, {0, 5.0f, {}}, {1000, 5.0f, {}}});
  // A lone key holds its value everywhere: 0.8 × 2 = 1.6.
  const ScalarParam single = curve({{300, 2.0f, {}}});
  const struct {
    const char* name;
    ScalarParam curve;
    double x;
    double expected;
  } cases[] = {
      {"constant 2 at 0.25", ScalarParam::constant(2.0f), 0.25, 0.5},
      {"constant 1 at 1", ScalarParam::constant(1.0f), 1.0, 1.0},
      {"ramp at 1", ramp, 1.0, 2.0},
      {"ramp at 0.5", ramp, 0.5, 0.75},
      {"ramp at 0", ramp, 0.0, 0.0},
      {"x below 0 is clamped", ramp, -3.0, 0.0},
      {"x above 1 is clamped", ramp, 7.0, 2.0},
      {"not-a-number x", ramp, NAN, 0.0},
      {"first value holds before the first keyframe", late, 0.25, 0.5},
      {"late ramp at 1", late, 1.0, 2.5},
      {"ease_in segment", eased, 1.0, 1.0 / 3.0},
      {"equal positions add nothing", stacked, 1.0, 5.0},
      {"single keyframe holds everywhere", single, 0.8, 1.6},
      {"empty list is constant 1", ScalarParam::keyframed({}), 0.4, 0.4},
  };
  // Compared within 1e-6, since the areas are computed in floating point.
  for (const auto& c : cases) EXPECT_NEAR(speed_curve_progress(c.curve, c.x), c.expected, 1e-6) << c.name;
}

TEST(ClipGainAt, FadesAndVolume) {
  const ScalarParam one = ScalarParam::constant(1.0f);
  const ScalarParam two = ScalarParam::constant(2.0f);
  const ScalarParam swell = curve({{0, 0.0f, {}}, {100, 2.0f, {}}});
  const struct {
    const char* name;
    std::int64_t local, length;
    const ScalarParam* volume;
    std::int64_t fade_in, fade_out;
    // The gain multiplies volume by a linear fade-in ramp and a fade-out ramp: local 5 with length
    // 10 and both fades 10 gives 0.5 × 0.5 = 0.25; local 95 on swell gives volume 1.9 × fade-out
    // 0.5 = 0.95.
    float expected;
  } cases[] = {
      {"no fades", 50, 100, &one, 0, 0, 1.0f},
      {"fade in halfway", 5, 100, &one, 10, 0, 0.5f},
      {"fade in done", 10, 100, &one, 10, 0, 1.0f},
      {"fade in at the start", 0, 100, &one, 10, 0, 0.0f},
      {"before the clip", -5, 100, &one, 10, 0, 0.0f},
      {"fade out halfway", 95, 100, &one, 0, 10, 0.5f},
      {"fade out at the end", 100, 100, &one, 0, 10, 0.0f},
      {"past the end", 150, 100, &one, 0, 10, 0.0f},
      {"fade out not yet", 90, 100, &one, 0, 10, 1.0f},
      {"overlapping fades both apply", 5, 10, &one, 10, 10, 0.25f},
      {"negative fades are ignored", 5, 100, &one, -10, -10, 1.0f},
      {"volume scales the ramp", 1, 100, &two, 4, 0, 0.5f},
      {"keyframed volume", 50, 100, &swell, 0, 0, 1.0f},
      {"keyframed volume with fade out", 95, 100, &swell, 0, 10, 0.95f},
      {"extreme positions saturate", kMax, kMin, &one, 0, 10, 0.0f},
      {"extreme lengths saturate", kMin, kMax, &one, 10, 10, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(clip_gain_at(c.local, c.length, *c.volume, c.fade_in, c.fade_out), c.expected) << c.name;
  }
  // An empty keyframed volume reads as 1.
  EXPECT_EQ(clip_gain_at(3, 10, ScalarParam::keyframed({}), 0, 0), 1.0f);
}

TEST(TransformAt, SamplesEveryProperty) {
  const AnimatedTransform defaults;
  // Default properties read the same at any time, including both int64 extremes.
  for (std::int64_t t : {kMin, std::int64_t{-1}, std::int64_t{0}, std::int64_t{12345}, kMax}) {
    EXPECT_EQ(transform_at(defaults, t), TransformValue{}) << t;
  }
  // Defaults in order: position (0, 0), anchor point (0.5, 0.5), scale 1, rotation 0, opacity 1.
  const TransformValue expected_default{{0.0f, 0.0f}, {0.5f, 0.5f}, 1.0f, 0.0f, 1.0f};
  EXPECT_EQ(TransformValue{}, expected_default);

  AnimatedTransform moving;
  moving.position = Vec2Param::keyframed({{0, {0, 0}, {}}, {10, {100, 50}, {}}});
  moving.anchor_point = Vec2Param::constant({0, 1});
  moving.scale = ScalarParam::keyframed({{0, 1.0f, Easing::ease_in()}, {10, 3.0f, {}}});
  moving.rotation = ScalarParam::constant(90.0f);
  moving.opacity = ScalarParam::keyframed({{4, 0.0f, {}}, {6, 1.0f, {}}});
  // At tick 5 position is halfway to (100, 50); eased scale reads 1.5, a quarter of the way from 1
  // to 3; opacity is halfway between its keys at ticks 4 and 6.
  const TransformValue at5 = transform_at(moving, 5);
  EXPECT_EQ(at5.position, (Vec2{50, 25}));
  EXPECT_EQ(at5.anchor_point, (Vec2{0, 1}));
  EXPECT_FLOAT_EQ(at5.scale, 1.5f);
  EXPECT_EQ(at5.rotation, 90.0f);
  EXPECT_FLOAT_EQ(at5.opacity, 0.5f);
  // Past the last key, the last value holds.
  EXPECT_EQ(transform_at(moving, 20).position, (Vec2{100, 50}));

  AnimatedTransform empty;
  empty.position = Vec2Param::keyframed({});
  empty.anchor_point = Vec2Param::keyframed({});
  empty.scale = ScalarParam::keyframed({});
  empty.rotation = ScalarParam::keyframed({});
  empty.opacity = ScalarParam::keyframed({});
  // Empty keyframe lists read as the defaults.
  EXPECT_EQ(transform_at(empty, 3), TransformValue{});
}

TEST(EffectiveSpeed, OnlyPositivePartsCount) {
  // The speed is kept as given only when both numerator and denominator are positive; otherwise
  // 1/1 is used.
  EXPECT_EQ(effective_speed({3, 2}), (Rational{3, 2}));
  EXPECT_EQ(effective_speed({1, 1000}), (Rational{1, 1000}));
  for (Rational bad : {Rational{0, 1}, Rational{1, 0}, Rational{-1, 1}, Rational{1, -1}, Rational{INT32_MIN, 1}}) {
    EXPECT_EQ(effective_speed(bad), (Rational{1, 1}));
  }
  // A constant 1 or an empty list counts as no curve, while a single key counts as one even at
  // value 1.
  EXPECT_FALSE(has_speed_curve(ScalarParam::constant(1.0f)));
  EXPECT_FALSE(has_speed_curve(ScalarParam::keyframed({})));
  EXPECT_TRUE(has_speed_curve(ScalarParam::constant(0.5f)));
  EXPECT_TRUE(has_speed_curve(curve({{0, 1.0f, {}}})));
}

}  // namespace
}  // namespace pelorin::models
