#pragma once
// Straight-alpha RGBA8 bitmaps: text and path images, still images and rendered frames.

#include <cstddef>
#include <cstdint>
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

}  // namespace pelorin::core
