#pragma once
// Pictures coded as RGB samples or palette indices. They leave the reader as 8-bit RGBA, every
// pixel its own colour (no chroma shared between neighbours), made the way the library's own
// tools show them: a 5-bit sample's top bits repeated below it, so 31 is 255, not 248.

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

// The colour description their frames carry: the samples are the colours themselves.
inline constexpr core::ColorMatrix kRgbPictureMatrix = core::ColorMatrix::Bt601;
inline constexpr bool kRgbPictureFullRange = true;

// Writes `frame` (a format shown_through_rgba accepts) as opaque RGBA: frame.height rows of
// frame.width pixels, rows `stride` bytes apart (stride >= 4 * frame.width). Alpha is dropped,
// as ffmpeg drops it converting to rgb24. `scratch` is kept between calls to be reused.
// Failure: the library's code.
std::expected<void, int> rgb_picture_to_rgba(const AVFrame& frame, std::uint8_t* rgba, std::uint64_t stride,
                                             av::ScalerPtr& scale, std::vector<std::uint8_t>& scratch);

}  // namespace pelorin::decoder
