#pragma once
// Where a bitmap has ink, and which canvas pixels a blended draw of it can change. A
// premultiplied texel of alpha 0 is all zero: filtered with other such texels, scaled by the
// layer's opacity and blended over the canvas (one, one minus source alpha) it leaves the
// canvas byte for byte as it is, so a draw may be held to the parts of the canvas near ink.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor {

// Texels [x0, x1) x [y0, y1).
struct TexelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const TexelRect&, const TexelRect&) = default;
};

// At most this many rectangles describe a bitmap's ink; at most this many draws show it.
inline constexpr std::size_t kInkRectLimit = 256;
inline constexpr std::size_t kInkDrawLimit = 64;

// Disjoint rectangles inside the first width x height pixels of `image` that hold every one
// of them whose alpha is not 0: whole tiles of a grid, made coarser until they number at most
// kInkRectLimit. None for an image without ink. The caller has checked that the image holds
// that many bytes.
std::vector<TexelRect> ink_rects(const core::RgbaImage& image);

// How far, in canvas pixels, rounding of the placement in single precision, of the
// rasteriser's fixed point and of interpolated coordinates may move a pixel drawn (far less
// than this); none when the placement is not finite or too far out to be bounded so.
std::optional<double> placement_margin(const LayerPlacement& p);

// Disjoint canvas rectangles, at most kInkDrawLimit, outside which a blended draw of a
// width x height bitmap whose ink lies in `ink`, placed by `p` and showing `uv`, changes no
// pixel of a canvas_w x canvas_h canvas; none at all when it changes nothing. Empty optional
// when one draw of the whole layer costs about as little, or the placement is out of reach
// of the arithmetic.
std::optional<std::vector<PixelRect>> ink_scissors(std::span<const TexelRect> ink, std::uint32_t width,
                                                   std::uint32_t height, const LayerPlacement& p, UvRect uv,
                                                   std::uint32_t canvas_w, std::uint32_t canvas_h);

}  // namespace pelorin::compositor
