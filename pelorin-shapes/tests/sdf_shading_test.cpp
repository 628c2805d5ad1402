// What the shape shader draws, checked on its CPU copy: outlines, the anti-alias ramp,
// the stroke ring and the clamps that absorb odd parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "pelorin/shapes/sdf.hpp"
#include "pelorin/testing/sdf_reference.hpp"

namespace pelorin::shapes {
namespace {

using reference::V2;
using reference::V4;

// A shape of the given size laid out the way scene building lays it out.
Sdf block(SdfParams params, float w, float h, models::Color fill = {255, 255, 255, 255},
          std::optional<SdfStroke> stroke = std::nullopt, float opacity = 1.0f) {
  SdfLayer l;
  const float pad = sdf_padding(stroke ? std::optional<float>(stroke->width) : std::nullopt);
  l.width = w + 2.0f * pad;
  l.height = h + 2.0f * pad;
  l.center_x = 500.0f;
  l.center_y = 500.0f;
  l.opacity = opacity;
  l.params = params;
  l.half_width = w / 2.0f;
  l.half_height = h / 2.0f;
  l.fill = fill;
  l.stroke = stroke;
  return sdf_uniform(l, 1000, 1000);
}

float dist(const Sdf& u, float x, float y) { return reference::distance(u, V2{x, y}); }

TEST(SdfShading, OutlinesLieWhereEachShapeSaysTheyDo) {
  struct Case {
    const char* name;
    SdfParams params;
    float w, h;
    V2 p;
    float d;
  };
  const float r2 = std::sqrt(2.0f);
  const Case cases[] = {
      {"box side", SdfParams::round_rect(0), 100, 60, {50, 0}, 0},
      {"box outside", SdfParams::round_rect(0), 100, 60, {53, 34}, 5},
      {"box centre", SdfParams::round_rect(0), 100, 60, {0, 0}, -30},
      {"rounded corner", SdfParams::round_rect(10), 100, 60, {40 + 10 / r2, 20 + 10 / r2}, 0},
      {"rounded corner outside", SdfParams::round_rect(10), 100, 60, {50, 30}, 10 * r2 - 10},
      {"ellipse end", SdfParams::ellipse(), 100, 60, {50, 0}, 0},
      {"ellipse top", SdfParams::ellipse(), 100, 60, {0, -30}, 0},
      {"ellipse centre", SdfParams::ellipse(), 100, 60, {0, 0}, -30},
      {"ellipse outside", SdfParams::ellipse(), 100, 60, {60, 0}, 10},
      {"star top spike", SdfParams::star(5, 0.5f, 0), 100, 100, {0, -50}, 0},
      {"star above spike", SdfParams::star(5, 0.5f, 0), 100, 100, {0, -53}, 3},
      {"star inner vertex", SdfParams::star(5, 0.5f, 0),
       100, 100, {25 * std::cos(-0.3f * 3.14159265f), 25 * std::sin(-0.3f * 3.14159265f)}, 0},
      {"line end", SdfParams::line(), 100, 10, {50, 0}, 0},
      {"line edge", SdfParams::line(), 100, 10, {0, 5}, 0},
      {"line beyond end", SdfParams::line(), 100, 10, {52, 0}, 2},
      {"line cap", SdfParams::line(), 100, 10, {45 + 5 / r2, 5 / r2}, 0},
      {"arrow tip", SdfParams::arrow(), 100, 40, {50, 0}, 0},
      {"arrow tail", SdfParams::arrow(), 100, 40, {-50, 0}, 0},
      {"arrow shaft edge", SdfParams::arrow(), 100, 40, {0, -8}, 0},
      {"arrow head corner", SdfParams::arrow(), 100, 40, {30, 20}, 0},
      {"arrow behind tail", SdfParams::arrow(), 100, 40, {-54, 0}, 4},
      {"heart tip", SdfParams::heart(), 100, 90, {0, 45}, 0},
      {"heart below tip", SdfParams::heart(), 100, 90, {0, 47}, 2},
      {"heart side", SdfParams::heart(), 100, 90, {-50, 45 - 2 * 45 * 0.75f / 1.10355338f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sdf u = block(c.params, c.w, c.h);
    EXPECT_NEAR(dist(u, c.p.x, c.p.y), c.d, 0.02f);
  }
}

TEST(SdfShading, EveryKindIsFilledInsideAndEmptyOutside) {
  for (const SdfParams& p : {SdfParams::round_rect(8), SdfParams::ellipse(), SdfParams::star(5, 0.45f, 2),
                             SdfParams::polygon(6, 3), SdfParams::line(), SdfParams::arrow(),
                             SdfParams::heart()}) {
    SCOPED_TRACE(static_cast<int>(p.kind));
    const Sdf u = block(p, 120, 80, {10, 20, 30, 255});
    const V4 in = reference::fs(u, {0, 0});
    EXPECT_FLOAT_EQ(in.w, 1.0f);
    EXPECT_NEAR(in.x, 10 / 255.0f, 1e-6f);
    // The quad's corners are 2 px beyond the box: nothing of any shape reaches them.
    for (const V2 corner : {V2{-61.5f, -41.5f}, V2{61.5f, -41.5f}, V2{-61.5f, 41.5f}, V2{61.5f, 41.5f}}) {
      EXPECT_EQ(reference::fs(u, corner).w, 0.0f);
    }
  }
}

TEST(SdfShading, EdgeRampIsOnePixelEachSide) {
  const Sdf u = block(SdfParams::round_rect(4), 100, 60, {200, 100, 50, 128}, std::nullopt, 0.5f);
  const float a = 128 / 255.0f * 0.5f;
  struct Case {
    float x, alpha;
  };
  for (const Case c : {Case{48.0f, a}, Case{49.0f, a}, Case{49.5f, 0.75f * a}, Case{50.0f, 0.5f * a},
                       Case{50.5f, 0.25f * a}, Case{51.0f, 0.0f}, Case{51.5f, 0.0f}}) {
    SCOPED_TRACE(c.x);
    const V4 o = reference::fs(u, {c.x, 0});
    EXPECT_NEAR(o.w, c.alpha, 1e-6f);
    if (o.w > 0) {
      // Straight alpha: the colour stays the fill colour across the ramp.
      EXPECT_NEAR(o.x, 200 / 255.0f, 1e-6f);
      EXPECT_NEAR(o.y, 100 / 255.0f, 1e-6f);
    } else {
      EXPECT_EQ(o.x, 0.0f);
    }
  }
}

TEST(SdfShading, StrokeRingIsCentredOnTheOutline) {
  const SdfStroke stroke{{0, 0, 255, 255}, 4.0f};
  const Sdf ring = block(SdfParams::ellipse(), 100, 100, {255, 0, 0, 0}, stroke);
  // Stroke only: the ring spans 2 px either side of the outline, ramp included.
  struct Case {
    float x, alpha;
  };
  for (const Case c : {Case{0, 0}, Case{46, 0}, Case{47, 0}, Case{48, 0.5f}, Case{49, 1}, Case{50, 1},
                       Case{51, 1}, Case{52, 0.5f}, Case{53, 0}, Case{54, 0}}) {
    SCOPED_TRACE(c.x);
    const V4 o = reference::fs(ring, {c.x, 0});
    EXPECT_NEAR(o.w, c.alpha, 1e-4f);
    if (o.w > 0) {
      EXPECT_NEAR(o.z, 1.0f, 1e-6f);
      EXPECT_EQ(o.x, 0.0f);
    }
  }

  // An opaque stroke hides the fill entirely; inside the ring the fill shows.
  const Sdf both = block(SdfParams::ellipse(), 100, 100, {255, 0, 0, 255}, stroke);
  const V4 on = reference::fs(both, {50, 0});
  EXPECT_EQ(on.x, 0.0f);
  EXPECT_EQ(on.y, 0.0f);
  EXPECT_EQ(on.z, 1.0f);
  EXPECT_EQ(on.w, 1.0f);
  const V4 in = reference::fs(both, {0, 0});
  EXPECT_EQ(in.x, 1.0f);
  EXPECT_EQ(in.z, 0.0f);
  // Half-covered stroke over full fill: colours mix by coverage, alpha stays 1.
  const V4 mix = reference::fs(both, {48, 0});
  EXPECT_NEAR(mix.w, 1.0f, 1e-4f);
  EXPECT_NEAR(mix.x, 0.5f, 1e-3f);
  EXPECT_NEAR(mix.z, 0.5f, 1e-3f);
}

TEST(SdfShading, WithoutFillOrStrokeOrOpacityNothingIsDrawn) {
  const Sdf none = block(SdfParams::heart(), 80, 80, {255, 255, 255, 0});
  const Sdf faded = block(SdfParams::heart(), 80, 80, {255, 255, 255, 255},
                          SdfStroke{{255, 255, 255, 255}, 3.0f}, 0.0f);
  for (float y = -42.0f; y <= 42.0f; y += 1.5f) {
    for (float x = -42.0f; x <= 42.0f; x += 1.5f) {
      const V4 o = reference::fs(none, {x, y});
      EXPECT_EQ(o.x, 0.0f);
      EXPECT_EQ(o.w, 0.0f);
      EXPECT_EQ(reference::fs(faded, {x, y}).w, 0.0f);
    }
  }
}

TEST(SdfShading, StrokeOfWidthZeroDrawsLikeNoStroke) {
  const Sdf plain = block(SdfParams::star(6, 0.5f, 2), 90, 90, {1, 2, 3, 200});
  const Sdf zero = block(SdfParams::star(6, 0.5f, 2), 90, 90, {1, 2, 3, 200}, SdfStroke{{9, 9, 9, 255}, 0.0f});
  for (float x = -46.0f; x <= 46.0f; x += 0.75f) {
    const V4 a = reference::fs(plain, {x, x / 3});
    const V4 b = reference::fs(zero, {x, x / 3});
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.w, b.w);
  }
}

TEST(SdfShading, HugeCornerRadiusMakesDiscsAndCapsules) {
  const Sdf square = block(SdfParams::round_rect(1000), 100, 100);
  const Sdf bar = block(SdfParams::round_rect(1000), 200, 40);
  for (const V2 p : {V2{0, 0}, V2{35.36f, 35.36f}, V2{50, 0}, V2{-20, 49}, V2{60, -60}}) {
    EXPECT_NEAR(dist(square, p.x, p.y), reference::length(p) - 50.0f, 1e-3f);
    EXPECT_NEAR(dist(bar, p.x, p.y), reference::sd_capsule(p, {100, 20}), 1e-3f);
  }
  // Negative radii are drawn square.
  const Sdf sharp = block(SdfParams::round_rect(-5), 100, 100);
  EXPECT_NEAR(dist(sharp, 50, 50), 0.0f, 1e-4f);
}

TEST(SdfShading, SquarePolygonIsTheInscribedDiamond) {
  const Sdf u = block(SdfParams::polygon(4, 0), 100, 100);
  EXPECT_NEAR(dist(u, 0, -50), 0.0f, 1e-3f);
  EXPECT_NEAR(dist(u, 50, 0), 0.0f, 1e-3f);
  EXPECT_NEAR(dist(u, 25, -25), 0.0f, 1e-3f);
  EXPECT_NEAR(dist(u, -25, 25), 0.0f, 1e-3f);
  EXPECT_NEAR(dist(u, 50, -50), 25.0f * std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(dist(u, 0, 0), -25.0f * std::sqrt(2.0f), 1e-3f);
}

TEST(SdfShading, StarParametersAreClampedByTheShader) {
  auto same = [](const Sdf& a, const Sdf& b, float tolerance) {
    for (float y = -52.0f; y <= 52.0f; y += 2.5f) {
      for (float x = -52.0f; x <= 52.0f; x += 2.5f) {
        ASSERT_NEAR(dist(a, x, y), dist(b, x, y), tolerance) << x << "," << y;
      }
    }
  };
  same(block(SdfParams::star(0, 0.5f, 0), 100, 100), block(SdfParams::star(3, 0.5f, 0), 100, 100), 0);
  same(block(SdfParams::star(2, 0.5f, 0), 100, 100), block(SdfParams::star(3, 0.5f, 0), 100, 100), 0);
  same(block(SdfParams::star(500, 0.5f, 0), 100, 100), block(SdfParams::star(20, 0.5f, 0), 100, 100), 0);
  same(block(SdfParams::star(5, 0.0f, 0), 100, 100), block(SdfParams::star(5, 0.05f, 0), 100, 100), 0);
  same(block(SdfParams::star(5, 7.0f, 0), 100, 100), block(SdfParams::star(5, 1.0f, 0), 100, 100), 0);
  // Inner vertices on the unit circle: the regular 2n-gon, which is also the polygon of 2n sides.
  same(block(SdfParams::star(4, 1.0f, 0), 100, 100), block(SdfParams::polygon(8, 0), 100, 100), 1e-3f);
}

TEST(SdfShading, StarRoundingRoundsTheSpikes) {
  const Sdf sharp = block(SdfParams::star(5, 0.5f, 0), 100, 100);
  const Sdf round = block(SdfParams::star(5, 0.5f, 6), 100, 100);
  // The outline is inset by the rounding and grown back by it: the top spike's tip becomes
  // an arc of that radius about the inset tip (0, -44), and still reaches the box's top.
  EXPECT_NEAR(dist(sharp, 0, -50), 0.0f, 1e-4f);
  for (const float degrees : {-30.0f, 0.0f, 20.0f, 45.0f}) {
    const float a = degrees * 3.14159265f / 180.0f;
    EXPECT_NEAR(dist(round, 6 * std::sin(a), -44 - 6 * std::cos(a)), 0.0f, 1e-3f) << degrees;
  }
  // Rounding larger than the shape is clamped to its half size, not inverted.
  const Sdf blob = block(SdfParams::star(5, 0.5f, 1000), 20, 20);
  EXPECT_LT(dist(blob, 0, 0), 0.0f);
}

TEST(SdfShading, KindsAboveArrowDrawTheHeart) {
  const Sdf heart = block(SdfParams::heart(), 90, 80);
  for (const float kind : {5.0f, 6.0f, 42.0f, 4.6f, -3.0f}) {
    Sdf u = heart;
    u.geo.z = kind;
    EXPECT_EQ(dist(u, 10, 20), dist(heart, 10, 20)) << kind;
  }
  // Kinds are rounded to the nearest integer.
  Sdf almost_ellipse = heart;
  almost_ellipse.geo.z = 1.4f;
  EXPECT_EQ(dist(almost_ellipse, 10, 20), reference::sd_ellipse({10, 20}, {45, 40}));
}

TEST(SdfShading, ShortLineIsADisc) {
  const Sdf u = block(SdfParams::line(), 20, 40);
  for (const V2 p : {V2{0, 0}, V2{10, 0}, V2{0, 10}, V2{7, -7}, V2{0, 20}, V2{-15, 3}}) {
    EXPECT_NEAR(dist(u, p.x, p.y), reference::length(p) - 10.0f, 1e-4f);
  }
}

TEST(SdfShading, TallArrowIsAllHead) {
  const Sdf u = block(SdfParams::arrow(), 40, 80);
  // Head = min(half height, half width) = 20 spans the full width: the neck sits on the
  // centre line and the shaft behind it is a 32 px high rectangle 20 px long.
  EXPECT_NEAR(dist(u, 20, 0), 0.0f, 1e-4f);
  EXPECT_NEAR(dist(u, 0, -40), 0.0f, 1e-4f);
  EXPECT_NEAR(dist(u, -20, 0), 0.0f, 1e-4f);
  EXPECT_NEAR(dist(u, -10, -16), 0.0f, 1e-4f);
  EXPECT_LT(dist(u, -10, 0), 0.0f);
  EXPECT_LT(dist(u, 5, 0), 0.0f);
  EXPECT_GT(dist(u, -10, -30), 0.0f);
}

TEST(SdfShading, HeartStandsUprightInItsBox) {
  const Sdf u = block(SdfParams::heart(), 100, 90);
  // Tip at the bottom edge, lobes touching the top edge, widest at the box's sides.
  EXPECT_NEAR(dist(u, 0, 45), 0.0f, 1e-3f);
  const float lobe_x = 0.25f / (0.25f + 0.35355338f) * 50.0f;
  EXPECT_NEAR(dist(u, lobe_x, -45), 0.0f, 1e-3f);
  EXPECT_NEAR(dist(u, -lobe_x, -45), 0.0f, 1e-3f);
  EXPECT_GT(dist(u, 0, -45), 0.0f);  // the notch between the lobes
  EXPECT_LT(dist(u, 0, 0), 0.0f);
  EXPECT_EQ(dist(u, 17, 5), dist(u, -17, 5));
}

}  // namespace
}  // namespace pelorin::shapes
