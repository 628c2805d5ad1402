#include "pelorin/encoder/nv12_turn.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin::encoder {
namespace {

// Where a plane's samples lie for the picture: the one of its top-left corner, and the bytes
// from a sample to its right-hand and lower neighbours in the picture. One of the steps is a
// row and the other a sample, either way round and either sign.
struct Walk {
  const std::uint8_t* origin;
  std::ptrdiff_t across;
  std::ptrdiff_t down;
};

// The stored sample (column, row) shown at picture (x, y), for stored sides w x h.
struct At {
  std::int64_t column, row;
};
At stored_at(PictureTurn turn, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  const bool quarter = turn.quarters % 2 != 0;
  if (turn.mirrored) x = (quarter ? h : w) - 1 - x;
  switch (turn.quarters % 4) {
    case 1: return {y, h - 1 - x};
    case 2: return {w - 1 - x, h - 1 - y};
    case 3: return {w - 1 - y, x};
    default: return {x, y};
  }
}

// The walk of a plane of w x h samples of `size` bytes, rows `stride` apart; the mapping is
// affine, so three samples give it.
Walk walk_of(const std::uint8_t* plane, std::size_t stride, std::size_t size, std::uint32_t w, std::uint32_t h,
             PictureTurn turn) {
  const auto offset = [&](std::int64_t x, std::int64_t y) {
    const At at = stored_at(turn, x, y, w, h);
    return static_cast<std::ptrdiff_t>(at.row * static_cast<std::int64_t>(stride) +
                                       at.column * static_cast<std::int64_t>(size));
  };
  const std::ptrdiff_t origin = offset(0, 0);
  return {plane + origin, offset(1, 0) - origin, offset(0, 1) - origin};
}

constexpr std::uint32_t kBlock = 8;
// Picture tiles whose source and destination both stay in the first-level cache.
constexpr std::uint32_t kTile = 64;

// An 8 x 8 block of N-byte samples: out[j] gets sample j of each of the 8 runs in[i], in order.
template <std::size_t N>
void transpose_block(const std::uint8_t* const in[kBlock], std::uint8_t* const out[kBlock]) {
#if defined(__SSE2__)
  if constexpr (N == 1) {
    __m128i r[kBlock];
    for (std::uint32_t i = 0; i < kBlock; ++i) r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i]));
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
    for (std::uint32_t j = 0; j < 4; ++j) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * j]), c[j]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * j + 1]), _mm_unpackhi_epi64(c[j], c[j]));
    }
    return;
  } else if constexpr (N == 2) {
    __m128i r[kBlock];
    for (std::uint32_t i = 0; i < kBlock; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i]));
    __m128i a[kBlock], b[kBlock];
    for (std::uint32_t i = 0; i < 4; ++i) {
      a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
      a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
      const __m128i lo0 = a[4 * i], hi0 = a[4 * i + 1], lo1 = a[4 * i + 2], hi1 = a[4 * i + 3];
      b[4 * i] = _mm_unpacklo_epi32(lo0, lo1);
      b[4 * i + 1] = _mm_unpackhi_epi32(lo0, lo1);
      b[4 * i + 2] = _mm_unpacklo_epi32(hi0, hi1);
      b[4 * i + 3] = _mm_unpackhi_epi32(hi0, hi1);
    }
    for (std::uint32_t j = 0; j < 4; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * j]), _mm_unpacklo_epi64(b[j], b[4 + j]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * j + 1]), _mm_unpackhi_epi64(b[j], b[4 + j]));
    }
    return;
  }
#endif
  for (std::uint32_t j = 0; j < kBlock; ++j)
    for (std::uint32_t i = 0; i < kBlock; ++i) std::memcpy(out[j] + i * N, in[i] + j * N, N);
}

// The 16 bytes at `p` with their N-byte samples in reverse order.
#if defined(__SSE2__)
template <std::size_t N>
__m128i reversed16(const std::uint8_t* p) {
  __m128i v = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0x1B);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  if constexpr (N == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return v;
}
#endif

// A picture row of w samples read backwards from `last`, the sample shown first.
template <std::size_t N>
void reverse_row(const std::uint8_t* last, std::uint8_t* dst, std::uint32_t w) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  constexpr std::uint32_t kStep = 16 / N;
  for (; x + kStep <= w; x += kStep)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t{x} * N),
                     reversed16<N>(last - (std::ptrdiff_t{x} + kStep - 1) * static_cast<std::ptrdiff_t>(N)));
#endif
  for (; x < w; ++x)
    std::memcpy(dst + std::size_t{x} * N, last - std::ptrdiff_t{x} * static_cast<std::ptrdiff_t>(N), N);
}

// A quarter-turned plane: each picture row is a stored column. Tiles keep the rows read and
// written in the cache; whole 8 x 8 blocks are transposed at once, the edges sample by sample.
template <std::size_t N>
void transpose_plane(const Walk& walk, std::uint8_t* dst, std::size_t dst_stride, std::uint32_t w, std::uint32_t h) {
  const auto source = [&](std::uint32_t x, std::uint32_t y) {
    return walk.origin + std::ptrdiff_t{x} * walk.across + std::ptrdiff_t{y} * walk.down;
  };
  const bool upwards = walk.down < 0;  // the picture's rows run against the stored columns
  const std::uint32_t w8 = w / kBlock * kBlock, h8 = h / kBlock * kBlock;
  for (std::uint32_t ty = 0; ty < h8; ty += kTile)
    for (std::uint32_t tx = 0; tx < w8; tx += kTile)
      for (std::uint32_t y0 = ty; y0 < std::min(ty + kTile, h8); y0 += kBlock)
        for (std::uint32_t x0 = tx; x0 < std::min(tx + kTile, w8); x0 += kBlock) {
          const std::uint8_t* in[kBlock];
          std::uint8_t* out[kBlock];
          for (std::uint32_t i = 0; i < kBlock; ++i) {
            in[i] = source(x0 + i, upwards ? y0 + kBlock - 1 : y0);
            out[i] = dst + std::size_t{upwards ? y0 + kBlock - 1 - i : y0 + i} * dst_stride + std::size_t{x0} * N;
          }
          transpose_block<N>(in, out);
        }
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = y < h8 ? w8 : 0; x < w; ++x)
      std::memcpy(dst + std::size_t{y} * dst_stride + std::size_t{x} * N, source(x, y), N);
  }
}

template <std::size_t N>
void lay_plane(const Walk& walk, std::uint8_t* dst, std::size_t dst_stride, std::uint32_t w, std::uint32_t h) {
  const auto n = static_cast<std::ptrdiff_t>(N);
  if (walk.across != n && walk.across != -n) return transpose_plane<N>(walk, dst, dst_stride, w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = walk.origin + std::ptrdiff_t{y} * walk.down;
    std::uint8_t* to = dst + std::size_t{y} * dst_stride;
    if (walk.across == n) {
      std::memcpy(to, row, std::size_t{w} * N);
    } else {
      reverse_row<N>(row, to, w);
    }
  }
}

}  // namespace

PictureSize picture_size(const Nv12Rows& rows) noexcept {
  if (rows.turn.quarters % 2 != 0) return {rows.height, rows.width};
  return {rows.width, rows.height};
}

void lay_nv12(const Nv12Rows& rows, std::uint8_t* luma, std::size_t luma_stride, std::uint8_t* chroma,
              std::size_t chroma_stride) {
  const PictureSize size = picture_size(rows);
  lay_plane<1>(walk_of(rows.luma.data(), rows.stride, 1, rows.width, rows.height, rows.turn), luma, luma_stride,
               size.width, size.height);
  lay_plane<2>(walk_of(rows.chroma.data(), rows.stride, 2, rows.width / 2, rows.height / 2, rows.turn), chroma,
               chroma_stride, size.width / 2, size.height / 2);
}

std::vector<std::uint8_t> laid_nv12(const Nv12Rows& rows) {
  const PictureSize size = picture_size(rows);
  std::vector<std::uint8_t> out(std::size_t{size.width} * size.height + std::size_t{size.width} * (size.height / 2));
  lay_nv12(rows, out.data(), size.width, out.data() + std::size_t{size.width} * size.height, size.width);
  return out;
}

}  // namespace pelorin::encoder
