// Where a bitmap has ink, the canvas rectangles a blended draw of it is held to, and the pixels
// any draw of a placed layer can change.
#include "ink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelorin::compositor {
namespace {

struct Dot {
  std::uint32_t x, y;
  std::uint8_t alpha;
};

// Builds a w x h image whose pixels all have red 200 and alpha 0, then sets the alpha of each dot.
// `spare` adds bytes past w*h*4; the red loop runs over those too, so they look like more uninked
// pixels.
core::RgbaImage image_with(std::uint32_t w, std::uint32_t h, std::vector<Dot> dots, std::size_t spare = 0) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4 + spare), w, h};
  // Colour without alpha is no ink: premultiplied it is zero.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = 200;
  // Byte 3 of each pixel is alpha. Dots must lie inside w x h, and a repeated dot keeps the last
  // alpha written.
  for (const Dot& d : dots) image.pixels[(std::size_t(d.y) * w + d.x) * 4 + 3] = d.alpha;
  return image;
}

// Every byte, colour and alpha alike, takes `alpha`, so alpha 0 gives an image without ink.
core::RgbaImage filled(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4, alpha), w, h};
  return image;
}

// Half-open on both axes: {0, 0, 16, 16} holds 15,15 but not 16,16.
bool inside(const TexelRect& r, std::uint32_t x, std::uint32_t y) {
  return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// Widened to 64 bits before multiplying; the test calls this only after expect_covers_ink has
// checked x0 < x1 and y0 < y1.
std::uint64_t area(const TexelRect& r) { return std::uint64_t(r.x1 - r.x0) * (r.y1 - r.y0); }

// Every inked pixel lies in exactly one rectangle; every rectangle is non-empty, inside the
// image and within the bound.
void expect_covers_ink(const core::RgbaImage& image, const std::vector<TexelRect>& rects) {
  EXPECT_LE(rects.size(), kInkRectLimit);
  for (const TexelRect& r : rects) {
    EXPECT_LT(r.x0, r.x1);
    EXPECT_LT(r.y0, r.y1);
    EXPECT_LE(r.x1, image.width);
    EXPECT_LE(r.y1, image.height);
  }
  // Each pixel counts the rectangles holding it: an inked one needs exactly one, and an uninked
  // one may sit in one but never in two.
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      int holders = 0;
      for (const TexelRect& r : rects) holders += inside(r, x, y) ? 1 : 0;
      // Ink is judged by alpha alone, whatever the colour bytes hold.
      const bool ink = image.pixels[(std::size_t(y) * image.width + x) * 4 + 3] != 0;
      if (ink) EXPECT_EQ(holders, 1) << "ink at " << x << "," << y;
      else EXPECT_LE(holders, 1) << "overlap at " << x << "," << y;
    }
}

TEST(InkRects, HoldEveryInkedPixelAndLittleElse) {
  struct Case {
    const char* name;
    core::RgbaImage image;
    std::uint64_t most_area;  // the area the rectangles may take at most
  };
  // The alphas differ, and even alpha 1 counts as ink.
  std::vector<Dot> corners{{0, 0, 1}, {99, 0, 2}, {0, 69, 3}, {99, 69, 255}};
  std::vector<Dot> scattered;
  // One inked pixel in every other tile of a 512 x 512 image: more runs than the bound.
  for (std::uint32_t y = 0; y < 512; y += 16)
    for (std::uint32_t x = (y / 16) % 2 * 16; x < 512; x += 32) scattered.push_back({x + 3, y + 5, 9});
  // The bounds follow 16 x 16 tiles clipped to the image. In the single column, pixel 0,49 falls
  // in tile rows 48..64, which clip to 48..50 for an area of 2. In the 17 x 33 image, pixel 16,32
  // leaves a 1 x 1 rectangle.
  const Case cases[] = {
      {"no ink, colour without alpha", image_with(100, 70, {}), 0},
      {"ink everywhere", filled(100, 70, 1), 100 * 70},
      {"one pixel", image_with(100, 70, {{37, 41, 1}}), 16 * 16},
      {"the four corners", image_with(100, 70, corners), 4 * 16 * 16},
      {"a one-pixel image", image_with(1, 1, {{0, 0, 128}}), 1},
      {"an odd size, last pixel", image_with(17, 33, {{16, 32, 5}}), 1},
      {"a single column", image_with(1, 50, {{0, 49, 5}}), 2},
      {"a single row", image_with(50, 1, {{49, 0, 5}}), 2},
      {"spare bytes past the image are not part of it", image_with(4, 4, {}, 64), 0},
      {"ink in half the tiles, past the bound", image_with(512, 512, scattered), 512 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TexelRect> rects = ink_rects(c.image);
    expect_covers_ink(c.image, rects);
    std::uint64_t total = 0;
    for (const TexelRect& r : rects) total += area(r);
    EXPECT_LE(total, c.most_area);
  }
  // With no alpha anywhere there are no rectangles. A fully opaque image gives one rectangle for
  // the whole image, not one per tile.
  EXPECT_TRUE(ink_rects(filled(3, 2, 0)).empty());
  EXPECT_EQ(ink_rects(filled(100, 70, 255)), (std::vector<TexelRect>{{0, 0, 100, 70}}));
}

// Rectangles that only share an edge count as disjoint, matching the half-open extents.
bool disjoint(const PixelRect& a, const PixelRect& b) {
  return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
}

// The far edges are summed in double, so the test point compares against exact extents.
bool holds(const PixelRect& r, double x, double y) {
  return x >= r.x && x < double(r.x) + r.width && y >= r.y && y < double(r.y) + r.height;
}

// Scissors lie on the canvas, within the bound, and none overlaps another: a pixel in two
// would be blended twice.
void expect_well_formed(const std::vector<PixelRect>& scissors, std::uint32_t cw, std::uint32_t ch) {
  EXPECT_LE(scissors.size(), kInkDrawLimit);
  for (std::size_t i = 0; i < scissors.size(); ++i) {
    const PixelRect& r = scissors[i];
    EXPECT_GT(r.width, 0u);
    EXPECT_GT(r.height, 0u);
    EXPECT_LE(r.x + r.width, cw);
    EXPECT_LE(r.y + r.height, ch);
    for (std::size_t j = i + 1; j < scissors.size(); ++j) EXPECT_TRUE(disjoint(r, scissors[j]));
  }
}

// 960,540 is the centre of the 1920 x 1080 canvas the tests use.
LayerPlacement centred(float w, float h, float rotation = 0.0f, float opacity = 1.0f) {
  return LayerPlacement{960.0f, 540.0f, w, h, rotation, opacity};
}

TEST(InkScissors, HoldTheDrawNearItsInk) {
  const std::vector<TexelRect> one_tile{{800, 480, 816, 496}};
  struct Case {
    const char* name;
    LayerPlacement placement;
    UvRect uv;
    double x, y;  // where the middle of the inked tile lands on the canvas
  };
  // The middle of the tile is texel 808,488. Scaled down to half size, x goes to (808/1920 - 0.5)
  // * 960 + 960 = 884. Cropped to u 0.25..0.75, u 0.4208 becomes 0.3417, which lands at 656.
  // Turned a quarter, the offset (-152, -52) from the centre becomes (52, -152), which lands at
  // 1012,388.
  const Case cases[] = {
      {"one to one", centred(1920, 1080), {}, 808, 488},
      {"turned a quarter", centred(1920, 1080, 1.5707964f), {}, 1012, 388},
      {"scaled down", centred(960, 540), {}, 884, 514},
      {"scaled up", centred(3840, 2160), {}, 656, 436},
      {"cropped to its right half", centred(1920, 1080), {0.25f, 0.0f, 0.75f, 1.0f}, 656, 488},
      {"mirrored", centred(1920, 1080), {1.0f, 0.0f, 0.0f, 1.0f}, 1112, 488},
      {"at half opacity", centred(1920, 1080, 0.0f, 0.5f), {}, 808, 488},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scissors = ink_scissors(one_tile, 1920, 1080, c.placement, c.uv, 1920, 1080);
    ASSERT_TRUE(scissors.has_value());
    expect_well_formed(*scissors, 1920, 1080);
    ASSERT_EQ(scissors->size(), 1u);
    EXPECT_TRUE(holds(scissors->front(), c.x, c.y));
    // The one scissor must stay under 96 x 96 pixels, tight around a tile that is 16 texels wide
    // on the texture.
    EXPECT_LT(std::uint64_t(scissors->front().width) * scissors->front().height, 96u * 96u);
  }
}

TEST(InkScissors, DrawNothingWithoutInkAndOnceWhenInkIsEverywhere) {
  // No ink gives an empty list, not nullopt.
  EXPECT_EQ(ink_scissors({}, 64, 64, centred(64, 64), {}, 1920, 1080), std::vector<PixelRect>{});
  const std::vector<TexelRect> whole{{0, 0, 64, 64}};
  // Ink over the whole texture gives nullopt rather than a list of scissors.
  EXPECT_FALSE(ink_scissors(whole, 64, 64, centred(64, 64), {}, 1920, 1080).has_value());
  // Ink off the crop, or a layer off the canvas, changes nothing.
  const std::vector<TexelRect> left{{0, 0, 16, 64}};
  // The crop keeps u 0.5..1, while the ink spans texels 0..16 of 640, about u 0..0.025, all
  // outside it.
  EXPECT_EQ(ink_scissors(left, 640, 64, centred(320, 64), {0.5f, 0.0f, 1.0f, 1.0f}, 1920, 1080),
            std::vector<PixelRect>{});
  // With its centre at x -400 and width 640, the layer spans x -720..-80, left of the canvas.
  EXPECT_EQ(ink_scissors(left, 640, 64, LayerPlacement{-400.0f, 30.0f, 640.0f, 64.0f, 0.0f, 1.0f}, {}, 1920, 1080),
            std::vector<PixelRect>{});
}

TEST(InkScissors, LeaveOutOfReachPlacementsToOneDraw) {
  const std::vector<TexelRect> tile{{16, 16, 32, 32}};
  const LayerPlacement cases[] = {
      {NAN, 540.0f, 640.0f, 640.0f, 0.0f, 1.0f},
      {960.0f, 540.0f, INFINITY, 640.0f, 0.0f, 1.0f},
      {960.0f, 540.0f, 640.0f, 640.0f, NAN, 1.0f},
      {960.0f, 540.0f, 640.0f, 640.0f, 0.0f, NAN},
      {960.0f, 540.0f, 3.0e7f, 3.0e7f, 0.0f, 1.0f},
  };
  // NaN, infinite and 3e7-wide placements each yield nullopt.
  for (const LayerPlacement& p : cases) EXPECT_FALSE(ink_scissors(tile, 640, 640, p, {}, 1920, 1080).has_value());
  // A crop with zero width (u 0.5..0.5) also yields nullopt.
  EXPECT_FALSE(ink_scissors(tile, 640, 640, centred(640, 640), {0.5f, 0.0f, 0.5f, 1.0f}, 1920, 1080).has_value());
}

TEST(InkScissors, StayWithinTheBoundForScatteredInk) {
  std::vector<TexelRect> dots;
  // These are 2 x 2 dots on a 64-pixel checkerboard: 17 rows of 15, or 255 in all.
  for (std::uint32_t y = 0; y < 1080; y += 64)
    for (std::uint32_t x = (y / 64) % 2 * 64; x < 1920; x += 128) dots.push_back({x, y, x + 2, y + 2});
  for (const float turn : {0.0f, 0.3f}) {
    const auto scissors = ink_scissors(dots, 1920, 1080, centred(1920, 1080, turn), {}, 1920, 1080);
    // Either result is accepted; only a returned list is checked for shape.
    if (scissors) expect_well_formed(*scissors, 1920, 1080);
  }
}

// The pixels a draw can change: the quad's box and the margin of its rounding, inside the
// canvas; hostile placements fall back on the whole canvas instead of a wrong bound.
TEST(PlacementPixels, BoundTheQuadAndFallBackOnTheWholeCanvas) {
  const PixelRect whole{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    LayerPlacement p;
    PixelRect want;
  };
  // In these cases the quad's box grows by 3 pixels per side. The 64-wide square at 100 spans
  // 68..132 and becomes 65..135. Turned a quarter, 64 x 32 spans x 84..116 and becomes 81..119.
  // The corner case's -50..50 clips to 0..53, and a box wholly off the canvas is empty.
  const Case cases[] = {
      {"a square", {100.0f, 100.0f, 64.0f, 64.0f, 0.0f, 1.0f}, {65, 65, 70, 70}},
      {"turned a quarter", {100.0f, 100.0f, 64.0f, 32.0f, 1.5707964f, 1.0f}, {81, 65, 38, 70}},
      {"over the top left corner", {0.0f, 0.0f, 100.0f, 100.0f, 0.0f, 1.0f}, {0, 0, 53, 53}},
      {"off the canvas", {-500.0f, 50.0f, 100.0f, 100.0f, 0.0f, 1.0f}, {}},
      {"a NaN centre", {NAN, 50.0f, 100.0f, 100.0f, 0.0f, 1.0f}, whole},
      {"an infinite width", {50.0f, 50.0f, INFINITY, 100.0f, 0.0f, 1.0f}, whole},
      {"a NaN turn", {50.0f, 50.0f, 100.0f, 100.0f, NAN, 1.0f}, whole},
      {"1e30 wide", {50.0f, 50.0f, 1.0e30f, 100.0f, 0.0f, 1.0f}, whole},
      {"far out, where single precision misses by pixels", {-5.0e8f, 50.0f, 1.0e9f, 100.0f, 0.0f, 1.0f}, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placement_pixels(c.p, 1920, 1080), c.want);
  }
}

}  // namespace
}  // namespace pelorin::compositor
