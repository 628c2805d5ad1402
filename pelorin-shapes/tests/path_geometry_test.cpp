// Size and placement of path bitmaps: padding, scale, centring of the bounds, and the
// inputs that give nothing to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PathGeometry, BitmapIsTheBoundsPlusPaddingRoundedUp) {
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    float stroke_width;
    float scale;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      // pad = width / 2 + 2 on each side: 8 + 4 = 12 larger than the segment.
      {"stroke 8", polyline({{10, 20}, {110, 20}}), 8.0f, 1.0f, 112, 12},
      {"stroke 8 at scale 2", polyline({{10, 20}, {110, 20}}), 8.0f, 2.0f, 220, 20},
      {"fractional bounds", polyline({{0, 0}, {100.5f, 0}}), 0.0f, 1.0f, 105, 4},
      {"fractional scale", polyline({{0, 0}, {100, 50}}), 1.0f, 0.333f, 38, 21},
      {"one spot", polyline({{7, 7}, {7, 7}}), 3.0f, 1.0f, 7, 7},
      {"scale 0 draws at 1", polyline({{10, 20}, {110, 20}}), 8.0f, 0.0f, 112, 12},
      {"negative scale draws at 1", polyline({{10, 20}, {110, 20}}), 8.0f, -2.0f, 112, 12},
      {"NaN scale draws at 1", polyline({{10, 20}, {110, 20}}), 8.0f, kNaN, 112, 12},
      {"infinite scale draws at 1", polyline({{10, 20}, {110, 20}}), 8.0f, kInf, 112, 12},
  };
  for (const Case& c : cases) {
    const core::RgbaImage img = draw_path(c.points, false, stroke_only({0, 0, 0, 255}, c.stroke_width), c.scale);
    EXPECT_EQ(img.width, c.width) << c.what;
    EXPECT_EQ(img.height, c.height) << c.what;
    EXPECT_TRUE(core::has_exact_size(img)) << c.what;
  }
}

TEST(PathGeometry, BoundsAreCentredInTheBitmap) {
  // A triangle far from the origin: its position is dropped, its bounds centred.
  const auto triangle = polyline({{1000, 500}, {1090, 500}, {1000, 530}});
  const core::RgbaImage img = draw_path(triangle, true, fill_only({0, 0, 0, 255}), 1.0f);
  ASSERT_EQ(img.width, 94u);
  ASSERT_EQ(img.height, 34u);
  const Extent e = painted_extent(img);
  EXPECT_EQ(e.x0, 2u);
  EXPECT_EQ(e.y0, 2u);
  EXPECT_EQ(img.width - e.x1, 2u);
  EXPECT_EQ(img.height - e.y1, 2u);
}

TEST(PathGeometry, FractionalBoundsShareTheSlackOnBothSides) {
  // 40.5 wide: the bitmap is 45 wide and the square starts at 2.25, so its first and last
  // columns are each three quarters covered.
  const auto square = polyline({{0, 0}, {40.5f, 0}, {40.5f, 40}, {0, 40}});
  const core::RgbaImage img = draw_path(square, true, fill_only({0, 0, 0, 255}), 1.0f);
  ASSERT_EQ(img.width, 45u);
  const std::uint8_t left = pixel(img, 2, 20).a;
  const std::uint8_t right = pixel(img, 42, 20).a;
  EXPECT_NEAR(left, 191, 12);
  EXPECT_NEAR(right, 191, 12);
  EXPECT_EQ(pixel(img, 1, 20), kClear);
  EXPECT_EQ(pixel(img, 43, 20), kClear);
}

TEST(PathGeometry, BoundsCountTheControlPointsOfCurves) {
  // Both handles 100 above the line: the curve peaks 75 up, the bounds reach 100 up, and
  // it is the bounds that are centred.
  const std::vector<ShapePathPoint> arch{
      smooth({0, 0}, {0, 0}, {0, -100}),
      smooth({100, 0}, {100, -100}, {100, 0}),
  };
  const core::RgbaImage img = draw_path(arch, false, stroke_only({0, 0, 0, 255}, 2.0f), 1.0f);
  ASSERT_EQ(img.width, 106u);
  ASSERT_EQ(img.height, 106u);
  const Extent e = painted_extent(img);
  EXPECT_EQ(e.y1, 103u + 1u);  // the line at y = 103 plus half the stroke
  EXPECT_NEAR(static_cast<double>(e.y0), 103.0 - 75.0 - 1.0, 1.0);
}

TEST(PathGeometry, HandlesEqualToTheirAnchorsMakeStraightSegments) {
  // One handle off its anchor turns the segment into a curve; moving it changes the image.
  auto straight = polyline({{0, 0}, {100, 0}});
  auto bent = straight;
  bent[0].handle_out = {30, 40};
  const ShapeStyle style = stroke_only({0, 0, 0, 255}, 2.0f);
  const core::RgbaImage a = draw_path(straight, false, style, 1.0f);
  const core::RgbaImage b = draw_path(bent, false, style, 1.0f);
  EXPECT_EQ(a.height, 6u);
  EXPECT_EQ(b.height, 46u);
  EXPECT_NE(a, b);
}

TEST(PathGeometry, NothingToDrawGivesAnEmptyImage) {
  const ShapeStyle both{StrokeStyle{{0, 0, 0, 255}, 4.0f}, models::Color{255, 0, 0, 255}};
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    bool closed;
    ShapeStyle style;
  };
  const Case cases[] = {
      {"no points", {}, true, both},
      {"one point", polyline({{5, 5}}), true, both},
      {"no stroke and no fill", polyline({{0, 0}, {10, 10}, {0, 10}}), true, ShapeStyle{}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_empty(draw_path(c.points, c.closed, c.style, 1.0f))) << c.what;
  }
}

TEST(PathGeometry, ShapePathOverloadDrawsTheSame) {
  models::ShapePath path{polyline({{0, 0}, {30, 0}, {0, 30}}), true};
  PathRasterCache cache = new_path_raster_cache();
  const ShapeStyle style = fill_only({9, 8, 7, 255});
  EXPECT_EQ(rasterize_path(cache, path, style, 1.5f), draw_path(path.points, true, style, 1.5f));
}

}  // namespace
}  // namespace pelorin::shapes
