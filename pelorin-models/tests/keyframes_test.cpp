/*
 * Tests sampling and editing of keyframed parameters for floats, Vec2 and Color. Sampling holds
 * the end values outside the keyframe span and eases between neighbours using the earlier
 * keyframe's easing. It must stay finite and in bounds for empty, unsorted, duplicate or extreme
 * lists such as a loaded file may hold. Editing covers inserting and replacing keyframes by tick,
 * removing them, which falls back to a constant, and resetting to a constant. check_keyframes
 * reports the first problem found in a fixed order.
 */
#include "pelorin/models/keyframes.hpp"

#include "easing_curves.hpp"
#include "pelorin/models/easing.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pelorin::models {
namespace {

// Two-keyframe ramp from 0 at tick 0 to 100 at tick 10; the easings on each end are chosen by the
// caller.
Param<float> ramp(Easing first = Easing::linear(), Easing second = Easing::linear()) {
  return Param<float>::keyframed({{0, 0.0f, first}, {10, 100.0f, second}});
}

TEST(SampleScalar, LinearRampHoldsOutsideTheKeyframeSpan) {
  const auto p = ramp();
  const std::vector<std::pair<double, float>> cases = {
      {-5.0, 0.0f}, {0.0, 0.0f}, {2.5, 25.0f}, {5.0, 50.0f}, {10.0, 100.0f}, {25.0, 100.0f},
  };
  // -1 is the fallback, which must never appear because the ramp has keyframes.
  for (const auto& [t, v] : cases) EXPECT_EQ(sample_scalar_param(p, t, -1.0f), v) << t;
}

TEST(SampleScalar, EasingOfTheEarlierKeyframeGovernsTheSegment) {
  // Tick 5 is progress 0.5. The expected 25 means ease_in maps 0.5 to 0.25, ease_out maps it to
  // 0.75, and ease_in_out maps it to 0.5.
  EXPECT_EQ(sample_scalar_param(ramp(Easing::ease_in()), 5.0, 0.0f), 25.0f);
  EXPECT_EQ(sample_scalar_param(ramp(Easing::ease_out()), 5.0, 0.0f), 75.0f);
  EXPECT_EQ(sample_scalar_param(ramp(Easing::ease_in_out()), 5.0, 0.0f), 50.0f);
  // The second keyframe's ease_in is ignored, because nothing follows it.
  EXPECT_EQ(sample_scalar_param(ramp(Easing::linear(), Easing::ease_in()), 5.0, 0.0f), 50.0f);
}

TEST(SampleScalar, InnerKeyframeGivesItsOwnValue) {
  const auto p = Param<float>::keyframed(
      {{0, 0.0f, Easing::ease_in()}, {10, 7.0f, Easing::bezier(0.3f, 2.0f, 0.6f, -1.0f)},
       {30, 1.0f, {}}});
  EXPECT_EQ(sample_scalar_param(p, 10.0, 0.0f), 7.0f);
  // Tick 20 is halfway through the 10..30 segment. The expected value is 7 plus (1 - 7) times the
  // second keyframe's bezier eased at 0.5.
  EXPECT_EQ(sample_scalar_param(p, 20.0, 0.0f),
            (1.0f - 7.0f) * bezier_ease(0.5f, 0.3f, 2.0f, 0.6f, -1.0f) + 7.0f);
}

TEST(SampleScalar, ConstantAndSingleKeyframe) {
  EXPECT_EQ(sample_scalar_param(Param<float>::constant(3.0f), 1e9, 0.0f), 3.0f);
  const auto one = Param<float>::keyframed({{4, 9.0f, {}}});
  // A lone keyframe gives its value at every time, including times before its own tick.
  for (const double t : {-1e18, 0.0, 4.0, 4.5, 1e18}) {
    EXPECT_EQ(sample_scalar_param(one, t, 0.0f), 9.0f) << t;
  }
}

TEST(SampleScalar, EmptyListFromAFileGivesTheFallback) {
  // A keyframed parameter with no keyframes gives the caller's fallback instead of failing.
  const auto empty = Param<float>::keyframed({});
  EXPECT_EQ(sample_scalar_param(empty, 0.0, 1.0f), 1.0f);
  EXPECT_EQ(sample_vec2_param(Param<Vec2>::keyframed({}), 3.0, Vec2{0.5f, 0.5f}),
            (Vec2{0.5f, 0.5f}));
  EXPECT_EQ(sample_color_param(Param<Color>::keyframed({}), 3.0, Color{1, 2, 3, 4}),
            (Color{1, 2, 3, 4}));
}

TEST(SampleScalar, UnsortedListFromAFileStaysInBounds) {
  const auto p = Param<float>::keyframed(
      {{0, 0.0f, {}}, {50, 50.0f, {}}, {20, 20.0f, {}}, {10, 10.0f, {}}, {100, 100.0f, {}}});
  for (int t = -10; t <= 110; ++t) {
    const float v = sample_scalar_param(p, t, 0.0f);
    // Whatever segment an unsorted list picks, the result must stay within the smallest and
    // largest keyframe values.
    EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << t << " gave " << v;
  }
  // Duplicate ticks, and a last keyframe before the first.
  const auto dup = Param<float>::keyframed({{5, 1.0f, {}}, {5, 2.0f, {}}, {5, 3.0f, {}}});
  EXPECT_FALSE(std::isnan(sample_scalar_param(dup, 5.0, 0.0f)));
  const auto backwards = Param<float>::keyframed({{10, 1.0f, {}}, {0, 2.0f, {}}});
  // For a list that runs backwards in ticks, tick 5 yields 1.0, the first listed keyframe's value,
  // not a blend of the two.
  EXPECT_EQ(sample_scalar_param(backwards, 5.0, 0.0f), 1.0f);
}

TEST(SampleScalar, ExtremeTicksAndNotANumberTime) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  const auto p = Param<float>::keyframed({{lo, 0.0f, {}}, {hi, 1.0f, {}}});
  // The tick span from the minimum to the maximum int64 does not fit in int64. Tick 0 still has to
  // come out halfway, at 0.5.
  EXPECT_NEAR(sample_scalar_param(p, 0.0, -1.0f), 0.5f, 1e-6f);
  // A NaN time yields the first keyframe's value, 0, not the fallback -1 and not NaN.
  EXPECT_EQ(sample_scalar_param(ramp(), NAN, -1.0f), 0.0f);
}

TEST(SampleScalar, CheckedBezierWithHugeYNeverGivesNaN) {
  const Easing e = Easing::bezier(0.25f, FLT_MAX, 0.75f, -FLT_MAX);
  // The y control points may be any finite value, so this extreme bezier passes the check.
  ASSERT_TRUE(check_bezier(e).has_value());
  const auto flat = Param<float>::keyframed({{0, 5.0f, e}, {10, 5.0f, {}}});
  const auto vec = Param<Vec2>::keyframed({{0, {1.0f, 2.0f}, e}, {10, {1.0f, 3.0f}, {}}});
  const auto col = Param<Color>::keyframed({{0, {0, 0, 0, 255}, e}, {10, {255, 0, 0, 255}, {}}});
  for (int i = 1; i < 10; ++i) {
    const double t = i;
    // With equal end values the result stays exactly 5, however large the eased progress gets.
    EXPECT_EQ(sample_scalar_param(flat, t, 0.0f), 5.0f) << t;
    const Vec2 v = sample_vec2_param(vec, t, {});
    EXPECT_EQ(v.x, 1.0f) << t;
    EXPECT_FALSE(std::isnan(v.y)) << t;
    EXPECT_EQ(sample_color_param(col, t, {}).a, 255) << t;
  }
}

TEST(SampleScalar, FiniteValuesFarApartNeverOverflow) {
  // Positions and rotations are only required to be finite, so a ramp may span the whole
  // f32 range; its difference overflows in f32.
  const auto p = Param<float>::keyframed(
      {{0, -FLT_MAX, {}}, {10, FLT_MAX, {}}, {20, 1.0f, {}}});
  EXPECT_EQ(sample_scalar_param(p, 0.0, 0.0f), -FLT_MAX);
  // Halfway from -FLT_MAX to FLT_MAX gives 0, even though their difference overflows f32.
  EXPECT_EQ(sample_scalar_param(p, 5.0, 0.0f), 0.0f);
  EXPECT_EQ(sample_scalar_param(p, 10.0, 0.0f), FLT_MAX);
  // The 1.0 end is far too small to change FLT_MAX*0.5 in f32.
  EXPECT_EQ(sample_scalar_param(p, 15.0, 0.0f), FLT_MAX * 0.5f);  // the f32 steps themselves
  for (int i = 0; i <= 20; ++i) {
    EXPECT_TRUE(std::isfinite(sample_scalar_param(p, i + 0.25, 0.0f))) << i;
  }
  const auto v = Param<Vec2>::keyframed(
      {{0, {-FLT_MAX, 1.0f}, Easing::ease_in()}, {4, {FLT_MAX, 3.0f}, {}}});
  const Vec2 mid = sample_vec2_param(v, 2.0, {});
  // ease_in at progress 0.5 gives 0.25. So x = -FLT_MAX + 0.25 * 2 * FLT_MAX = -FLT_MAX*0.5, and y
  // = 1 + 0.25 * 2 = 1.5.
  EXPECT_EQ(mid.x, -FLT_MAX * 0.5f);
  EXPECT_EQ(mid.y, 1.5f);
  // An overshooting easing over a wide span saturates instead of reaching infinity.
  const auto over = Param<float>::keyframed(
      {{0, -1e38f, Easing::bezier(0.25f, 3.0f, 0.75f, 3.0f)}, {10, 1e38f, {}}});
  for (int i = 1; i < 10; ++i) {
    EXPECT_TRUE(std::isfinite(sample_scalar_param(over, i, 0.0f))) << i;
  }
}

TEST(SampleVec2, InterpolatesEachComponent) {
  const auto p = Param<Vec2>::keyframed({{0, {0.0f, 10.0f}, {}}, {4, {8.0f, 2.0f}, {}}});
  // Tick 1 of 4 is progress 0.25, so x = 0 + 0.25 * 8 = 2 and y = 10 - 0.25 * 8 = 8.
  EXPECT_EQ(sample_vec2_param(p, 1.0, {}), (Vec2{2.0f, 8.0f}));
  EXPECT_EQ(sample_vec2_param(p, -1.0, {}), (Vec2{0.0f, 10.0f}));
}

TEST(LerpRgba, RoundsHalfUpAndClamps) {
  const Color black{0, 0, 0, 0};
  const Color white{255, 255, 255, 255};
  // 0.5 * 255 = 127.5, which rounds half up to 128.
  EXPECT_EQ(lerp_rgba(black, white, 0.5f), (Color{128, 128, 128, 128}));
  EXPECT_EQ(lerp_rgba(black, white, 1.2f), white);
  EXPECT_EQ(lerp_rgba(black, white, -0.3f), black);
  // Going the other way, 255 - 127.5 is also 127.5 and also rounds to 128.
  EXPECT_EQ(lerp_rgba(white, black, 0.5f), (Color{128, 128, 128, 128}));
  // Per channel: 12.5 rounds to 13, 25 stays 25, 37.5 rounds to 38, and 50 stays 50.
  EXPECT_EQ(lerp_rgba({10, 20, 30, 40}, {20, 40, 60, 80}, 0.25f), (Color{13, 25, 38, 50}));
  // A huge progress clamps to white. A NaN progress behaves like 0 and gives black.
  EXPECT_EQ(lerp_rgba(black, white, FLT_MAX), white);
  EXPECT_EQ(lerp_rgba(black, white, NAN), black);
}

TEST(SampleColor, UsesLerpRgbaWithTheEasedProgress) {
  const auto p = Param<Color>::keyframed(
      {{0, {0, 0, 0, 255}, Easing::ease_in()}, {10, {200, 100, 50, 255}, {}}});
  // ease_in at tick 5 gives progress 0.25, and the colour blend is lerp_rgba at that progress.
  EXPECT_EQ(sample_color_param(p, 5.0, {}), lerp_rgba({0, 0, 0, 255}, {200, 100, 50, 255}, 0.25f));
}

using Keys = std::vector<Keyframe<float>>;

TEST(SetKeyframe, InsertReplaceAndOrder) {
  auto p = Param<float>::constant(7.0f);
  set_keyframe(p, 12, 1.0f, Easing::linear());
  // Setting a keyframe on a constant turns it into a keyframed list. Easing::linear() compares
  // equal to a default easing.
  EXPECT_EQ(*p.keyframes(), (Keys{{12, 1.0f, {}}}));

  set_keyframe(p, 12, 2.0f, Easing::ease_out());
  // The same tick replaces both the value and the easing rather than adding a second keyframe.
  EXPECT_EQ(*p.keyframes(), (Keys{{12, 2.0f, Easing::ease_out()}}));

  set_keyframe(p, 5, 3.0f, Easing::linear());
  set_keyframe(p, 30, 4.0f, Easing::ease_in());
  set_keyframe(p, 20, 5.0f, Easing::linear());
  set_keyframe(p, -3, 6.0f, Easing::linear());
  // Inserts at new ticks, including negative ones, land in tick order, so the list passes
  // check_keyframes.
  EXPECT_EQ(*p.keyframes(), (Keys{{-3, 6.0f, {}},
                                  {5, 3.0f, {}},
                                  {12, 2.0f, Easing::ease_out()},
                                  {20, 5.0f, {}},
                                  {30, 4.0f, Easing::ease_in()}}));
  EXPECT_TRUE(check_keyframes(p).has_value());
}

TEST(SetKeyframe, EmptyAndUnsortedListsFromAFile) {
  auto empty = Param<float>::keyframed({});
  set_keyframe(empty, 4, 1.0f, {});
  // An empty keyframed list accepts its first keyframe.
  EXPECT_EQ(*empty.keyframes(), (Keys{{4, 1.0f, {}}}));

  // The equal tick hides from a binary search of this list; it is still replaced, not doubled.
  auto unsorted = Param<float>::keyframed({{50, 0.0f, {}}, {10, 1.0f, {}}, {30, 2.0f, {}}});
  set_keyframe(unsorted, 10, 9.0f, Easing::ease_in());
  // The match is replaced in place, and the rest of the unsorted list is left in its order.
  EXPECT_EQ(*unsorted.keyframes(),
            (Keys{{50, 0.0f, {}}, {10, 9.0f, Easing::ease_in()}, {30, 2.0f, {}}}));
}

TEST(SetKeyframe, Vec2AndColorParams) {
  auto v = Param<Vec2>::constant({});
  set_keyframe(v, 3, Vec2{1.0f, 2.0f}, {});
  set_keyframe(v, 1, Vec2{3.0f, 4.0f}, {});
  ASSERT_EQ(v.keyframes()->size(), 2u);
  // Vec2 keyframes are also inserted in tick order, so tick 1 ends up ahead of tick 3.
  EXPECT_EQ((*v.keyframes())[0].t, 1);

  auto c = Param<Color>::constant({});
  set_keyframe(c, 0, Color{1, 2, 3, 4}, {});
  set_keyframe(c, 0, Color{5, 6, 7, 8}, {});
  EXPECT_EQ(*c.keyframes(), (std::vector<Keyframe<Color>>{{0, {5, 6, 7, 8}, {}}}));
}

TEST(RemoveKeyframe, MissingTickChangesNothingAndLastOneLeavesAConstant) {
  auto p = Param<float>::keyframed({{0, 1.0f, {}}, {10, 2.0f, {}}});
  const auto before = p;
  // Removing at a tick that has no keyframe returns false and leaves the parameter unchanged.
  EXPECT_FALSE(remove_keyframe_at(p, 5));
  EXPECT_EQ(p, before);

  EXPECT_TRUE(remove_keyframe_at(p, 0));
  EXPECT_EQ(*p.keyframes(), (Keys{{10, 2.0f, {}}}));
  EXPECT_TRUE(remove_keyframe_at(p, 10));
  // Removing the last keyframe leaves a constant holding that keyframe's value.
  EXPECT_EQ(p, Param<float>::constant(2.0f));
  EXPECT_FALSE(remove_keyframe_at(p, 10));

  auto empty = Param<float>::keyframed({});
  EXPECT_FALSE(remove_keyframe_at(empty, 0));

  auto c = Param<Color>::keyframed({{3, {9, 9, 9, 9}, {}}});
  EXPECT_TRUE(remove_keyframe_at(c, 3));
  EXPECT_EQ(c, Param<Color>::constant({9, 9, 9, 9}));
}

TEST(SetParamConstant, DropsKeyframes) {
  auto p = ramp();
  set_param_constant(p, 4.0f);
  EXPECT_EQ(p, Param<float>::constant(4.0f));
}

TEST(CheckKeyframes, ReportsInOrder) {
  struct Case {
    Param<float> param;
    const char* error;
  };
  const Easing bad_x = Easing::bezier(1.5f, 0.0f, 0.5f, 1.0f);
  // The order of checks is: an empty list first, then strict tick order, then each easing in list
  // order.
  const std::vector<Case> cases = {
      {Param<float>::constant(1.0f), nullptr},
      {ramp(), nullptr},
      {Param<float>::keyframed({}), "keyframed param with no keyframes"},
      {Param<float>::keyframed({{3, 0.0f, {}}, {3, 1.0f, {}}}),
       "keyframes must be strictly sorted by tick"},
      {Param<float>::keyframed({{4, 0.0f, {}}, {3, 1.0f, {}}}),
       "keyframes must be strictly sorted by tick"},
      {Param<float>::keyframed({{0, 0.0f, bad_x}}), "bezier easing x control points must be in 0..=1"},
      // Order wins over easings; the first bad easing in list order is the one reported.
      {Param<float>::keyframed({{4, 0.0f, bad_x}, {3, 1.0f, {}}}),
       "keyframes must be strictly sorted by tick"},
      {Param<float>::keyframed(
           {{0, 0.0f, Easing::bezier(0.5f, NAN, 0.5f, 1.0f)}, {1, 0.0f, bad_x}}),
       "bezier easing has non-finite control point"},
  };
  for (const auto& c : cases) {
    const auto r = check_keyframes(c.param);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error(), ModelError{ModelError::InvalidParameter{c.error}});
    }
  }
  // An empty Color list is rejected just like an empty float list.
  EXPECT_FALSE(check_keyframes(Param<Color>::keyframed({})).has_value());
}

}  // namespace
}  // namespace pelorin::models
