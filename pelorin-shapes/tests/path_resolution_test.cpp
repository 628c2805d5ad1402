// Paths whose bitmap would exceed what a layer bitmap may be are drawn smaller, at one
// resolution, and shown at their own size; only an extent beyond what a float holds draws
// nothing. Either is reported once per distinct path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "path_test_support.hpp"
#include "pelorin/core/events.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

constexpr float kMax = std::numeric_limits<float>::max();

TEST(PathResolution, OversizedPathsAreDrawnSmallerAndShownAtTheirSize) {
  const ShapeStyle stroke{StrokeStyle{{0, 0, 255, 255}, 8.0f}, std::nullopt};
  const ShapeStyle fill{std::nullopt, Color{255, 0, 0, 255}};
  struct Case {
    const char* name;
    std::vector<ShapePathPoint> points;
    bool closed;
    ShapeStyle style;
    float scale;
    // Drawn: the size it is shown at (within 1 % and the rounding up of the bitmap's size)
    // and a pixel, in shown coordinates, that is inked with `ink`; none: nothing is drawn,
    // with the event `refused` (or none: a geometry that is not finite is not reported).
    std::optional<std::pair<double, double>> shown;
    const char* refused = nullptr;
    Vec2 at{};
    Rgba ink{};
  };
  const Case cases[] = {
      {"wider than a GPU texture", polyline({{0, 0}, {40000, 0}}), false, stroke, 1.0f, std::pair{40012.0, 12.0}, nullptr,
       {20006, 6}, {0, 0, 255, 255}},
      {"wider once scaled", polyline({{0, 0}, {10000, 0}}), false, stroke, 2.5f, std::pair{25024.0, 24.0}, nullptr,
       {12512, 12}, {0, 0, 255, 255}},
      {"too many pixels", polyline({{0, 0}, {8000, 0}, {8000, 8000}, {0, 8000}}), true, fill, 1.0f,
       std::pair{8004.0, 8004.0}, nullptr, {4002, 4002}, {255, 0, 0, 255}},
      {"huge coordinates", polyline({{0, 0}, {1e30f, 0}, {1e30f, 1e30f}}), true, fill, 1.0f,
       std::pair{1e30, 1e30}, nullptr, {9e29f, 1e29f}, {255, 0, 0, 255}},
      {"extent beyond a float", polyline({{-kMax, -kMax}, {kMax, kMax}}), false, stroke, 1.0f, std::nullopt,
       "path too large to draw"},
      {"stroke beyond a float once scaled", polyline({{0, 0}, {1, 1}}), false, stroke, kMax, std::nullopt},
      {"coordinate beyond a float once scaled", polyline({{0, 0}, {kMax, 1}}), false, stroke, 2.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathRasterCache cache = new_path_raster_cache();
    events::ScopedCapture capture;
    const core::LayerBitmap bitmap = rasterize_path_bitmap(cache, c.points, c.closed, c.style, c.scale);
    // A second frame finds the bitmap in the cache and reports nothing.
    if (c.shown) {
      const core::LayerBitmap again = rasterize_path_bitmap(cache, c.points, c.closed, c.style, c.scale);
      EXPECT_EQ(again.image, bitmap.image);
      EXPECT_EQ(again.resolution, bitmap.resolution);
    }
    const auto records = capture.records();
    const core::RgbaImage& image = *bitmap.image;
    if (!c.shown && c.refused == nullptr) {
      EXPECT_TRUE(is_empty(image));
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "pelorin_shapes::path");
    EXPECT_EQ(records[0].level, events::Level::Warn);
    if (!c.shown) {
      EXPECT_TRUE(is_empty(image));
      EXPECT_EQ(records[0].message, c.refused);
      continue;
    }
    EXPECT_EQ(records[0].message, "path drawn at reduced resolution");
    ASSERT_TRUE(core::has_exact_size(image));
    EXPECT_LE(image.width, core::kMaxLayerBitmapSide);
    EXPECT_LE(image.height, core::kMaxLayerBitmapSide);
    EXPECT_LE(std::uint64_t{image.width} * image.height, core::kMaxReducedLayerPixels);
    EXPECT_LT(bitmap.resolution, 1.0f);
    const double r = bitmap.resolution;
    // The padding stays two whole pixels, so only the extent and the stroke shrink.
    EXPECT_NEAR((image.width - 4.0) / r, c.shown->first - 4.0, c.shown->first * 0.01 + 1.0 / r);
    EXPECT_NEAR((image.height - 4.0) / r, c.shown->second - 4.0, c.shown->second * 0.01 + 1.0 / r);
    const auto x = static_cast<std::uint32_t>(c.at.x * r + 2.0);
    const auto y = static_cast<std::uint32_t>(c.at.y * r + 2.0);
    EXPECT_EQ(pixel(image, x, y), c.ink);
  }
}

// The layer is sized and anchored by the path's bounds, which lie centred in the bitmap: its
// stroke, the padding and the rounding up of the bitmap's size lie around them.
TEST(PathResolution, TheBitmapsBoxIsThePathsBoundsAtItsResolution) {
  const ShapeStyle stroke{StrokeStyle{{0, 0, 255, 255}, 4.0f}, std::nullopt};
  const ShapeStyle fill{std::nullopt, Color{255, 0, 0, 255}};
  struct Case {
    const char* name;
    std::vector<ShapePathPoint> points;
    ShapeStyle style;
    float scale;
    core::LayerBitmap::Box box;  // in canvas pixels, before the resolution
  };
  const Case cases[] = {
      {"stroked", polyline({{0, 0}, {300, 0}, {300, 200}, {0, 200}}), stroke, 1.0f, {4, 4, 300, 200}},
      {"fractional bounds", polyline({{10, 20}, {110.5f, 20}, {110.5f, 70.25f}}), fill, 1.0f, {2.25f, 2.375f, 100.5f,
                                                                                               50.25f}},
      {"scaled", polyline({{0, 0}, {300, 0}, {300, 200}, {0, 200}}), fill, 2.5f, {2, 2, 750, 500}},
      {"drawn smaller", polyline({{0, 0}, {40000, 0}, {40000, 10}}), stroke, 1.0f, {0, 0, 40000, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathRasterCache cache = new_path_raster_cache();
    const core::LayerBitmap bitmap = rasterize_path_bitmap(cache, c.points, true, c.style, c.scale);
    const core::LayerBitmap again = rasterize_path_bitmap(cache, c.points, true, c.style, c.scale);
    ASSERT_TRUE(bitmap.box.has_value());
    EXPECT_EQ(again.box, bitmap.box);
    const core::LayerBitmap::Box& box = *bitmap.box;
    const float r = bitmap.resolution;
    EXPECT_FLOAT_EQ(2.0f * box.x + box.width, static_cast<float>(bitmap.image->width));
    EXPECT_FLOAT_EQ(2.0f * box.y + box.height, static_cast<float>(bitmap.image->height));
    EXPECT_NEAR(box.width / r, c.box.width, 1e-3 + c.box.width * 1e-5);
    EXPECT_NEAR(box.height / r, c.box.height, 1e-3 + c.box.height * 1e-5);
    if (r == 1.0f) {
      EXPECT_FLOAT_EQ(box.x, c.box.x);
      EXPECT_FLOAT_EQ(box.y, c.box.y);
    }
  }
}

TEST(PathResolution, PathsThatFitAreDrawnAsBefore) {
  const ShapeStyle both{StrokeStyle{{0, 0, 255, 255}, 4.0f}, Color{255, 0, 0, 255}};
  const auto square = polyline({{0, 0}, {300, 0}, {300, 200}, {0, 200}});
  const auto edge = polyline({{0, 0}, {16000, 0}});
  for (const auto* points : {&square, &edge}) {
    PathRasterCache cache = new_path_raster_cache();
    events::ScopedCapture capture;
    const core::LayerBitmap bitmap = rasterize_path_bitmap(cache, *points, true, both, 1.0f);
    EXPECT_EQ(bitmap.resolution, 1.0f);
    EXPECT_EQ(*bitmap.image, draw_path(*points, true, both, 1.0f));
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(path_resolution(*points, true, both, 1.0f), 1.0);
  }
  // Nothing to draw is not a matter of size.
  EXPECT_EQ(path_resolution(polyline({{0, 0}}), false, both, 1.0f), 1.0);
  EXPECT_EQ(path_resolution(square, true, ShapeStyle{}, 1.0f), 1.0);
}

}  // namespace
}  // namespace pelorin::shapes
