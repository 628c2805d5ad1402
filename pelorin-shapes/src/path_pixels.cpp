/*
 * Builds, once, a 256 by 256 table of straight-alpha channel values indexed by alpha and then by
 * premultiplied channel. Both the single-channel call and the in-place rewrite of whole pixel
 * buffers read from it.
 */
#include "path_pixels.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace pelorin::shapes {
namespace {

using UnpremultiplyTable = std::array<std::array<std::uint8_t, 256>, 256>;  // [alpha][channel]

UnpremultiplyTable make_unpremultiply_table() {
  UnpremultiplyTable table{};
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t out = 0;
      if (a == 255) {
        out = static_cast<std::uint8_t>(c);
      } else if (a > 0) {
        // Adding 0.5 before the cast truncates rounds half up. For c = 64 and a = 128: 64 / (128 /
        // 255) = 127.5, and 128.0 becomes 128.
        const double straight = static_cast<double>(c) / (static_cast<double>(a) / 255.0) + 0.5;
        // A channel above its alpha gives more than 255 and is held at 255.
        out = static_cast<std::uint8_t>(std::min(std::max(straight, 0.0), 255.0));
      }
      table[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] = out;
    }
  }
  return table;
}

const UnpremultiplyTable& unpremultiply_table() {
  // Built on the first call only; every later call shares the same table.
  static const UnpremultiplyTable table = make_unpremultiply_table();
  return table;
}

}  // namespace

std::uint8_t unpremultiply_channel(std::uint8_t c, std::uint8_t a) noexcept {
  return unpremultiply_table()[a][c];
}

void premultiplied_argb32_to_straight_rgba(std::span<std::uint8_t> pixels) noexcept {
  const UnpremultiplyTable& table = unpremultiply_table();
  std::uint8_t* p = pixels.data();
  for (std::size_t n = pixels.size() / 4; n > 0; --n, p += 4) {
    std::uint32_t word = 0;
    // memcpy reads the word in native byte order with no alignment needed, so alpha is the top
    // byte on any endianness, and the whole word is read before any of its bytes is overwritten.
    std::memcpy(&word, p, 4);
    const auto a = static_cast<std::uint8_t>(word >> 24);
    const auto& row = table[a];
    p[0] = row[(word >> 16) & 0xff];
    p[1] = row[(word >> 8) & 0xff];
    p[2] = row[word & 0xff];
    p[3] = a;
  }
}

}  // namespace pelorin::shapes
