#pragma once
// RGBA8 to NV12 for the H.264 encoder input: limited range (16-235), BT.709 or BT.601,
// integer arithmetic only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelorin::encoder {

// Converts `width` x `height` RGBA pixels (alpha ignored, rows `stride` bytes apart) into
// a Y plane of W x H bytes followed by W/2 x H/2 interleaved (U, V) pairs, where W and H
// are width and height rounded down to even. Below 2 in either direction the result is
// empty. A layout whose converted pixels do not all lie inside `rgba` throws
// std::logic_error: callers check first.
std::vector<std::uint8_t> rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height, std::size_t stride, bool bt709);

}  // namespace pelorin::encoder
