// Conversion of the rasteriser's premultiplied pixels into straight-alpha RGBA.
#pragma once

#include <cstdint>
#include <span>

namespace pelorin::shapes {

// One colour channel c of a premultiplied pixel of alpha a, back to straight alpha:
// a = 0 gives 0, a = 255 gives c, otherwise the integer part of
// min(max(c / (a / 255) + 0.5, 0), 255) in double precision (round half up).
std::uint8_t unpremultiply_channel(std::uint8_t c, std::uint8_t a) noexcept;

// Rewrites, in place, whole pixels held as native-endian 32-bit words with alpha in the top
// byte and premultiplied red, green, blue below it, as straight-alpha R, G, B, A bytes.
// A trailing partial pixel is left alone.
void premultiplied_argb32_to_straight_rgba(std::span<std::uint8_t> pixels) noexcept;

}  // namespace pelorin::shapes
