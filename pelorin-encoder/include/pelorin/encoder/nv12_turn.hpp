#pragma once
// NV12 rows laid on their picture as their turn says: turned in quarters and mirrored, each
// sample moved whole, none recomputed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelorin/encoder/encoder.hpp"

namespace pelorin::encoder {

// The picture's side lengths: the rows' own, exchanged by a quarter turn.
PictureSize picture_size(const Nv12Rows& rows) noexcept;

// Writes the picture of `rows` (checked to lie inside their spans, of even sides) into planes
// of its size: luma rows `luma_stride` bytes apart, interleaved chroma rows `chroma_stride`
// apart. A chroma pair moves as one sample, where its 2 x 2 block of luma samples goes.
void lay_nv12(const Nv12Rows& rows, std::uint8_t* luma, std::size_t luma_stride, std::uint8_t* chroma,
              std::size_t chroma_stride);

// The same into one buffer, the chroma rows after the luma rows, rows packed.
std::vector<std::uint8_t> laid_nv12(const Nv12Rows& rows);

}  // namespace pelorin::encoder
