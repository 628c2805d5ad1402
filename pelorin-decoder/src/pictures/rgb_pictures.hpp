#pragma once
// Pictures coded as RGB samples or palette indices. They leave the reader as NV12 like every
// other picture, but by way of 8-bit RGBA made the way the library's own tools show them (a
// 5-bit sample's top bits repeated below it, so 31 is 255, not 248), then full-range BT.601
// rounded to nearest: a flat colour comes back within one level, a grey exactly.

#include <cstdint>
#include <expected>
#include <vector>

#include "pelorin/av/owned.hpp"
#include "pelorin/core/frame.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace pelorin::decoder {

// Whether pictures of `format` take this way.
bool shown_through_rgba(AVPixelFormat format) noexcept;

// The matrix and range their NV12 is written in.
inline constexpr core::ColorMatrix kRgbPictureMatrix = core::ColorMatrix::Bt601;
inline constexpr bool kRgbPictureFullRange = true;

// Writes `frame` (a format shown_through_rgba accepts) as NV12: `luma` frame.height rows and
// `chroma` (frame.height + 1) / 2 rows of `pitch` bytes, pitch >= frame.width rounded up to
// even. An odd last column or row counts twice in its chroma, as if repeated. `rgba` is kept
// between calls to be reused. Failure: the library's code.
std::expected<void, int> rgb_picture_to_nv12(const AVFrame& frame, std::uint8_t* luma, std::uint8_t* chroma,
                                             std::uint64_t pitch, av::ScalerPtr& scale,
                                             std::vector<std::uint8_t>& rgba);

// The NV12 of `width` x `height` RGBA pixels (alpha ignored), rows `stride` bytes apart.
void rgba_to_full_range_nv12(const std::uint8_t* rgba, std::uint64_t stride, std::uint32_t width,
                             std::uint32_t height, std::uint8_t* luma, std::uint8_t* chroma, std::uint64_t pitch);

}  // namespace pelorin::decoder
