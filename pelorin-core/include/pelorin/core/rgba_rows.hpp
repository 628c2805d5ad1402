#pragma once
// A view of RGBA8 rows that live elsewhere, for pictures read where they lie.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelorin::core {

// Read-only RGBA8 rows held elsewhere (a mapped GPU buffer, an image): `height` rows of
// `width` pixels, top row first, each starting `stride` bytes after the one above it. They
// are meant to lie inside `bytes`; whoever reads them checks that they do first.
struct RgbaRows {
  std::span<const std::uint8_t> bytes;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace pelorin::core
