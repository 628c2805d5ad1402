#pragma once
// The orientation a JPEG's Exif data asks its picture to be shown in, and the picture turned
// and mirrored into it.

#include <cstdint>
#include <span>

#include "pelorin/core/image.hpp"
#include "pelorin/decoder/still_image.hpp"

namespace pelorin::decoder {

// The Exif Orientation values: how the stored rows and columns are to be turned for display.
// 1 shows them as stored; 2 mirrors left-right; 3 turns half round; 4 mirrors top-bottom;
// 5 swaps rows and columns; 6 turns a quarter clockwise; 7 swaps and turns half round;
// 8 turns a quarter anticlockwise.
enum class ExifOrientation : std::uint8_t { Normal = 1, MirrorX, Turn180, MirrorY, Transpose, Turn90, Transverse, Turn270 };

// The Orientation tag of the first directory of an APP1 segment's payload (starting with
// "Exif\0\0"), in either byte order. Anything missing, malformed or out of range reads as Normal:
// every offset and count is checked against the payload, and only the first directory is read.
ExifOrientation exif_orientation(std::span<const std::uint8_t> app1) noexcept;

// True when displaying swaps width and height.
constexpr bool swaps_sides(ExifOrientation o) noexcept { return static_cast<std::uint8_t>(o) >= 5; }

// The stored picture as it is to be displayed.
core::RgbaImage orient_image(core::RgbaImage image, ExifOrientation orientation);

// The edges of a still in its stored image, turned and mirrored with the image.
StillEdges orient_edges(StillEdges stored, ExifOrientation orientation) noexcept;

}  // namespace pelorin::decoder
