/*
 * Sizes and allocates straight-alpha RGBA8 images, checking every byte count for overflow before
 * it is used.
 */
#include "pelorin/core/image.hpp"

#include <stdexcept>

namespace pelorin::core {

std::optional<std::size_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) noexcept {
  // Two 32-bit sides times four bytes can pass 64 bits, so every step is checked.
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &pixels)) return std::nullopt;
  // With both sides at 2^32-1 the pixel count still fits in 64 bits, but times four it does not,
  // so this step refuses it.
  if (__builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes)) return std::nullopt;
  // A count within 64 bits may still exceed the largest vector allowed. That case also returns
  // none, which new_rgba_image turns into length_error.
  if (bytes > std::vector<std::uint8_t>().max_size()) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

RgbaImage new_rgba_image(std::uint32_t width, std::uint32_t height) {
  auto bytes = rgba_byte_count(width, height);
  if (!bytes) throw std::length_error("RGBA image byte count exceeds the largest allocation");
  RgbaImage image;
  image.pixels.assign(*bytes, 0);
  image.width = width;
  image.height = height;
  return image;
}

bool has_exact_size(const RgbaImage& image) noexcept {
  auto bytes = rgba_byte_count(image.width, image.height);
  return bytes && *bytes == image.pixels.size();
}

}  // namespace pelorin::core
