// Paths as a project file may hold them: non-finite and huge coordinates, huge strokes and
// scales, and long paths. None may crash, and none may allocate beyond the bitmap bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

const ShapeStyle kBoth{StrokeStyle{{0, 0, 255, 255}, 4.0f}, Color{255, 0, 0, 255}};

TEST(PathHostile, NonFiniteOrOverflowingCoordinatesGiveAnEmptyImage) {
  auto with = [](auto change) {
    auto pts = polyline({{0, 0}, {50, 0}, {50, 50}});
    change(pts);
    return pts;
  };
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    bool closed;
    float scale;
  };
  const Case cases[] = {
      {"NaN anchor", with([](auto& p) { p[1].anchor.x = kNaN; }), false, 1.0f},
      {"NaN first anchor", with([](auto& p) { p[0].anchor.y = kNaN; }), false, 1.0f},
      {"infinite anchor", with([](auto& p) { p[2].anchor.y = kInf; }), false, 1.0f},
      {"negative infinite anchor", with([](auto& p) { p[1].anchor.x = -kInf; }), true, 1.0f},
      {"infinite handle", with([](auto& p) { p[0].handle_out.x = kInf; }), false, 1.0f},
      {"NaN handle of the closing curve", with([](auto& p) { p[0].handle_in.y = kNaN; }), true, 1.0f},
      {"finite until scaled", with([](auto& p) { p[1].anchor.x = kMax; }), false, 2.0f},
      {"every coordinate NaN", std::vector<ShapePathPoint>(3, corner(kNaN, kNaN)), true, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_empty(draw_path(c.points, c.closed, kBoth, c.scale))) << c.what;
    PathRasterCache cache = new_path_raster_cache();
    EXPECT_TRUE(is_empty(rasterize_path(cache, c.points, c.closed, kBoth, c.scale))) << c.what;
  }
}

TEST(PathHostile, HandlesThatNoSegmentUsesAreNotLookedAt) {
  // Open: the first point's incoming and the last point's outgoing handle are unused.
  auto pts = polyline({{0, 0}, {50, 0}});
  pts[0].handle_in = {kNaN, kInf};
  pts[1].handle_out = {-kInf, kNaN};
  const core::RgbaImage img = draw_path(pts, false, kBoth, 1.0f);
  EXPECT_EQ(img.width, 58u);
  EXPECT_EQ(img.height, 8u);
  // Closed, the return segment uses them: nothing can be drawn.
  EXPECT_TRUE(is_empty(draw_path(pts, true, kBoth, 1.0f)));
}

TEST(PathHostile, BitmapsBeyondTheBoundAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    float stroke_width;
    float scale;
  };
  const Case cases[] = {
      {"spread to the float limit", polyline({{-kMax, -kMax}, {kMax, kMax}}), 1.0f, 1.0f},
      {"huge coordinates", polyline({{0, 0}, {1e30f, 1e30f}}), 1.0f, 1.0f},
      {"wider than the rasteriser addresses", polyline({{0, 0}, {40000, 0}}), 1.0f, 1.0f},
      {"too many pixels", polyline({{0, 0}, {8000, 8000}}), 1.0f, 1.0f},
      {"huge stroke", polyline({{0, 0}, {10, 0}}), 1e30f, 1.0f},
      {"infinite stroke", polyline({{0, 0}, {10, 0}}), kInf, 1.0f},
      {"huge scale", polyline({{0, 0}, {1, 1}}), 1.0f, kMax},
      {"huge scale times stroke", polyline({{0, 0}, {0, 0}}), 10.0f, 1e37f},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_empty(draw_path(c.points, false, stroke_only({0, 0, 0, 255}, c.stroke_width), c.scale)))
        << c.what;
  }
}

TEST(PathHostile, LargestAllowedBitmapsAreDrawn) {
  // Right at the side bound, and a square just under the pixel bound.
  const core::RgbaImage wide = draw_path(polyline({{0, 0}, {32763, 0}}), false,
                                         stroke_only({0, 0, 0, 255}, 0.0f), 1.0f);
  EXPECT_EQ(wide.width, kMaxPathBitmapSide);
  EXPECT_EQ(wide.height, 4u);
  const auto big = polyline({{0, 0}, {5000, 0}, {5000, 5000}, {0, 5000}});
  const core::RgbaImage square = draw_path(big, true, fill_only({1, 2, 3, 255}), 1.0f);
  ASSERT_EQ(square.width, 5004u);
  ASSERT_TRUE(core::has_exact_size(square));
  EXPECT_EQ(pixel(square, 2502, 2502), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(pixel(square, 5003, 5003), kClear);
}

TEST(PathHostile, SmallPathFarFromTheOriginKeepsItsShape) {
  // Coordinates near 1e7 are whole floats; the drawing sees only their differences.
  const auto line = polyline({{1e7f, 1e7f}, {1e7f + 100, 1e7f}});
  const core::RgbaImage img = draw_path(line, false, stroke_only({0, 0, 0, 255}, 2.0f), 1.0f);
  ASSERT_EQ(img.width, 106u);
  ASSERT_EQ(img.height, 6u);
  EXPECT_EQ(pixel(img, 53, 2).a, 255);
  EXPECT_EQ(pixel(img, 53, 3).a, 255);
  EXPECT_EQ(pixel(img, 53, 0), kClear);
  // So huge that every point is the same float: a single round dot.
  const auto dot = polyline({{1e30f, -1e30f}, {1e30f, -1e30f}});
  const core::RgbaImage d = draw_path(dot, false, stroke_only({0, 0, 0, 255}, 4.0f), 1.0f);
  EXPECT_EQ(d.width, 8u);
  EXPECT_EQ(pixel(d, 4, 4).a, 255);
}

TEST(PathHostile, TinyAndSubnormalScalesCollapseToASpot) {
  const auto tri = polyline({{0, 0}, {100, 0}, {0, 100}});
  for (float s : {1e-30f, std::numeric_limits<float>::denorm_min()}) {
    const core::RgbaImage img = draw_path(tri, true, kBoth, s);
    EXPECT_EQ(img.width, 4u) << s;
    EXPECT_EQ(img.height, 4u) << s;
  }
}

TEST(PathHostile, ThousandsOfPoints) {
  // A smooth outline of 6000 curve segments and a self-crossing scribble of 1500 lines.
  std::vector<ShapePathPoint> ring;
  const int n = 6000;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    const auto at = [&](double r, double dt) {
      return Vec2{static_cast<float>(r * std::cos(t + dt)), static_cast<float>(r * std::sin(t + dt))};
    };
    ring.push_back(smooth(at(300, 0), at(300, -0.0001), at(300, 0.0001)));
  }
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coord(0.0f, 500.0f);
  std::vector<ShapePathPoint> scribble;
  for (int i = 0; i < 1500; ++i) scribble.push_back(corner(coord(rng), coord(rng)));

  PathRasterCache cache = new_path_raster_cache();
  const core::RgbaImage disc = rasterize_path(cache, ring, true, kBoth, 1.0f);
  ASSERT_EQ(disc.width, 608u);
  EXPECT_EQ(pixel(disc, 304, 304), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(disc, 304, 5).b, 255);  // on the stroked outline
  const core::RgbaImage mess = rasterize_path(cache, scribble, true, kBoth, 1.0f);
  EXPECT_LE(mess.width, 508u);
  EXPECT_TRUE(core::has_exact_size(mess));
  EXPECT_GT(covered_area(mess), 0.0);
  EXPECT_EQ(rasterize_path(cache, scribble, true, kBoth, 1.0f), mess);
}

TEST(PathHostile, PathsBeyondThePointBoundAreRefused) {
  std::vector<ShapePathPoint> at_bound(kMaxPathPoints, corner(3, 3));
  at_bound.back() = corner(40, 40);
  EXPECT_EQ(draw_path(at_bound, true, kBoth, 1.0f).width, 45u);
  at_bound.push_back(corner(3, 3));
  EXPECT_TRUE(is_empty(draw_path(at_bound, true, kBoth, 1.0f)));
}

TEST(PathHostile, RasterWorkCountsTheEdgesOnEachPixelRow) {
  std::vector<ShapePathPoint> zigzag;
  for (int i = 0; i < 10; ++i) zigzag.push_back(corner(10.0f * i, i % 2 == 0 ? 0.0f : 50.0f));
  std::vector<ShapePathPoint> crowded;
  for (int i = 0; i < 5000; ++i) crowded.push_back(corner(0.01f * i, i % 2 == 0 ? 0.0f : 10.0f));
  // Handles 80 below both ends of a segment 10 across; and 300 to the right of one 10 high.
  const std::vector<ShapePathPoint> tall_curve{smooth({0, 0}, {0, 0}, {0, 80}), smooth({10, 0}, {10, 80}, {10, 0})};
  const std::vector<ShapePathPoint> wide_curve{smooth({0, 0}, {0, 0}, {300, 0}),
                                               smooth({0, 10}, {300, 10}, {0, 10})};
  const ShapeStyle thin = stroke_only({0, 0, 255, 255}, 2.0f);
  const ShapeStyle fill = fill_only({255, 0, 0, 255});
  const ShapeStyle both{StrokeStyle{{0, 0, 255, 255}, 2.0f}, Color{255, 0, 0, 255}};
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    bool closed;
    ShapeStyle style;
    float scale;
    std::uint64_t work;
  };
  // A stroke 2 wide: two sides over the segment's rows, and two edges over each round cap's
  // 3 rows; a zigzag's joins turn some 0.87 or 0.72 of a half turn, covering 2 rows each, and
  // run their insides back to the path and out, two edges a fifth of a row long (one or two
  // rows each). A curve's sides sweep round its control polygon's two right angles, four edges
  // over 2 rows each. Each pair of pixels of the padded bounds counts as an edge-row.
  const auto pixels = [](int w, int h) { return static_cast<std::uint64_t>(w * h / 2); };
  const Case cases[] = {
      {"level line: its caps alone", polyline({{0, 5}, {100, 5}}), false, thin, 1.0f, 2 * 3 * 2 + pixels(106, 6)},
      {"vertical line of 100 rows", polyline({{0, 0.5f}, {0, 99.5f}}), false, thin, 1.0f,
       2 * 100 + 2 * 3 * 2 + pixels(6, 105)},
      {"its fill, there and back", polyline({{0, 0.5f}, {0, 99.5f}}), true, fill, 1.0f, 2 * 100 + pixels(4, 103)},
      {"twice the scale", polyline({{0, 0.5f}, {0, 99.5f}}), true, fill, 2.0f, 2 * 199 + pixels(4, 202)},
      {"an open path is not filled", polyline({{0, 0.5f}, {0, 99.5f}}), false, fill, 1.0f, 0},
      {"zigzag of 9 segments 51 rows high", zigzag, false, thin, 1.0f,
       9 * 2 * 51 + 8 * 2 * 2 + 27 + 2 * 3 * 2 + pixels(96, 56)},
      {"closed zigzag filled and stroked", zigzag, true, both, 1.0f,
       10 * 51 + 10 * 2 * 51 + 10 * 2 * 2 + 36 + pixels(96, 56)},
      {"crowded rows count more", crowded, true, fill, 1.0f, 11 * (5000 + 5000 * 5000 / 1024) + 377},
      {"curve below its ends", tall_curve, false, thin, 1.0f, 2 * 81 + 2 * 4 * 2 + 2 * 3 * 2 + pixels(16, 86)},
      {"curve beside its ends", wide_curve, false, thin, 1.0f, 2 * 301 + 2 * 4 * 2 + 2 * 3 * 2 + pixels(306, 16)},
      {"nothing to draw", zigzag, true, ShapeStyle{}, 1.0f, 0},
      {"one point", polyline({{0, 0}}), true, both, 1.0f, 0},
      {"infinite once scaled", polyline({{0, 0}, {0, 3e38f}}), false, thin, 2.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(path_raster_work(c.points, c.closed, c.style, c.scale), c.work) << c.what;
}

// Hostile numbers give no estimate where nothing is drawn, and a small one for a short path
// drawn at reduced resolution or of vanishing size: no row table beyond the bitmap's side,
// and no more pixels than the largest bitmap.
TEST(PathHostile, RasterWorkOfHostileNumbersIsBounded) {
  const float kTiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    float stroke_width;
    float scale;
    bool drawn;
  };
  const Case cases[] = {
      {"NaN anchor", polyline({{0, 0}, {kNaN, 5}, {5, 5}}), 2.0f, 1.0f, false},
      {"infinite anchor", polyline({{0, 0}, {5, kInf}}), 2.0f, 1.0f, false},
      {"spread to the float limit", polyline({{-kMax, -kMax}, {kMax, kMax}, {-kMax, kMax}}), 2.0f, 1.0f, false},
      {"infinite once scaled", polyline({{0, 0}, {0, 1e38f}, {1e38f, 0}}), 2.0f, 1e10f, false},
      {"1e38 tall, drawn smaller", polyline({{0, 0}, {0, 1e38f}, {1e38f, 0}}), 2.0f, 1.0f, true},
      {"denormal points", polyline({{0, 0}, {kTiny, kTiny}, {0, kTiny}}), 2.0f, 1.0f, true},
      {"NaN stroke width", polyline({{0, 0}, {0, 50}, {50, 0}}), kNaN, 1.0f, true},
      {"infinite stroke width", polyline({{0, 0}, {0, 50}, {50, 0}}), kInf, 1.0f, false},
      {"NaN scale draws at 1", polyline({{0, 0}, {0, 50}, {50, 0}}), 2.0f, kNaN, true},
  };
  for (const Case& c : cases) {
    const ShapeStyle style{StrokeStyle{{0, 0, 255, 255}, c.stroke_width}, Color{255, 0, 0, 255}};
    const std::uint64_t work = path_raster_work(c.points, true, style, c.scale);
    if (c.drawn) {
      EXPECT_GT(work, 0u) << c.what;
      EXPECT_LT(work, 8 * std::uint64_t{kMaxPathBitmapSide} + kMaxPathBitmapPixels / 2) << c.what;
    } else {
      EXPECT_EQ(work, 0u) << c.what;
    }
  }
}

// Segments that cross the whole picture cost the rasteriser points x rows and more: such a
// path is refused before it is drawn, while one with fewer of its points is drawn.
TEST(PathHostile, PathsBeyondTheWorkBoundAreRefused) {
  std::vector<ShapePathPoint> zigzag;
  for (int i = 0; i < 100000; ++i) zigzag.push_back(corner(0.02f * i, i % 2 == 0 ? 0.0f : 2000.0f));
  ASSERT_GT(path_raster_work(zigzag, true, kBoth, 1.0f), kMaxPathRasterWork);
  EXPECT_TRUE(is_empty(draw_path(zigzag, true, kBoth, 1.0f)));
  PathRasterCache cache = new_path_raster_cache();
  EXPECT_TRUE(is_empty(*rasterize_path_bitmap(cache, zigzag, true, kBoth, 1.0f).image));
  zigzag.resize(300);
  EXPECT_LE(path_raster_work(zigzag, true, kBoth, 1.0f), kMaxPathRasterWork);
  EXPECT_FALSE(is_empty(draw_path(zigzag, true, kBoth, 1.0f)));
}

std::vector<ShapePathPoint> ring(int count, double radius) {
  std::vector<ShapePathPoint> points;
  for (int i = 0; i < count; ++i) {
    const double turn = 2 * std::numbers::pi * i / count;
    points.push_back(corner(static_cast<float>(radius * std::cos(turn)), static_cast<float>(radius * std::sin(turn))));
  }
  return points;
}

// The inside of every join of a wide stroke runs back to the path and out again: around a
// small circle those edges all cross its centre, and drawing took minutes. Points closer than
// a pixel are merged, so such rings are drawn as the disc they make, and the same ring of
// points a pixel or more apart is refused.
TEST(PathHostile, WideStrokesAroundManyPoints) {
  struct Case {
    const char* what;
    int count;
    double radius;
    float width;
    bool drawn;
  };
  const Case cases[] = {
      {"20000 points around 1000, 512 wide", 20000, 1000, 512, false},
      {"5000 points around 1000, 512 wide", 5000, 1000, 512, true},
      {"160000 points around 100, 512 wide", 160000, 100, 512, true},
      {"524496 points around 100, 512 wide", 524496, 100, 512, true},
      {"100000 points around 100, 1000 wide", 100000, 100, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ShapePathPoint> points = ring(c.count, c.radius);
    const ShapeStyle style = stroke_only({0, 0, 255, 255}, c.width);
    const std::uint64_t work = path_raster_work(points, true, style, 1.0f);
    if (!c.drawn) {
      ASSERT_GT(work, kMaxPathRasterWork);
      EXPECT_TRUE(is_empty(draw_path(points, true, style, 1.0f)));
      continue;
    }
    ASSERT_LE(work, kMaxPathRasterWork);
    const core::RgbaImage img = draw_path(points, true, style, 1.0f);
    // The stroke's outer edge, with the 2-pixel padding all round.
    const double outer = c.radius + c.width / 2;
    const auto side = static_cast<std::uint32_t>(std::ceil(2 * outer + 4));
    ASSERT_EQ(img.width, side);
    ASSERT_EQ(img.height, side);
    const std::uint32_t mid = side / 2;
    EXPECT_EQ(pixel(img, mid, mid), (c.width / 2 > c.radius ? Rgba{0, 0, 255, 255} : kClear));
    EXPECT_EQ(pixel(img, mid + static_cast<std::uint32_t>(c.radius), mid), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(img, static_cast<std::uint32_t>(mid + outer - 2), mid), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(img, static_cast<std::uint32_t>(mid + outer + 1), mid), kClear);
    // As much ink as the ring drawn from points a pixel apart.
    const std::vector<ShapePathPoint> coarse = ring(static_cast<int>(2 * std::numbers::pi * c.radius), c.radius);
    EXPECT_NEAR(covered_area(img), covered_area(draw_path(coarse, true, style, 1.0f)), 2 * outer);
  }
}

TEST(PathHostile, ManyCoincidentPoints) {
  const std::vector<ShapePathPoint> same(5000, corner(3, 3));
  const core::RgbaImage img = draw_path(same, true, kBoth, 1.0f);
  EXPECT_EQ(img.width, 8u);
  EXPECT_EQ(img.height, 8u);
}

}  // namespace
}  // namespace pelorin::shapes
