#pragma once
// What the two text caches hold: the key of a block, and its clusters drawn into bitmaps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/text/text_renderer.hpp"

namespace pelorin::text {

// The key of both text caches: floats compare by bit pattern, so 0.0 and -0.0 differ and a
// NaN equals itself.
struct TextCacheKey {
  std::string text;
  std::string family;
  bool has_max_width = false;
  std::uint32_t max_width_bits = 0;  // 0 when absent
  std::uint32_t font_size_bits = 0;
  std::uint32_t line_height_bits = 0;
  models::Color color{};
  std::uint32_t padding = 0;
  models::TextAlignH align = models::TextAlignH::Left;

  friend bool operator==(const TextCacheKey&, const TextCacheKey&) = default;
};

TextCacheKey text_cache_key(std::string_view text, const TextLayerStyle& style);

// What the caches hold and how often a block was laid out afresh.
struct TextCacheStats {
  std::size_t layout_entries = 0;
  std::size_t image_entries = 0;
  std::uint64_t layouts_made = 0;  // layouts not served from the layout cache
  std::uint64_t images_made = 0;   // images not served from the image cache
};
TextCacheStats cache_stats(const TextRenderer& renderer);

// The glyphs that one run of characters shaped into, drawn into one bitmap.
struct ClusterBitmap {
  std::vector<std::uint8_t> pixels;  // width * height * 4, straight-alpha RGBA, rows top down
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t start = 0;  // byte offsets of the cluster's characters in the whole text
  std::size_t end = 0;
  std::uint32_t line = 0;  // laid-out line, from 0
  float x = 0.0f;          // top-left pixel relative to the top-left of the ink box
  float y = 0.0f;
  float baseline = 0.0f;   // the line's baseline relative to the top of the ink box

  friend bool operator==(const ClusterBitmap&, const ClusterBitmap&) = default;
};

struct TextLayout {
  std::vector<ClusterBitmap> clusters;  // by line, then by start offset
  std::uint32_t ink_width = 0;
  std::uint32_t ink_height = 0;
  // Pixels of the bitmaps and positions above per canvas pixel: below 1 when the block at
  // full size would exceed the bounds below.
  float resolution = 1.0f;
  // The layout box, relative to the top-left of the ink box (0 when there is no ink): across,
  // the lines' advances as aligned; down, one line height per line.
  float box_x = 0.0f;
  float box_y = 0.0f;
  float box_width = 0.0f;
  float box_height = 0.0f;

  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// The clusters of the text block with their bitmaps, from the layout cache or laid out afresh.
TextLayout rasterize_text(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style);

}  // namespace pelorin::text
