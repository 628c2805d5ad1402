#pragma once
// Where a blended shape can change the canvas. Its shader gives alpha 0 wherever the signed
// distance to its outline lies beyond the anti-alias ramp and the stroke's outer half, and
// blended over the canvas (source alpha, one minus source alpha) that leaves the canvas byte
// for byte as it is: a draw may be held to the rows around the outline.

#include <cstdint>
#include <optional>
#include <vector>

#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor {

// The spikes the shader draws a star with: its points, clamped to 3 to 20.
inline constexpr std::uint32_t kMinStarPoints = 3;
inline constexpr std::uint32_t kMaxStarPoints = 20;
inline std::uint32_t star_points_drawn(std::uint32_t points) {
  return points < kMinStarPoints ? kMinStarPoints : points > kMaxStarPoints ? kMaxStarPoints : points;
}

// Disjoint canvas rectangles outside which a draw of `shape` placed by `p` changes no pixel of
// a canvas_w x canvas_h canvas: bands of rows, each as wide as the outline reaches in it; none
// at all when it changes nothing. Empty optional for a shape whose outline is not a polygon
// (only stars are), when one draw of the whole quad costs about as little, or when the
// placement or the shape is out of reach of the arithmetic.
std::optional<std::vector<PixelRect>> shape_scissors(const SdfShapeLayer& shape, const LayerPlacement& p,
                                                     std::uint32_t canvas_w, std::uint32_t canvas_h);

}  // namespace pelorin::compositor
