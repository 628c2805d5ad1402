#pragma once
// The pixel arithmetic of text images: glyph coverage to straight-alpha colour, and
// source-over in straight alpha.

#include <cmath>
#include <cstdint>

#include "glyph_cache.hpp"

namespace pelorin::text::detail {

inline std::uint8_t round_channel(float v) {
  const float r = std::round(v);  // half away from zero
  if (!(r > 0.0f)) return 0;
  if (r > 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

// Composites the straight-alpha source (r, g, b, a) over the pixel at dst, in single precision.
inline void source_over(std::uint8_t* dst, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 0) return;
  if (a == 255) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = 255;
    return;
  }
  const float sa = static_cast<float>(a) / 255.0f;
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float oa = da * (1.0f - sa) + sa;
  const std::uint8_t src[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    // Multiplied left to right, not through a shared da * (1 - sa): single-precision products
    // do not associate, and the other grouping rounds some channels one step away.
    const float mixed =
        (static_cast<float>(dst[c]) / 255.0f) * da * (1.0f - sa) + (static_cast<float>(src[c]) / 255.0f) * sa;
    dst[c] = round_channel(mixed / oa * 255.0f);
  }
  dst[3] = round_channel(oa * 255.0f);
}

struct Fill {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
};

// Composites pixel (col, row) of a glyph image, filled with `fill`, over the pixel at dst:
// masks take the fill colour, colour glyphs keep their own; the fill alpha scales coverage,
// and pixels whose scaled coverage rounds to nothing are skipped.
inline void draw_glyph_pixel(const GlyphImage& image, std::uint32_t col, std::uint32_t row, Fill fill,
                             std::uint8_t* dst) {
  unsigned coverage = 0;
  std::uint8_t r = fill.r;
  std::uint8_t g = fill.g;
  std::uint8_t b = fill.b;
  const std::size_t index = static_cast<std::size_t>(row) * image.width + col;
  switch (image.kind) {
    case GlyphKind::Mask:
      coverage = image.data[index];
      break;
    case GlyphKind::SubpixelMask: {
      const std::uint8_t* p = &image.data[index * 4];
      coverage = (static_cast<unsigned>(p[0]) + p[1] + p[2]) / 3;
      break;
    }
    case GlyphKind::Color: {
      const std::uint8_t* p = &image.data[index * 4];
      coverage = p[3];
      r = p[0];
      g = p[1];
      b = p[2];
      break;
    }
  }
  const unsigned scaled = coverage * fill.a;
  if (scaled < 128) return;
  source_over(dst, r, g, b, static_cast<std::uint8_t>((scaled + 127) / 255));
}

}  // namespace pelorin::text::detail
