#pragma once
// Glyph images rendered by FreeType at a font size and a quarter-pixel offset, cached across
// text blocks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "font_db.hpp"

namespace pelorin::text::detail {

enum class GlyphKind : std::uint8_t {
  Mask,          // one coverage byte a pixel
  SubpixelMask,  // four bytes a pixel, coverage per colour channel
  Color,         // four bytes a pixel, straight-alpha RGBA
};

struct GlyphImage {
  GlyphKind kind = GlyphKind::Mask;
  std::int32_t left = 0;  // from the pen position to the left column
  std::int32_t top = 0;   // from the baseline up to the top row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // rows top down, tightly packed
};

struct GlyphKey {
  FaceId face = 0;
  std::uint32_t glyph = 0;
  std::uint32_t size_bits = 0;  // f32 pixel size
  std::uint8_t x_bin = 0;       // quarter pixels, 0..3
  std::uint8_t y_bin = 0;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept;
};

// A position split into whole pixels and a quarter-pixel bin (0.25 steps, nearest).
struct SubpixelPos {
  std::int64_t whole = 0;
  std::uint8_t bin = 0;
};
SubpixelPos split_subpixel(double pos);

class GlyphCache {
 public:
  // The image, or null when the glyph has none (blank, too large or unreadable). Entries are
  // shared, so an image stays valid after the cache empties itself.
  std::shared_ptr<const GlyphImage> get(FontDb& db, const GlyphKey& key);

  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<GlyphKey, std::shared_ptr<const GlyphImage>, GlyphKeyHash> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace pelorin::text::detail
