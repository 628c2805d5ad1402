#pragma once
// Straight-alpha RGBA8 bitmaps: text and path images, still images and rendered frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::core {

// Exactly width * height * 4 bytes, rows top to bottom with nothing between them, each pixel
// R, G, B, A with straight (not premultiplied) alpha. The Python module hands `pixels` to
// NumPy without a copy, so nothing may pad or reorder it.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// width * height * 4, or none when that byte count cannot be allocated.
std::optional<std::size_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) noexcept;

// An all-zero (transparent black) image. A byte count that no allocation can hold throws
// std::length_error; a failed allocation throws std::bad_alloc like any other.
RgbaImage new_rgba_image(std::uint32_t width, std::uint32_t height);

// True when the pixel buffer is exactly width * height * 4 bytes long.
bool has_exact_size(const RgbaImage& image) noexcept;

// The longest side a drawn layer bitmap (text, path) may have: the side of the largest
// texture the GPU device takes, so that every such bitmap can be composited.
inline constexpr std::uint32_t kMaxLayerBitmapSide = 16384;

// A layer drawn smaller than its size because it would exceed its bitmap bounds is drawn into
// no more pixels than this (16 MiB of RGBA): it is magnified when shown anyway, and drawing
// more of a layer far larger than any canvas would take longer than a frame may.
inline constexpr std::uint64_t kMaxReducedLayerPixels = std::uint64_t{1} << 22;

// A layer's bitmap drawn at `resolution` bitmap pixels per canvas pixel: 1, or less when the
// layer at full size would exceed the bitmap bounds. It is shown image size / resolution large.
// The image is shared with the cache that drew it, so a layer shown again costs no copy; it is
// never null and never changes once made, which lets the compositor know it again by identity.
struct LayerBitmap {
  std::shared_ptr<const RgbaImage> image = std::make_shared<const RgbaImage>();
  float resolution = 1.0f;
  // The layer's own box, in image pixels from the image's top-left, when it is not the image
  // itself: a text block's layout box or a path's bounds, which its ink may overhang on any
  // side (or not fill).
  // The layer is sized, anchored and placed by the box; the image is drawn where it lies
  // against it, whole.
  struct Box {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    friend bool operator==(const Box&, const Box&) = default;
  };
  std::optional<Box> box;
};

}  // namespace pelorin::core
