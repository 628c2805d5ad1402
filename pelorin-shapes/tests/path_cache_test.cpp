// The path raster cache: keys by bit pattern, hits, and emptying whole at its bound.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "path_cache_entries.hpp"
#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

// Each test gets a fresh, empty cache and a triangle styled with both a stroke and a fill.
struct PathCache : ::testing::Test {
  PathRasterCache cache = new_path_raster_cache();
  std::vector<ShapePathPoint> triangle = polyline({{0, 0}, {30, 0}, {0, 30}});
  ShapeStyle style{StrokeStyle{{0, 0, 255, 255}, 2.0f}, Color{255, 0, 0, 255}};
};

TEST_F(PathCache, MissDrawsAndStoresHitReturnsTheStoredImage) {
  const core::RgbaImage first = rasterize_path(cache, triangle, true, style, 1.0f);
  // On a miss the result must match a direct draw, and exactly one entry is stored.
  EXPECT_EQ(first, draw_path(triangle, true, style, 1.0f));
  ASSERT_EQ(cache.entries.size(), 1u);
  ASSERT_EQ(*cache.entries.begin()->second.image, first);
  EXPECT_EQ(cache.entries.begin()->second.work, path_raster_work(triangle, true, style, 1.0f));
  // Store a marked image and work in its place: a hit must hand them back rather than draw again.
  core::RgbaImage marked = first;
  // A pixel no draw would produce here marks the replaced entry, so a 42 read back proves that a
  // hit returns the stored image.
  marked.pixels[0] = 42;
  store_path_raster(cache, path_raster_key(triangle, true, style, 1.0f),
                    {std::make_shared<const core::RgbaImage>(std::move(marked)), 4242, {}});
  EXPECT_EQ(rasterize_path(cache, triangle, true, style, 1.0f).pixels[0], 42);
  EXPECT_EQ(cache.entries.size(), 1u);
  // A layer's bitmap shares the stored image itself, and counts the stored work.
  std::uint64_t work = 0;
  // Pointer equality: the bitmap holds the stored image itself, and the work it reports is the
  // stored 4242, not a recount.
  EXPECT_EQ(rasterize_path_bitmap(cache, triangle, true, style, 1.0f, &work).image,
            cache.entries.begin()->second.image);
  EXPECT_EQ(work, 4242u);
}

TEST_F(PathCache, EmptyResultsAreCachedToo) {
  const auto one_point = polyline({{1, 1}});
  // A one-point open path draws nothing, yet it still takes an entry, so repeating it is a hit.
  EXPECT_TRUE(is_empty(rasterize_path(cache, one_point, false, style, 1.0f)));
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST_F(PathCache, EveryInputThatChangesThePixelsIsPartOfTheKey) {
  const PathRasterKey base = path_raster_key(triangle, true, style, 1.0f);
  auto moved_handle = triangle;
  moved_handle[1].handle_in.x += 1.0f;
  auto moved_anchor = triangle;
  // One float step, the smallest change possible, still gives a different key.
  moved_anchor[2].anchor.y = std::nextafter(30.0f, 31.0f);
  ShapeStyle other_stroke_colour = style;
  other_stroke_colour.stroke->rgba.a = 254;
  ShapeStyle other_width = style;
  other_width.stroke->width = 2.5f;
  ShapeStyle no_stroke = style;
  no_stroke.stroke.reset();
  ShapeStyle invisible_stroke = style;
  // A stroke or fill that is present but invisible still differs from an absent one, because
  // presence sets its own flag.
  invisible_stroke.stroke = StrokeStyle{};  // present, but zero colour and width
  ShapeStyle other_fill = style;
  other_fill.fill->g = 1;
  ShapeStyle no_fill = style;
  no_fill.fill.reset();
  ShapeStyle transparent_fill = style;
  transparent_fill.fill = Color{};

  const PathRasterKey others[] = {
      path_raster_key(moved_handle, true, style, 1.0f),
      path_raster_key(moved_anchor, true, style, 1.0f),
      path_raster_key(triangle, false, style, 1.0f),
      path_raster_key(triangle, true, other_stroke_colour, 1.0f),
      path_raster_key(triangle, true, other_width, 1.0f),
      path_raster_key(triangle, true, no_stroke, 1.0f),
      path_raster_key(triangle, true, invisible_stroke, 1.0f),
      path_raster_key(triangle, true, other_fill, 1.0f),
      path_raster_key(triangle, true, no_fill, 1.0f),
      path_raster_key(triangle, true, transparent_fill, 1.0f),
      path_raster_key(triangle, true, style, 2.0f),
      path_raster_key(triangle, true, style, -1.0f),
      path_raster_key(std::vector<ShapePathPoint>(triangle.begin(), triangle.end() - 1), true, style, 1.0f),
  };
  // Every pair among the 13 variants must differ as well (78 pairs), not just each variant from
  // the base.
  for (std::size_t i = 0; i < std::size(others); ++i) {
    EXPECT_NE(others[i], base) << i;
    for (std::size_t j = i + 1; j < std::size(others); ++j) EXPECT_NE(others[i], others[j]) << i << " " << j;
  }
  EXPECT_EQ(path_raster_key(triangle, true, style, 1.0f), base);
}

TEST_F(PathCache, ScalesAreComparedByBitPattern) {
  const float nan_a = std::numeric_limits<float>::quiet_NaN();
  // Setting the lowest mantissa bit keeps the value a quiet NaN but gives it a different bit
  // pattern.
  const float nan_b = std::bit_cast<float>(std::bit_cast<std::uint32_t>(nan_a) | 1u);
  ASSERT_TRUE(std::isnan(nan_b));
  // All of these draw at scale 1, yet each is its own entry and finds itself again.
  const float scales[] = {1.0f, 0.0f, -0.0f, -1.0f, nan_a, nan_b};
  const core::RgbaImage at_one = draw_path(triangle, true, style, 1.0f);
  for (float s : scales) EXPECT_EQ(rasterize_path(cache, triangle, true, style, s), at_one);
  EXPECT_EQ(cache.entries.size(), std::size(scales));
  for (float s : scales) rasterize_path(cache, triangle, true, style, s);
  // The second pass finds all six, so the count stays at 6.
  EXPECT_EQ(cache.entries.size(), std::size(scales));
}

TEST_F(PathCache, ThirtyThirdDistinctPathEmptiesTheCacheBeforeItIsStored) {
  // Each i moves the end point, so every call gives a distinct key.
  auto nth = [&](int i) { return polyline({{0, 0}, {static_cast<float>(10 + i), 5}}); };
  for (int i = 0; i < 32; ++i) rasterize_path(cache, nth(i), false, style, 1.0f);
  ASSERT_EQ(cache.entries.size(), kPathRasterCacheLimit);
  // Seen paths are hits and add nothing.
  rasterize_path(cache, nth(0), false, style, 1.0f);
  rasterize_path(cache, nth(31), false, style, 1.0f);
  ASSERT_EQ(cache.entries.size(), 32u);

  const core::RgbaImage img = rasterize_path(cache, nth(32), false, style, 1.0f);
  EXPECT_EQ(img, draw_path(nth(32), false, style, 1.0f));
  // The 33rd key empties the 32 stored entries before it is stored, leaving itself alone.
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_TRUE(find_path_raster(cache, path_raster_key(nth(32), false, style, 1.0f)).has_value());
  EXPECT_FALSE(find_path_raster(cache, path_raster_key(nth(0), false, style, 1.0f)).has_value());
}

// A layer's bitmap counts its path's work alike drawn afresh and found in the cache: drawn,
// drawn at reduced resolution, refused for its work, and nothing to draw.
TEST_F(PathCache, APathsWorkIsTheSameFromTheCache) {
  std::vector<ShapePathPoint> zigzag;
  // 100000 points zigzagging 2000 high, so the work exceeds kMaxPathRasterWork.
  for (int i = 0; i < 100000; ++i) zigzag.push_back(corner(0.02f * static_cast<float>(i), i % 2 == 0 ? 0.0f : 2000.0f));
  struct Case {
    const char* what;
    std::vector<ShapePathPoint> points;
    bool closed;
    std::uint64_t at_least;
  };
  const Case cases[] = {
      {"triangle", triangle, true, 1},
      {"band drawn at reduced resolution", polyline({{0, 0}, {2e6f, 0}, {2e6f, 540}, {0, 540}}), true, 1},
      {"zigzag beyond the bound", zigzag, true, kMaxPathRasterWork + 1},
      {"one point", polyline({{1, 1}}), false, 0},
      {"NaN point", polyline({{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 5}}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t expected = path_raster_work(c.points, c.closed, style, 1.0f);
    EXPECT_GE(expected, c.at_least);
    // The first pass misses and stores an entry; the second is a hit. Both must report the same
    // work.
    for (const char* round : {"drawn", "cached"}) {
      // Preset to 42 so that a call which wrote nothing would fail, including the cases expecting
      // 0.
      std::uint64_t work = 42;
      rasterize_path_bitmap(cache, c.points, c.closed, style, 1.0f, &work);
      EXPECT_EQ(work, expected) << round;
    }
  }
}

TEST_F(PathCache, StoringAnExistingKeyReplacesItsImage) {
  const PathRasterKey key = path_raster_key(triangle, true, style, 1.0f);
  store_path_raster(cache, key, {std::make_shared<const core::RgbaImage>(core::new_rgba_image(1, 1)), 1, {}});
  // The second store under the same key replaces both the image and the work rather than adding an
  // entry.
  store_path_raster(cache, key, {std::make_shared<const core::RgbaImage>(core::new_rgba_image(2, 2)), 2, {}});
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(find_path_raster(cache, key)->image->width, 2u);
  EXPECT_EQ(find_path_raster(cache, key)->work, 2u);
}

}  // namespace
}  // namespace pelorin::shapes
