/*
 * Renders the glyphs of database faces into images and caches them by face, glyph, size and
 * quarter-pixel offset. render_glyph sizes the face, shifts it by the key's bins, loads the glyph
 * and copies the result into a tightly packed coverage mask or straight-alpha RGBA image.
 * split_subpixel gives the whole pixel and bin a key holds. GlyphCache::get renders on a miss and
 * stores failures too, as null, so an undrawable glyph is not retried until the cache is emptied.
 */
#include "glyph_cache.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include FT_OUTLINE_H

#include "pelorin/text/text_renderer.hpp"

namespace pelorin::text::detail {

namespace {

// Glyph images are shared by every text block, so the cache outlives the text caches; it is
// still bounded, by entries and by bytes, and emptied whole at either bound.
constexpr std::size_t kGlyphCacheEntries = 8192;
constexpr std::size_t kGlyphCacheBytes = std::size_t{64} << 20;

// Both sides are checked before multiplying, and the product is taken in 64 bits, so it cannot
// overflow.
bool fits_image_bounds(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width > kMaxTextImageSide || height > kMaxTextImageSide) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxTextImagePixels;
}

std::shared_ptr<const GlyphImage> render_glyph(FontDb& db, const GlyphKey& key) {
  OpenFace* face = db.face(key.face);
  if (!face || !face->ft) return nullptr;
  // The key holds the float's bits; the negated test also refuses NaN.
  const float size = std::bit_cast<float>(key.size_bits);
  if (!(size >= 1.0f) || size > static_cast<float>(kMaxTextImageSide)) return nullptr;
  // FreeType takes 26.6 fixed point, so 12.5 becomes 800; at 72 dpi one point is one pixel.
  const auto char_size = static_cast<FT_F26Dot6>(std::lround(static_cast<double>(size) * 64.0));
  if (FT_Set_Char_Size(face->ft.get(), 0, char_size, 72, 72) != 0) return nullptr;
  // FreeType's y axis points up; a bin moves the glyph right and down by quarter pixels.
  FT_Vector delta{static_cast<FT_Pos>(key.x_bin) * 16, -static_cast<FT_Pos>(key.y_bin) * 16};
  FT_Set_Transform(face->ft.get(), nullptr, &delta);
  const FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_COLOR;
  const FT_Error load_error = FT_Load_Glyph(face->ft.get(), key.glyph, flags);
  // The shift is cleared before the error check, so no later load of this shared face keeps it.
  FT_Set_Transform(face->ft.get(), nullptr, nullptr);
  if (load_error != 0) return nullptr;
  FT_GlyphSlot slot = face->ft->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Refuse before FreeType allocates the bitmap of an absurdly large glyph.
    FT_BBox box{};
    FT_Outline_Get_CBox(&slot->outline, &box);
    // The control box is in 26.6 units; this is a rough pixel extent with two spare pixels, e.g.
    // xMin -70 and xMax 600 give 10 - (-1) + 2 = 13.
    const std::int64_t w = (static_cast<std::int64_t>(box.xMax) + 63) / 64 - static_cast<std::int64_t>(box.xMin) / 64 + 2;
    const std::int64_t h = (static_cast<std::int64_t>(box.yMax) + 63) / 64 - static_cast<std::int64_t>(box.yMin) / 64 + 2;
    if (!fits_image_bounds(w, h)) return nullptr;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
  }
  // Embedded bitmaps are not loaded, but FT_LOAD_COLOR can still yield a BGRA bitmap for colour
  // glyphs; any other format is refused.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) return nullptr;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pitch <= 0 || !bitmap.buffer) return nullptr;
  if (!fits_image_bounds(bitmap.width, bitmap.rows)) return nullptr;

  auto image = std::make_shared<GlyphImage>();
  image->left = slot->bitmap_left;
  image->top = slot->bitmap_top;
  image->width = bitmap.width;
  image->height = bitmap.rows;
  const std::size_t w = bitmap.width;
  const std::size_t h = bitmap.rows;
  const auto pitch = static_cast<std::size_t>(bitmap.pitch);
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY: {
      // Only 8-bit coverage is taken; rows are copied one by one to drop the pitch padding.
      if (bitmap.num_grays != 256 || pitch < w) return nullptr;
      image->kind = GlyphKind::Mask;
      image->data.resize(w * h);
      for (std::size_t row = 0; row < h; ++row) {
        std::memcpy(image->data.data() + row * w, bitmap.buffer + row * pitch, w);
      }
      break;
    }
    case FT_PIXEL_MODE_BGRA: {
      if (pitch < w * 4) return nullptr;
      // FreeType gives premultiplied BGRA; glyph images are straight-alpha RGBA.
      image->kind = GlyphKind::Color;
      image->data.resize(w * h * 4);
      for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* src = bitmap.buffer + row * pitch;
        std::uint8_t* dst = image->data.data() + row * w * 4;
        for (std::size_t col = 0; col < w; ++col, src += 4, dst += 4) {
          const unsigned a = src[3];
          // Fully transparent pixels stay zero from the resize.
          if (a == 0) continue;
          auto unpremultiply = [a](unsigned c) {
            // Rounded division: a = 128 and c = 64 give (16320 + 64) / 128 = 128.
            const unsigned v = (c * 255 + a / 2) / a;
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
          };
          dst[0] = unpremultiply(src[2]);
          dst[1] = unpremultiply(src[1]);
          dst[2] = unpremultiply(src[0]);
          dst[3] = static_cast<std::uint8_t>(a);
        }
      }
      break;
    }
    default:
      return nullptr;
  }
  return image;
}

}  // namespace

std::size_t GlyphKeyHash::operator()(const GlyphKey& k) const noexcept {
  // FNV-1a over the fields; both bins are packed into one value.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(k.face);
  mix(k.glyph);
  mix(k.size_bits);
  mix(static_cast<std::uint64_t>(k.x_bin) << 8 | k.y_bin);
  return static_cast<std::size_t>(h);
}

SubpixelPos split_subpixel(double pos) {
  // Layout keeps positions far inside this; the clamp only keeps the conversion defined.
  constexpr double kLimit = 1e15;
  if (!(pos > -kLimit)) pos = -kLimit;
  if (!(pos < kLimit)) pos = kLimit;
  // Rounded to quarters, then split: 2.3 gives 9 quarters, whole 2, bin 1; -0.3 gives -1 quarter,
  // whole -1, bin 3.
  const double quarters = std::round(pos * 4.0);
  const double whole = std::floor(quarters / 4.0);
  SubpixelPos out;
  out.whole = static_cast<std::int64_t>(whole);
  out.bin = static_cast<std::uint8_t>(static_cast<std::int64_t>(quarters - whole * 4.0) & 3);
  return out;
}

std::shared_ptr<const GlyphImage> GlyphCache::get(FontDb& db, const GlyphKey& key) {
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  auto image = render_glyph(db, key);
  const std::size_t bytes = image ? image->data.size() : 0;
  // Emptied whole at either bound; callers keep the images they already hold through their shared
  // pointers.
  if (entries_.size() >= kGlyphCacheEntries || bytes_ + bytes > kGlyphCacheBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  entries_.emplace(key, image);
  bytes_ += bytes;
  return image;
}

}  // namespace pelorin::text::detail
