// Filled paths: coverage inside, outside and on the edge, curves, the fill rule and the
// order of fill and stroke.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

constexpr Color kRed{255, 0, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};

TEST(PathFill, SquareIsOpaqueInsideAndTransparentOutside) {
  const auto square = polyline({{10, 10}, {50, 10}, {50, 50}, {10, 50}});
  const core::RgbaImage img = draw_path(square, true, fill_only(kRed), 1.0f);
  ASSERT_EQ(img.width, 44u);  // 40 plus 2 pixels of padding on each side
  ASSERT_EQ(img.height, 44u);
  ASSERT_TRUE(core::has_exact_size(img));
  // The square lands on whole pixels [2, 42): nothing is partly covered.
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const bool inside = x >= 2 && x < 42 && y >= 2 && y < 42;
      ASSERT_EQ(pixel(img, x, y), inside ? (Rgba{255, 0, 0, 255}) : kClear) << x << ", " << y;
    }
  }
}

TEST(PathFill, TriangleEdgeThroughPixelCentresIsHalfCoveredAndKeepsItsColour) {
  // The hypotenuse runs through the centres of the pixels with x + y = 43 (2 px padding).
  const auto triangle = polyline({{0, 0}, {40, 0}, {0, 40}});
  const core::RgbaImage img = draw_path(triangle, true, fill_only(kRed), 1.0f);
  ASSERT_EQ(img.width, 44u);
  ASSERT_EQ(img.height, 44u);
  for (std::uint32_t x = 2; x <= 41; ++x) {
    const std::uint32_t y = 43 - x;
    const Rgba edge = pixel(img, x, y);
    EXPECT_NEAR(edge.a, 128, 12) << x;
    EXPECT_EQ(edge.r, 255) << x;  // straight alpha: not darkened
    EXPECT_EQ(edge.g, 0);
    EXPECT_EQ(edge.b, 0);
    if (y > 2) {
      EXPECT_EQ(pixel(img, x, y - 1), (Rgba{255, 0, 0, 255})) << x;
    }
    EXPECT_EQ(pixel(img, x, y + 1), kClear) << x;
  }
  EXPECT_NEAR(covered_area(img), 800.0, 8.0);
}

// A circle of radius 50 from four cubic curves with the usual handle length.
std::vector<ShapePathPoint> bezier_circle(float r) {
  const float k = 0.5522847f * r;
  return {
      smooth({0, -r}, {-k, -r}, {k, -r}),
      smooth({r, 0}, {r, -k}, {r, k}),
      smooth({0, r}, {k, r}, {-k, r}),
      smooth({-r, 0}, {-r, k}, {-r, -k}),
  };
}

TEST(PathFill, CubicCurvesAreDrawnAsCurvesNotAsTheirChords) {
  const core::RgbaImage img = draw_path(bezier_circle(50), true, fill_only(kRed), 1.0f);
  ASSERT_EQ(img.width, 104u);
  ASSERT_EQ(img.height, 104u);
  // The chords alone would make a diamond of area 5000.
  EXPECT_NEAR(covered_area(img), std::numbers::pi * 2500.0, 0.005 * 7854.0);
  EXPECT_EQ(pixel(img, 52, 52), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 52 + 44, 52), (Rgba{255, 0, 0, 255}));  // beyond the diamond, inside the circle
  EXPECT_EQ(pixel(img, 52 + 32, 52 + 32), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 52 + 37, 52 + 37), kClear);
  EXPECT_EQ(pixel(img, 10, 10), kClear);
}

TEST(PathFill, SelfCrossingOutlineIsFilledByNonZeroWinding) {
  // A pentagram drawn in one stroke: its centre has winding number 2, which an even-odd
  // rule would leave empty.
  std::vector<ShapePathPoint> star;
  for (int i = 0; i < 5; ++i) {
    const double t = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    star.push_back(corner(static_cast<float>(100 * std::cos(t)), static_cast<float>(100 * std::sin(t))));
  }
  const core::RgbaImage img = draw_path(star, true, fill_only(kRed), 1.0f);
  ASSERT_GT(img.width, 0u);
  // The star's centre is at (0, 0); its bounds run from y = -100 to about 80.9.
  const auto cx = static_cast<std::uint32_t>(img.width / 2);
  const auto cy = static_cast<std::uint32_t>(std::lround(2.0 + 100.0 + (img.height - 4 - 180.9) / 2.0));
  EXPECT_EQ(pixel(img, cx, cy), (Rgba{255, 0, 0, 255}));
}

TEST(PathFill, StrokeIsPaintedOverTheFill) {
  const auto square = polyline({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  const ShapeStyle style{StrokeStyle{kBlue, 4.0f}, kRed};
  const core::RgbaImage img = draw_path(square, true, style, 1.0f);
  ASSERT_EQ(img.width, 48u);  // pad = 4 / 2 + 2
  ASSERT_EQ(img.height, 48u);
  // The outline lies on x = 4; the stroke covers [2, 6).
  EXPECT_EQ(pixel(img, 1, 24), kClear);
  EXPECT_EQ(pixel(img, 2, 24), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(img, 5, 24), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(img, 6, 24), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 24, 24), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 44, 44), (Rgba{0, 0, 255, 255}));  // a corner of the ring
}

TEST(PathFill, OpenPathIsNotFilled) {
  const auto open = polyline({{0, 0}, {40, 0}, {0, 40}});
  const core::RgbaImage img = draw_path(open, false, fill_only(kRed), 1.0f);
  ASSERT_EQ(img.width, 44u);
  ASSERT_EQ(img.height, 44u);
  ASSERT_TRUE(core::has_exact_size(img));
  EXPECT_EQ(covered_area(img), 0.0);
  for (std::uint8_t byte : img.pixels) ASSERT_EQ(byte, 0);
}

TEST(PathFill, ClosingSegmentFollowsTheHandlesOfItsEnds) {
  // Two points joined by a straight segment out and a curve back: closed, the return
  // bulges below the line and the fill covers it.
  const std::vector<ShapePathPoint> lens{
      smooth({0, 0}, {0, 60}, {0, 0}),
      smooth({80, 0}, {80, 0}, {80, 60}),
  };
  const core::RgbaImage closed = draw_path(lens, true, fill_only(kRed), 1.0f);
  ASSERT_EQ(closed.width, 84u);
  ASSERT_EQ(closed.height, 64u);  // the control points count in the bounds
  // The cubic with both controls at y = 60 reaches y = 45 at its middle and encloses
  // 86400 * integral of t^2 (1 - t)^2 = 2880 square pixels with the line.
  EXPECT_NEAR(covered_area(closed), 2880.0, 30.0);
  EXPECT_EQ(pixel(closed, 42, 2 + 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(closed, 42, 2 + 50), kClear);
}

}  // namespace
}  // namespace pelorin::shapes
