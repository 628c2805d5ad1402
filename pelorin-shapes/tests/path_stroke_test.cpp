// Stroked paths: width, colour, round caps and joins, and anti-aliased edges in straight alpha.
#include <gtest/gtest.h>

#include <limits>

#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

TEST(PathStroke, WidthAndColourOfAStraightStroke) {
  // Horizontal line, width 6: pad 5, so the line lies on y = 5 and covers rows 2 to 7.
  const auto line = polyline({{10, 20}, {110, 20}});
  const core::RgbaImage img = draw_path(line, false, stroke_only({0, 0, 255, 255}, 6.0f), 1.0f);
  ASSERT_EQ(img.width, 110u);
  ASSERT_EQ(img.height, 10u);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const bool inside = y >= 2 && y < 8;
    EXPECT_EQ(pixel(img, 55, y), inside ? (Rgba{0, 0, 255, 255}) : kClear) << y;
  }
}

TEST(PathStroke, WidthIsScaledWithThePath) {
  const auto line = polyline({{10, 20}, {110, 20}});
  const core::RgbaImage img = draw_path(line, false, stroke_only({0, 255, 0, 255}, 6.0f), 2.0f);
  ASSERT_EQ(img.width, 200u + 16u);  // pad = 12 / 2 + 2
  ASSERT_EQ(img.height, 16u);
  int opaque_rows = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) opaque_rows += pixel(img, 108, y).a == 255;
  EXPECT_EQ(opaque_rows, 12);
}

TEST(PathStroke, EndsAreRoundCaps) {
  // Width 6 from device x = 5: a round cap reaches 3 px past the anchor at the centre
  // line but not at the corners of the stroke's band.
  const auto line = polyline({{10, 20}, {110, 20}});
  const core::RgbaImage img = draw_path(line, false, stroke_only({0, 0, 255, 255}, 6.0f), 1.0f);
  EXPECT_EQ(pixel(img, 3, 5).a, 255);
  EXPECT_EQ(pixel(img, 0, 5), kClear);
  const std::uint8_t cap_corner = pixel(img, 2, 2).a;  // a square cap would cover it fully
  EXPECT_GT(cap_corner, 0);
  EXPECT_LT(cap_corner, 200);
}

TEST(PathStroke, CornersAreRoundJoins) {
  // A right angle with width 10; the corner lands on device (57, 7).
  const auto elbow = polyline({{10, 10}, {60, 10}, {60, 60}});
  const core::RgbaImage img = draw_path(elbow, false, stroke_only({0, 0, 0, 255}, 10.0f), 1.0f);
  ASSERT_EQ(img.width, 64u);
  ASSERT_EQ(img.height, 64u);
  EXPECT_EQ(pixel(img, 61, 2), kClear);     // inside a miter, outside the round join
  EXPECT_EQ(pixel(img, 60, 4).a, 255);      // inside the round join, mostly outside a bevel
}

TEST(PathStroke, HalfCoveredEdgePixelOfAnOpaqueRedStrokeStaysRed) {
  // Width 0.5: the bitmap is 5 px high and the line sits on y = 2.5, covering half of row 2.
  const auto line = polyline({{0, 0}, {40, 0}});
  const core::RgbaImage img = draw_path(line, false, stroke_only({255, 0, 0, 255}, 0.5f), 1.0f);
  ASSERT_EQ(img.height, 5u);
  const Rgba edge = pixel(img, 20, 2);
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, 0);
  EXPECT_EQ(edge.b, 0);
  EXPECT_NEAR(edge.a, 128, 12);  // the rasteriser samples coverage in steps of 1/15
  EXPECT_EQ(pixel(img, 20, 1), kClear);
  EXPECT_EQ(pixel(img, 20, 3), kClear);
}

TEST(PathStroke, ZeroNegativeOrNaNWidthDrawsNothingButKeepsThePadding) {
  const auto line = polyline({{0, 0}, {100, 0}});
  for (float w : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const core::RgbaImage img = draw_path(line, false, stroke_only({255, 0, 0, 255}, w), 1.0f);
    EXPECT_EQ(img.width, 104u) << w;
    EXPECT_EQ(img.height, 4u) << w;
    EXPECT_EQ(covered_area(img), 0.0) << w;
  }
}

TEST(PathStroke, ClosedOutlineIsStrokedAllRound) {
  const auto square = polyline({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  const core::RgbaImage closed = draw_path(square, true, stroke_only({0, 0, 0, 255}, 2.0f), 1.0f);
  const core::RgbaImage open = draw_path(square, false, stroke_only({0, 0, 0, 255}, 2.0f), 1.0f);
  ASSERT_EQ(closed.width, 46u);
  // The left side (x = 3) is the closing segment: drawn only when closed.
  EXPECT_EQ(pixel(closed, 3, 23).a, 255);
  EXPECT_EQ(pixel(open, 3, 23), kClear);
  EXPECT_EQ(pixel(open, 43, 23).a, 255);
}

}  // namespace
}  // namespace pelorin::shapes
