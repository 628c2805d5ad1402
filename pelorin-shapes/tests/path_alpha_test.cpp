// The conversion from the rasteriser's premultiplied pixels to straight-alpha RGBA.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "path_pixels.hpp"
#include "path_test_support.hpp"

namespace pelorin::shapes {
namespace {

using namespace test;

// Checked for all 256 channel values: alpha 0 sends every channel to 0, even a nonzero one, and
// alpha 255 leaves it unchanged.
TEST(PathAlpha, TransparentAndOpaquePixelsAreExact) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(unpremultiply_channel(static_cast<std::uint8_t>(c), 0), 0) << c;
    EXPECT_EQ(unpremultiply_channel(static_cast<std::uint8_t>(c), 255), c) << c;
  }
}

TEST(PathAlpha, RoundsHalfUpAndClampsChannelsAboveAlpha) {
  struct Case {
    std::uint8_t c, a, out;
  };
  // 64 / (128 / 255) = 127.5 rounds up; 1 / (3 / 255) = 85; a channel above its alpha
  // (never made by a sound premultiplication) is held at 255.
  for (const Case k : {Case{64, 128, 128}, Case{1, 3, 85}, Case{2, 3, 170}, Case{200, 100, 255},
                       Case{0, 17, 0}, Case{17, 17, 255}}) {
    // Further cases traced: 2 / (3 / 255) = 170; 200 / (100 / 255) = 510, held at 255; 17 / (17 /
    // 255) = 255.
    EXPECT_EQ(unpremultiply_channel(k.c, k.a), k.out) << int(k.c) << " / " << int(k.a);
  }
}

// Only alphas from 128 up are held to one step. Lower down the premultiplied value loses too much:
// with a = 2 and c = 100, premultiplying gives 1, which comes back as 128.
TEST(PathAlpha, PremultipliedColoursComeBackWithinOneStepFromHalfAlphaUp) {
  for (int a = 128; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const auto premultiplied = static_cast<std::uint8_t>(std::lround(c * a / 255.0));
      const int back = unpremultiply_channel(premultiplied, static_cast<std::uint8_t>(a));
      ASSERT_LE(std::abs(back - c), 1) << "c " << c << " a " << a;
    }
  }
}

TEST(PathAlpha, WordsWithAlphaOnTopBecomeRgbaBytes) {
  // 0xff102030 is opaque and comes back as 0x10, 0x20, 0x30. In 0x80400000, red 64 under alpha 128
  // becomes 128. In 0x80000080, blue 128 under alpha 128 becomes 255, in the third byte of the
  // last pixel.
  const std::uint32_t words[] = {0xff102030u, 0x80400000u, 0x00000000u, 0x80000080u};
  // The three 0xee bytes past the last whole pixel must come through unchanged.
  std::vector<std::uint8_t> bytes(sizeof words + 3, 0xee);  // a trailing partial pixel
  std::memcpy(bytes.data(), words, sizeof words);
  premultiplied_argb32_to_straight_rgba(bytes);
  const std::vector<std::uint8_t> expected{0x10, 0x20, 0x30, 0xff, 128, 0, 0, 128,
                                           0,    0,    0,    0,    0,   0, 255, 128,
                                           0xee, 0xee, 0xee};
  EXPECT_EQ(bytes, expected);
}

TEST(PathAlpha, HalfTransparentColoursRoundTripThroughTheRasteriser) {
  const auto square = polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
  for (const Color c : {Color{200, 100, 50, 128}, Color{255, 255, 255, 128}, Color{1, 2, 3, 200},
                        Color{0, 255, 0, 129}, Color{90, 180, 250, 254}}) {
    // Fill-only, so the padding is 2 pixels and pixel (12, 12) lies well inside the square.
    const core::RgbaImage img = draw_path(square, true, fill_only(c), 1.0f);
    const Rgba p = pixel(img, 12, 12);
    // Alpha must survive exactly, while each colour channel may be off by one step after the
    // premultiplied round trip.
    EXPECT_EQ(p.a, c.a);
    EXPECT_NEAR(p.r, c.r, 1) << int(c.a);
    EXPECT_NEAR(p.g, c.g, 1) << int(c.a);
    EXPECT_NEAR(p.b, c.b, 1) << int(c.a);
    // Pixel (0, 0) lies in the padding, outside the square.
    EXPECT_EQ(pixel(img, 0, 0), kClear);
  }
}

TEST(PathAlpha, TranslucentStrokeBlendsOverTheFill) {
  // Source-over of half-transparent blue onto opaque red, both straight alpha.
  const auto square = polyline({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  const ShapeStyle style{StrokeStyle{{0, 0, 255, 128}, 4.0f}, Color{255, 0, 0, 255}};
  const core::RgbaImage img = draw_path(square, true, style, 1.0f);
  // The outline lies on x = 4 and the stroke covers [2, 6), so x = 5 has the fill under the
  // stroke. Blue at alpha 128/255 over opaque red gives about r 127, b 128, a 255.
  const Rgba inner_ring = pixel(img, 5, 24);  // inside the outline, under the stroke
  EXPECT_EQ(inner_ring.a, 255);
  EXPECT_NEAR(inner_ring.r, 127, 2);
  EXPECT_EQ(inner_ring.g, 0);
  EXPECT_NEAR(inner_ring.b, 128, 2);
  // At x = 2 the stroke covers nothing else, so it keeps its own straight colour and alpha.
  const Rgba outer_ring = pixel(img, 2, 24);  // outside the outline: the stroke alone
  EXPECT_EQ(outer_ring, (Rgba{0, 0, 255, 128}));
}

}  // namespace
}  // namespace pelorin::shapes
