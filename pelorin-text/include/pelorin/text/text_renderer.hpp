#pragma once
// Text blocks drawn into straight-alpha bitmaps cropped to the ink of their glyphs, each with
// the block's layout box that sizes and places its layer, with the font system (system fonts
// plus fonts added at run time) and two bounded caches, so that a text that does not change
// is laid out and drawn once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorin/core/image.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::text {

// The resolved style of one text layer, in canvas pixels.
struct TextLayerStyle {
  std::string family;              // empty: the engine's generic sans-serif family
  std::optional<float> max_width;  // line-breaking width; none: lines break only at line breaks
  float font_size = 0.0f;
  float line_height = 0.0f;        // distance between successive baselines
  models::Color color{};           // fill of the glyphs; colour glyphs keep their own colours
  std::uint32_t padding = 0;       // transparent margin around the image
  models::TextAlignH align = models::TextAlignH::Center;

  friend bool operator==(const TextLayerStyle&, const TextLayerStyle&) = default;
};

// Both caches hold at most this many entries; a new entry that finds this many present
// empties its cache first.
inline constexpr std::size_t kTextCacheLimit = 64;
// Each cache is also emptied when a new entry would take the pixel bytes it holds past this.
inline constexpr std::size_t kTextCacheBytes = std::size_t{512} << 20;

// No image (ink box plus padding) is wider or higher than this, nor has more pixels than the
// next bound. A block that would be is drawn smaller, all of it at one resolution (glyphs,
// positions and padding scaled alike), with a WARN event "text block drawn at reduced
// resolution" (target pelorin_text::render); the compositor shows it at the block's own size.
// A block whose font size is above 4096 is drawn smaller likewise. Only a block whose font
// size or line height is not finite, or that would need glyphs
// smaller than a pixel, gives a 0 x 0 image, with a WARN event "text block too large to draw".
inline constexpr std::uint32_t kMaxTextImageSide = core::kMaxLayerBitmapSide;
// 256 MiB of RGBA.
inline constexpr std::uint64_t kMaxTextImagePixels = std::uint64_t{1} << 26;
// A block drawn smaller is made no larger than this.
inline constexpr std::uint64_t kMaxReducedTextPixels = core::kMaxReducedLayerPixels;

struct TextLayout;  // a laid-out block, held inside the text component
struct TextCacheStats;  // for the component's tests

class TextRenderer {
 public:
  TextRenderer();
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Adds every face in the bytes of a font file or collection; returns how many faces the
  // font database gained (0 when the data holds no usable face). Empties both text caches.
  std::uint64_t load_font(std::vector<std::uint8_t> data);

 private:
  struct Impl;
  friend core::LayerBitmap render_text_bitmap(TextRenderer&, std::string_view, const TextLayerStyle&);
  friend TextLayout rasterize_text(TextRenderer&, std::string_view, const TextLayerStyle&);
  friend TextCacheStats cache_stats(const TextRenderer&);
  std::unique_ptr<Impl> impl_;
};

// The system fonts discovered, caches empty. Never fails: without a font configuration the
// database starts empty and only fonts added later can draw.
TextRenderer new_text_renderer();

// The composited text block (0 x 0 when it has no ink), the resolution it was drawn at and its
// layout box: across, the lines' advances as aligned; down, one line height per line, each
// line's baseline at the same height in its line, from the ascent and descent of the
// family's first face. Lines of one font and size thus share their baseline and aligned
// edge whatever letters they hold; ink beyond the box (accents, descenders, overhangs) lies
// outside it in the image. From the image cache when the same text and style were drawn
// before. Never fails.
core::LayerBitmap render_text_bitmap(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style);

// The image of `render_text_bitmap`.
core::RgbaImage render_text_layer(TextRenderer& renderer, std::string_view text,
                                  const TextLayerStyle& style);

}  // namespace pelorin::text
