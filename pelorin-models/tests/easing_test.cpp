/*
 * Tests of the easing functions: apply_easing on the named curves, bezier_ease on cubic Bezier
 * timing curves, ease_integral of an easing from 0 to x, and check_bezier validation. Named curves
 * and curve ends are checked for exact values, and bezier results are compared bit for bit with
 * single-precision references. Several tests pass huge or non-finite control points, as a loaded
 * project may carry, and require results that are finite or at least not NaN.
 */
#include "pelorin/models/easing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "easing_curves.hpp"

namespace pelorin::models {
namespace {

struct EaseCase {
  Easing easing;
  float p;
  float expected;
};

// The expected values agree with p², 1-(1-p)² and 3p²-2p³; for example, ease_in_out at 0.25 gives
// 3(0.0625) - 2(0.015625) = 0.15625, all exactly representable in float.
TEST(ApplyEasing, NamedCurvesAtKnownPoints) {
  const std::vector<EaseCase> cases = {
      {Easing::linear(), 0.5f, 0.5f},      {Easing::linear(), 0.0f, 0.0f},
      {Easing::ease_in(), 0.5f, 0.25f},    {Easing::ease_in(), 1.0f, 1.0f},
      {Easing::ease_out(), 0.5f, 0.75f},   {Easing::ease_out(), 1.0f, 1.0f},
      {Easing::ease_in_out(), 0.5f, 0.5f}, {Easing::ease_in_out(), 0.25f, 0.15625f},
      {Easing::ease_in_out(), 1.0f, 1.0f}, {Easing::ease_in(), 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_easing(c.easing, c.p), c.expected)
        << "kind " << static_cast<int>(c.easing.kind) << " at " << c.p;
  }
}

// Control points (0,0) and (1,1) make the curve the identity, so the output must follow x within
// 1e-5 over 0..1.
TEST(BezierEase, IdentityCurveReturnsItsInput) {
  for (int i = 0; i <= 100; ++i) {
    const float x = static_cast<float>(i) / 100.0f;
    EXPECT_NEAR(bezier_ease(x, 0.0f, 0.0f, 1.0f, 1.0f), x, 1e-5f) << x;
  }
}

// Inputs at or below 0, and NaN, give exactly 0, and inputs at or above 1 give exactly 1, whatever
// the control points.
TEST(BezierEase, EndsAreExact) {
  EXPECT_EQ(bezier_ease(-0.5f, 0.25f, 0.1f, 0.25f, 1.0f), 0.0f);
  EXPECT_EQ(bezier_ease(0.0f, 0.25f, 0.1f, 0.25f, 1.0f), 0.0f);
  EXPECT_EQ(bezier_ease(1.0f, 0.25f, 0.1f, 0.25f, 1.0f), 1.0f);
  EXPECT_EQ(bezier_ease(1.5f, 0.25f, 0.1f, 0.25f, 1.0f), 1.0f);
  EXPECT_EQ(bezier_ease(NAN, 0.25f, 0.1f, 0.25f, 1.0f), 0.0f);
}

struct BezierCase {
  float x;
  float x1, y1, x2, y2;
  float expected;  // bit pattern of the single-precision reference evaluation
};

// Reference values come from a separate single-precision evaluation of the same steps; any
// change of evaluation order or fused multiply-add shows up here as a different bit.
TEST(BezierEase, MatchesSinglePrecisionReferenceToTheBit) {
  const std::vector<BezierCase> cases = {
      // CSS "ease"
      {0.5f, 0.25f, 0.1f, 0.25f, 1.0f, 0x1.9ad49ep-1f},
      {0.25f, 0.25f, 0.1f, 0.25f, 1.0f, 0x1.a25098p-2f},
      {0.75f, 0.25f, 0.1f, 0.25f, 1.0f, 0x1.ebc14cp-1f},
      // CSS "ease-in-out"
      {0.3f, 0.42f, 0.0f, 0.58f, 1.0f, 0x1.7fc96ep-3f},
      // Flat slope at the middle: Newton gives up and bisection decides.
      {0.49f, 1.0f, 0.0f, 0.0f, 1.0f, 0x1.34a3cap-2f},
      {0.1f, 1.0f, 0.0f, 0.0f, 1.0f, 0x1.ed0bf8p-9f},
      // Overshoot below 0 and above 1 between the ends.
      {0.7f, 0.25f, -2.0f, 0.75f, 3.0f, 0x1.3ac4bap+0f},
      {0.999f, 0.0f, 1.0f, 0.0f, 1.0f, 0x1.fffffep-1f},
      {0.001f, 1.0f, 0.0f, 1.0f, 0.0f, 0x1.44cddap-35f},
      {0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1.333332p-2f},
      {0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0x1.33333p-1f},
  };
  for (const auto& c : cases) {
    const float got = bezier_ease(c.x, c.x1, c.y1, c.x2, c.y2);
    // bit_cast compares raw bits, so a one-ulp difference or a zero of the other sign fails, and
    // neither would fail a plain float EXPECT_EQ.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.expected))
        << "x " << c.x << " points " << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2
        << ": got " << got << " expected " << c.expected;
  }
}

TEST(BezierEase, KnownCssCurvesWithinTolerance) {
  // Published values of the CSS timing functions.
  EXPECT_NEAR(bezier_ease(0.5f, 0.42f, 0.0f, 1.0f, 1.0f), 0.3153f, 1e-3f);   // ease-in
  EXPECT_NEAR(bezier_ease(0.5f, 0.0f, 0.0f, 0.58f, 1.0f), 0.6847f, 1e-3f);   // ease-out
  EXPECT_NEAR(bezier_ease(0.5f, 0.42f, 0.0f, 0.58f, 1.0f), 0.5f, 1e-4f);     // ease-in-out
  EXPECT_NEAR(bezier_ease(0.5f, 0.25f, 0.1f, 0.25f, 1.0f), 0.8024f, 1e-3f);  // ease
}

// y control points near FLT_MAX, of either sign, must not overflow to infinity or NaN for any x
// from 0.01 to 0.99.
TEST(BezierEase, HugeFiniteYControlValuesNeverGiveNaN) {
  const std::vector<std::array<float, 2>> ys = {
      {FLT_MAX, FLT_MAX}, {FLT_MAX, -FLT_MAX}, {-FLT_MAX, FLT_MAX},
      {1e38f, 0.0f},      {0.0f, 1.2e38f},     {3e38f, 3e38f},
  };
  for (const auto& y : ys) {
    for (int i = 1; i < 100; ++i) {
      const float x = static_cast<float>(i) / 100.0f;
      const float v = bezier_ease(x, 0.25f, y[0], 0.75f, y[1]);
      EXPECT_TRUE(std::isfinite(v)) << "y " << y[0] << ", " << y[1] << " at " << x;
    }
  }
  // The overshoot keeps its sign: a huge positive y1 pulls the early curve far above 1.
  EXPECT_GT(bezier_ease(0.1f, 0.25f, 1e38f, 0.75f, 0.0f), 1e30f);
}

TEST(BezierEase, UncheckedControlValuesFromFilesStayFinite) {
  // x control values outside 0..1 and non-finite values are refused by check_bezier but may
  // arrive with a loaded project.
  for (int i = 1; i < 20; ++i) {
    const float x = static_cast<float>(i) / 20.0f;
    // Only NaN is ruled out here, so an infinite result from an infinite y1 still passes.
    EXPECT_FALSE(std::isnan(bezier_ease(x, 5.0f, 0.0f, -3.0f, 1.0f))) << x;
    EXPECT_FALSE(std::isnan(bezier_ease(x, NAN, 0.0f, 0.5f, 1.0f))) << x;
    EXPECT_FALSE(std::isnan(bezier_ease(x, 0.5f, INFINITY, 0.5f, 1.0f))) << x;
    EXPECT_FALSE(std::isnan(bezier_ease(x, 0.5f, NAN, 0.5f, 1.0f))) << x;
  }
}

struct IntegralCase {
  Easing easing;
  float x;
  float expected;
};

// ease_integral clamps x into 0..1 (2.0 integrates like 1.0) and gives exactly 0 at or below 0 for
// every kind; linear at 0.5 is 0.5²/2 = 0.125.
TEST(EaseIntegral, ClosedFormsAndLimits) {
  const std::vector<IntegralCase> cases = {
      {Easing::linear(), 1.0f, 0.5f},
      {Easing::ease_in(), 1.0f, 1.0f / 3.0f},
      {Easing::ease_out(), 1.0f, 1.0f - 1.0f / 3.0f},
      {Easing::ease_in_out(), 1.0f, 0.5f},
      {Easing::linear(), 0.5f, 0.125f},
      {Easing::linear(), 2.0f, 0.5f},  // clamped to 1
      {Easing::linear(), 0.0f, 0.0f},
      {Easing::ease_in(), -1.0f, 0.0f},
      {Easing::ease_out(), -0.5f, 0.0f},
      {Easing::ease_in_out(), 0.0f, 0.0f},
      {Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f), 0.0f, 0.0f},
      {Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f), -3.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ease_integral(c.easing, c.x), c.expected)
        << "kind " << static_cast<int>(c.easing.kind) << " at " << c.x;
  }
}

// The identity curve integrates exactly to 0.5 at x = 1, and the curve with y1 of -2 gives a
// negative area up to 0.6 because it dips below zero.
TEST(EaseIntegral, BezierSimpsonMatchesReferenceToTheBit) {
  const std::vector<IntegralCase> cases = {
      {Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f), 1.0f, 0x1.5666ap-1f},
      {Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f), 0.5f, 0x1.5eb7fap-4f},
      {Easing::bezier(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0.5f},
      {Easing::bezier(0.25f, -2.0f, 0.75f, 3.0f), 0.6f, -0x1.089832p-6f},
  };
  for (const auto& c : cases) {
    const float got = ease_integral(c.easing, c.x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.expected))
        << "at " << c.x << ": got " << got << " expected " << c.expected;
  }
}

TEST(EaseIntegral, BezierAgreesWithClosedFormOfTheSameCurve) {
  // The identity curve integrates to x^2 / 2.
  for (const float x : {0.25f, 0.5f, 0.75f}) {
    EXPECT_NEAR(ease_integral(Easing::bezier(0.0f, 0.0f, 1.0f, 1.0f), x), x * x / 2.0f, 1e-5f);
  }
}

TEST(EaseIntegral, HugeBezierOvershootStaysFinite) {
  for (const auto& e : {Easing::bezier(0.25f, FLT_MAX, 0.75f, FLT_MAX),
                        Easing::bezier(0.25f, FLT_MAX, 0.75f, -FLT_MAX),
                        Easing::bezier(0.1f, 3e38f, 0.9f, 3e38f)}) {
    for (const float x : {0.1f, 0.5f, 1.0f}) {
      // Curves with y near FLT_MAX must integrate to a finite value at each sampled x, the end
      // point 1 included.
      EXPECT_TRUE(std::isfinite(ease_integral(e, x))) << x;
    }
  }
}

// check_bezier ignores the data of non-Bezier kinds, accepts any finite y (overshoot allowed) and
// an x of exactly 0 or 1, and reports a non-finite control point before an x outside 0..1.
TEST(CheckBezier, RefusesNonFiniteThenOutOfRangeX) {
  struct Case {
    Easing easing;
    const char* error;  // null: accepted
  };
  const std::vector<Case> cases = {
      {Easing::linear(), nullptr},
      {Easing{EasingKind::EaseIn, {NAN, 5.0f, 7.0f, 9.0f}}, nullptr},  // only Bezier carries data
      {Easing::bezier(0.0f, -2.0f, 1.0f, 3.0f), nullptr},
      {Easing::bezier(0.25f, -2.0f, 0.75f, 3.0f), nullptr},
      {Easing::bezier(0.5f, FLT_MAX, 0.5f, -FLT_MAX), nullptr},
      {Easing::bezier(1.5f, 0.0f, 0.5f, 1.0f), "bezier easing x control points must be in 0..=1"},
      {Easing::bezier(0.5f, 0.0f, -0.01f, 1.0f), "bezier easing x control points must be in 0..=1"},
      {Easing::bezier(0.5f, INFINITY, 0.5f, 1.0f), "bezier easing has non-finite control point"},
      // Non-finite is reported before the x range.
      {Easing::bezier(2.0f, 0.0f, 0.5f, NAN), "bezier easing has non-finite control point"},
  };
  for (const auto& c : cases) {
    const auto r = check_bezier(c.easing);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.error;
      // The error is InvalidParameter, whose message() adds the "invalid parameter: " prefix to
      // the text.
      EXPECT_EQ(r.error(), ModelError{ModelError::InvalidParameter{c.error}});
      EXPECT_EQ(r.error().message(), std::string("invalid parameter: ") + c.error);
    }
  }
}

}  // namespace
}  // namespace pelorin::models
