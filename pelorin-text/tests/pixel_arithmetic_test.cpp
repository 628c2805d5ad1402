// Source-over in straight alpha and the colouring of glyph pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "composite.hpp"
#include "glyph_cache.hpp"

namespace pelorin::text::detail {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

TEST(SourceOver, StraightAlphaCases) {
  struct Case {
    Pixel dst;
    Pixel src;
    Pixel expected;
  };
  const Case cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},   // half red over opaque blue
      {{0, 0, 0, 0}, {10, 20, 30, 77}, {10, 20, 30, 77}},        // over nothing: the source
      {{9, 9, 9, 200}, {1, 2, 3, 255}, {1, 2, 3, 255}},          // opaque source replaces
      {{9, 9, 9, 200}, {1, 2, 3, 0}, {9, 9, 9, 200}},            // transparent source leaves
      {{255, 255, 255, 128}, {0, 0, 0, 128}, {85, 85, 85, 192}},  // two halves
      // Faint over faint: each channel lands within a rounding step of .5, where only the
      // product (d / 255) x da x (1 - sa) taken left to right gives these bytes.
      {{60, 62, 68, 10}, {212, 214, 220, 2}, {86, 88, 94, 12}},
      {{230, 251, 0, 10}, {78, 99, 0, 2}, {205, 225, 0, 12}},
  };
  for (const auto& c : cases) {
    Pixel p = c.dst;
    source_over(p.data(), c.src[0], c.src[1], c.src[2], c.src[3]);
    EXPECT_EQ(p, c.expected) << int(c.src[3]) << " over " << int(c.dst[3]);
  }
}

TEST(GlyphPixels, CoverageByImageKind) {
  GlyphImage mask{GlyphKind::Mask, 0, 0, 2, 1, {200, 1}};
  GlyphImage subpixel{GlyphKind::SubpixelMask, 0, 0, 1, 1, {30, 60, 91, 0}};
  GlyphImage colour{GlyphKind::Color, 0, 0, 1, 1, {1, 2, 3, 255}};
  const Fill white{255, 255, 255, 255};
  const Fill half_red{255, 0, 0, 128};

  Pixel p{};
  draw_glyph_pixel(mask, 0, 0, half_red, p.data());
  EXPECT_EQ(p, (Pixel{255, 0, 0, (200 * 128 + 127) / 255}));
  p = {};
  draw_glyph_pixel(mask, 1, 0, Fill{255, 0, 0, 127}, p.data());  // 1 x 127 < 128: skipped
  EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
  draw_glyph_pixel(mask, 1, 0, half_red, p.data());  // 1 x 128 is kept, as alpha 1
  EXPECT_EQ(p, (Pixel{255, 0, 0, 1}));
  p = {};
  draw_glyph_pixel(subpixel, 0, 0, white, p.data());  // floor(181 / 3) = 60
  EXPECT_EQ(p, (Pixel{255, 255, 255, 60}));
  p = {};
  draw_glyph_pixel(colour, 0, 0, half_red, p.data());  // keeps its colour, takes the fill alpha
  EXPECT_EQ(p, (Pixel{1, 2, 3, 128}));
}

TEST(SubpixelPositions, QuarterPixelBins) {
  struct Case {
    double pos;
    std::int64_t whole;
    int bin;
  };
  const Case cases[] = {
      {0.0, 0, 0},   {0.1, 0, 0},  {0.13, 0, 1}, {0.5, 0, 2},   {0.74, 0, 3},
      {0.9, 1, 0},   {-0.1, 0, 0}, {-0.2, -1, 3}, {-0.5, -1, 2}, {-1.0, -1, 0},
      {12.25, 12, 1}, {1e300, 1000000000000000, 0},
  };
  for (const auto& c : cases) {
    const auto s = split_subpixel(c.pos);
    EXPECT_EQ(s.whole, c.whole) << c.pos;
    EXPECT_EQ(s.bin, c.bin) << c.pos;
  }
  const auto nan = split_subpixel(std::numeric_limits<double>::quiet_NaN());
  EXPECT_LE(nan.bin, 3);
}

}  // namespace
}  // namespace pelorin::text::detail
