#pragma once
// The sizes the RGBA to NV12 conversion, and NV12 taken as it is, work with.

#include <cstddef>
#include <cstdint>

namespace pelorin::encoder {

// Bytes of NV12 output for a picture: the odd last column and row are dropped.
std::size_t nv12_size(std::uint32_t width, std::uint32_t height);

// True when every pixel the conversion reads lies inside a span of `span_bytes`:
// a stride of at least 4 x width and room for the last row.
bool rgba_layout_fits(std::size_t span_bytes, std::uint32_t width, std::uint32_t height, std::size_t stride);

// True when an NV12 picture of even width x height with rows `stride` apart lies inside its
// planes: height rows of width bytes in the luma span, height / 2 in the chroma span.
bool nv12_layout_fits(std::size_t luma_bytes, std::size_t chroma_bytes, std::uint32_t width, std::uint32_t height,
                      std::size_t stride);

}  // namespace pelorin::encoder
