/*
 * Converts pictures of 4-byte pixels, whose bytes 0, 1 and 2 are taken as R, G and B and whose
 * byte 3 is ignored, into NV12 using fixed-point BT.601 or BT.709 studio-range weights, and checks
 * that input and output layouts fit their spans. rgba_to_nv12 checks the input layout, sizes a
 * packed buffer with nv12_size and calls rgba_to_nv12_into with the kernel that best_nv12_kernel
 * picks once. rgba_to_nv12_into rounds the size down to even, chooses the weights and runs the
 * AVX2, SSE2 or scalar loop. Each loop walks two rows at a time, converts as many pixels as its
 * registers hold, and finishes the pair with the scalar code.
 */
#include "pelorin/encoder/yuv.hpp"

#include <algorithm>
#include <stdexcept>

#include "yuv_kernels.hpp"
#include "yuv_layout.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define PELORIN_HAVE_X86 1
#endif

namespace pelorin::encoder {
namespace {

// Weights for R, G and B, scaled by 256, so that (sum + 128) >> 8 rounds to the nearest step. The
// Y rows are all positive, which keeps the luma sums at or above 0.
struct Coefficients {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
};

// Each Y row sums to 220 and each chroma row to 0, so greys keep U = V = 128 exactly.
constexpr Coefficients kBt601{66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr Coefficients kBt709{47, 157, 16, -26, -87, 113, 112, -102, -10};

inline std::uint8_t luma(const Coefficients& k, int r, int g, int b) {
  const int q = (k.yr * r + k.yg * g + k.yb * b + 128) >> 8;
  // Worked example with BT.601: white gives (220 x 255 + 128) >> 8 = 219, stored as 235, and black
  // gives 0, stored as 16. The sum never exceeds 219, so the cap at 239 keeps the result at or
  // below 255.
  return static_cast<std::uint8_t>(std::min(q, 239) + 16);
}

// One 2 x 2 block: floored channel averages, then an arithmetic (flooring) shift.
inline void chroma(const Coefficients& k, const std::uint8_t* p0, const std::uint8_t* p1, std::uint8_t* uv) {
  const int r = (p0[0] + p0[4] + p1[0] + p1[4]) >> 2;
  const int g = (p0[1] + p0[5] + p1[1] + p1[5]) >> 2;
  const int b = (p0[2] + p0[6] + p1[2] + p1[6]) >> 2;
  // U and V stay within 16..240, so the casts never wrap. Worked example with BT.601 for a red
  // block (255, 0, 0): U = ((-9690 + 128) >> 8) + 128 = -38 + 128 = 90, and V = 112 + 128 = 240.
  uv[0] = static_cast<std::uint8_t>(((k.ur * r + k.ug * g + k.ub * b + 128) >> 8) + 128);
  uv[1] = static_cast<std::uint8_t>(((k.vr * r + k.vg * g + k.vb * b + 128) >> 8) + 128);
}

// The two input rows from row y on and where their luma and their shared chroma row go.
struct RowPair {
  const std::uint8_t* row0;
  const std::uint8_t* row1;
  std::uint8_t* y0;
  std::uint8_t* y1;
  std::uint8_t* uv;
};

inline RowPair row_pair(const std::uint8_t* rgba, std::size_t stride, const detail::Nv12Planes& out,
                        std::uint32_t y) {
  const std::uint8_t* row0 = rgba + std::size_t{y} * stride;
  std::uint8_t* y0 = out.y + std::size_t{y} * out.y_stride;
  // Callers pass only even y, so y / 2 selects the chroma row that this pair shares.
  return {row0, row0 + stride, y0, y0 + out.y_stride, out.uv + std::size_t{y / 2} * out.uv_stride};
}

// Converts pixels [x0, W) of the row pair starting at `row0`; `y0`, `y1` and `uv` already
// point at the output of column 0.
void row_pair_scalar(const Coefficients& k, const std::uint8_t* row0, const std::uint8_t* row1,
                     std::uint32_t x0, std::uint32_t w, std::uint8_t* y0, std::uint8_t* y1,
                     std::uint8_t* uv) {
  // Two pixels per step. w - x0 is even because every caller passes an even w and an x0 that is 0
  // or a multiple of 16.
  for (std::uint32_t x = x0; x < w; x += 2) {
    const std::uint8_t* a = row0 + std::size_t{x} * 4;
    const std::uint8_t* b = row1 + std::size_t{x} * 4;
    y0[x] = luma(k, a[0], a[1], a[2]);
    y0[x + 1] = luma(k, a[4], a[5], a[6]);
    y1[x] = luma(k, b[0], b[1], b[2]);
    y1[x + 1] = luma(k, b[4], b[5], b[6]);
    chroma(k, a, b, uv + x);
  }
}

#ifdef PELORIN_HAVE_X86

// 32 pixels of two rows a step. Each pixel is one 32-bit lane; masking the even bytes gives
// 16-bit (R, B) pairs and shifting gives (G, A), so one multiply-add per pair yields the
// 32-bit weighted sums of the scalar code exactly.
struct Avx2Consts {
  __m256i y_rb, y_g, u_rb, u_g, v_rb, v_g;
};

// The low weight is masked to 16 bits so that a negative value stays a signed 16-bit half, which
// madd multiplies as signed. For example, pair16(-38, 112) gives 0x0070FFDA.
__attribute__((target("avx2"))) inline __m256i pair16(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(high) << 16) |
                                            (static_cast<std::uint32_t>(low) & 0xFFFFu)));
}

__attribute__((target("avx2"))) inline __m256i luma8(const Avx2Consts& c, __m256i rb, __m256i ga) {
  // The A half of each ga lane is multiplied by the 0 that pair16(yg, 0) puts there, so alpha
  // never reaches the sum.
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, c.y_rb), _mm256_madd_epi16(ga, c.y_g));
  // Luma sums are never negative, so a logical shift gives the same result as the scalar
  // arithmetic shift.
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Four 2 x 2 blocks from 8 pixels of each row: 32-bit lanes U0 V0 U1 V1 | U2 V2 U3 V3.
__attribute__((target("avx2"))) inline __m256i chroma4(const Avx2Consts& c, __m256i rb0, __m256i ga0,
                                                       __m256i rb1, __m256i ga1) {
  // The 16-bit halves cannot overflow, because four 8-bit values add up to at most 1020.
  __m256i rb = _mm256_add_epi16(rb0, rb1);
  __m256i ga = _mm256_add_epi16(ga0, ga1);
  // Left plus right pixel lands in the low half of each 64-bit lane; the high half is unused.
  rb = _mm256_srli_epi16(_mm256_add_epi16(rb, _mm256_srli_epi64(rb, 32)), 2);
  ga = _mm256_srli_epi16(_mm256_add_epi16(ga, _mm256_srli_epi64(ga, 32)), 2);
  const __m256i round = _mm256_set1_epi32(128);
  __m256i u = _mm256_add_epi32(_mm256_madd_epi16(rb, c.u_rb), _mm256_madd_epi16(ga, c.u_g));
  __m256i v = _mm256_add_epi32(_mm256_madd_epi16(rb, c.v_rb), _mm256_madd_epi16(ga, c.v_g));
  // The U and V sums can be negative, so an arithmetic shift is used here to match the scalar >>
  // on int.
  u = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(u, round), 8), round);
  v = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(v, round), 8), round);
  // Mask 0xAA takes the odd 32-bit lanes from v, which the 64-bit shift has moved into the upper
  // half of each pair.
  return _mm256_blend_epi32(u, _mm256_slli_epi64(v, 32), 0xAA);
}

// Packs four registers of 32-bit lanes (all within 0..255) into 32 bytes in lane order.
__attribute__((target("avx2"))) inline __m256i pack32(__m256i a, __m256i b, __m256i c, __m256i d) {
  // The two packs work inside each 128-bit half and leave the dwords in the order a0-3, b0-3,
  // c0-3, d0-3, a4-7, b4-7, c4-7, d4-7. The permute restores them to a, b, c, d order. No lane
  // saturates, because luma is at most 219 and chroma stays within 16..240.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) void convert_avx2(const Coefficients& k, const std::uint8_t* rgba,
                                                  std::uint32_t w, std::uint32_t h, std::size_t stride,
                                                  const detail::Nv12Planes& out) {
  // The G weights are paired with 0 so that the A half of each ga lane contributes nothing.
  const Avx2Consts c{pair16(k.yr, k.yb), pair16(k.yg, 0),    pair16(k.ur, k.ub),
                     pair16(k.ug, 0),    pair16(k.vr, k.vb), pair16(k.vg, 0)};
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  const __m256i y_max = _mm256_set1_epi8(static_cast<char>(239));
  const __m256i y_offset = _mm256_set1_epi8(16);
  // The vector loop covers the largest multiple of 32 pixels in the row. For example, w = 100
  // gives wv = 96, and the scalar code converts pixels 96 to 99.
  const std::uint32_t wv = w & ~31u;

  for (std::uint32_t y = 0; y < h; y += 2) {
    const auto [row0, row1, y0, y1, uv] = row_pair(rgba, stride, out, y);
    for (std::uint32_t x = 0; x < wv; x += 32) {
      __m256i rb0[4], ga0[4], rb1[4], ga1[4], l0[4], l1[4], cc[4];
      for (int i = 0; i < 4; ++i) {
        const __m256i p0 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + (std::size_t{x} + 8 * i) * 4));
        const __m256i p1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + (std::size_t{x} + 8 * i) * 4));
        rb0[i] = _mm256_and_si256(p0, low_bytes);
        ga0[i] = _mm256_srli_epi16(p0, 8);
        rb1[i] = _mm256_and_si256(p1, low_bytes);
        ga1[i] = _mm256_srli_epi16(p1, 8);
        l0[i] = luma8(c, rb0[i], ga0[i]);
        l1[i] = luma8(c, rb1[i], ga1[i]);
        cc[i] = chroma4(c, rb0[i], ga0[i], rb1[i], ga1[i]);
      }
      // The same cap and offset as in luma(): the packed bytes are capped at 239 and then 16 is
      // added.
      const __m256i out0 =
          _mm256_add_epi8(_mm256_min_epu8(pack32(l0[0], l0[1], l0[2], l0[3]), y_max), y_offset);
      const __m256i out1 =
          _mm256_add_epi8(_mm256_min_epu8(pack32(l1[0], l1[1], l1[2], l1[3]), y_max), y_offset);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), out0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), out1);
      // Each output pair of U and V bytes covers two pixels, so the 32 chroma bytes belong to
      // columns x to x + 31 of the UV row.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x), pack32(cc[0], cc[1], cc[2], cc[3]));
    }
    // Also covers rows narrower than 32 pixels, where wv is 0 and the whole row is converted here.
    row_pair_scalar(k, row0, row1, wv, w, y0, y1, uv);
  }
}

// The same steps on 16 pixels of two rows with 128-bit registers; x86-64 always has SSE2.
struct Sse2Consts {
  __m128i y_rb, y_g, u_rb, u_g, v_rb, v_g;
};

inline __m128i pair16_sse2(int low, int high) {
  return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(high) << 16) |
                                         (static_cast<std::uint32_t>(low) & 0xFFFFu)));
}

inline __m128i luma4(const Sse2Consts& c, __m128i rb, __m128i ga) {
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rb, c.y_rb), _mm_madd_epi16(ga, c.y_g));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
}

// Two 2 x 2 blocks from 4 pixels of each row: 32-bit lanes U0 V0 U1 V1.
inline __m128i chroma2(const Sse2Consts& c, __m128i rb0, __m128i ga0, __m128i rb1, __m128i ga1) {
  __m128i rb = _mm_add_epi16(rb0, rb1);
  __m128i ga = _mm_add_epi16(ga0, ga1);
  rb = _mm_srli_epi16(_mm_add_epi16(rb, _mm_srli_epi64(rb, 32)), 2);
  ga = _mm_srli_epi16(_mm_add_epi16(ga, _mm_srli_epi64(ga, 32)), 2);
  const __m128i round = _mm_set1_epi32(128);
  __m128i u = _mm_add_epi32(_mm_madd_epi16(rb, c.u_rb), _mm_madd_epi16(ga, c.u_g));
  __m128i v = _mm_add_epi32(_mm_madd_epi16(rb, c.v_rb), _mm_madd_epi16(ga, c.v_g));
  u = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(u, round), 8), round);
  v = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(v, round), 8), round);
  const __m128i low_halves = _mm_set_epi32(0, -1, 0, -1);
  // The and/or combination does the job of the AVX2 blend: U stays in the even lanes and V fills
  // the odd lanes.
  return _mm_or_si128(_mm_and_si128(u, low_halves), _mm_slli_epi64(v, 32));
}

inline __m128i pack16(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Within a single 128-bit register the packs already keep lane order, so no permute is needed.
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

void convert_sse2(const Coefficients& k, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h,
                  std::size_t stride, const detail::Nv12Planes& out) {
  const Sse2Consts c{pair16_sse2(k.yr, k.yb), pair16_sse2(k.yg, 0),    pair16_sse2(k.ur, k.ub),
                     pair16_sse2(k.ug, 0),    pair16_sse2(k.vr, k.vb), pair16_sse2(k.vg, 0)};
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i y_max = _mm_set1_epi8(static_cast<char>(239));
  const __m128i y_offset = _mm_set1_epi8(16);
  // Here the vector loop handles multiples of 16 pixels, and the scalar tail converts the rest of
  // the row.
  const std::uint32_t wv = w & ~15u;

  for (std::uint32_t y = 0; y < h; y += 2) {
    const auto [row0, row1, y0, y1, uv] = row_pair(rgba, stride, out, y);
    for (std::uint32_t x = 0; x < wv; x += 16) {
      __m128i l0[4], l1[4], cc[4];
      for (int i = 0; i < 4; ++i) {
        const __m128i p0 =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + (std::size_t{x} + 4 * i) * 4));
        const __m128i p1 =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + (std::size_t{x} + 4 * i) * 4));
        const __m128i rb0 = _mm_and_si128(p0, low_bytes);
        const __m128i ga0 = _mm_srli_epi16(p0, 8);
        const __m128i rb1 = _mm_and_si128(p1, low_bytes);
        const __m128i ga1 = _mm_srli_epi16(p1, 8);
        l0[i] = luma4(c, rb0, ga0);
        l1[i] = luma4(c, rb1, ga1);
        cc[i] = chroma2(c, rb0, ga0, rb1, ga1);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                       _mm_add_epi8(_mm_min_epu8(pack16(l0[0], l0[1], l0[2], l0[3]), y_max), y_offset));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                       _mm_add_epi8(_mm_min_epu8(pack16(l1[0], l1[1], l1[2], l1[3]), y_max), y_offset));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), pack16(cc[0], cc[1], cc[2], cc[3]));
    }
    row_pair_scalar(k, row0, row1, wv, w, y0, y1, uv);
  }
}

#endif  // PELORIN_HAVE_X86

void convert_scalar(const Coefficients& k, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h,
                    std::size_t stride, const detail::Nv12Planes& out) {
  for (std::uint32_t y = 0; y < h; y += 2) {
    const auto [row0, row1, y0, y1, uv] = row_pair(rgba, stride, out, y);
    row_pair_scalar(k, row0, row1, 0, w, y0, y1, uv);
  }
}

}  // namespace

namespace detail {

bool nv12_kernel_available(Nv12Kernel kernel) {
  switch (kernel) {
    case Nv12Kernel::Scalar:
      return true;
    case Nv12Kernel::Sse2:
#ifdef PELORIN_HAVE_X86
      return true;
#else
      return false;
#endif
    case Nv12Kernel::Avx2:
#ifdef PELORIN_HAVE_X86
      // This is a runtime CPU check, so a build with the AVX2 path can still run on processors
      // that lack it.
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

Nv12Kernel best_nv12_kernel() {
  // A function-local static, so the CPU is probed once, on the first call; the language makes that
  // initialisation thread-safe.
  static const Nv12Kernel best = nv12_kernel_available(Nv12Kernel::Avx2)   ? Nv12Kernel::Avx2
                                 : nv12_kernel_available(Nv12Kernel::Sse2) ? Nv12Kernel::Sse2
                                                                           : Nv12Kernel::Scalar;
  return best;
}

void rgba_to_nv12_into(Nv12Kernel kernel, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::size_t stride, bool bt709, const Nv12Planes& out) {
  const Coefficients& k = bt709 ? kBt709 : kBt601;
  const std::uint32_t w = width & ~1u;
  const std::uint32_t h = height & ~1u;
  // A width or height below 2 rounds to 0, and then nothing is read or written.
  if (w == 0 || h == 0) return;
#ifdef PELORIN_HAVE_X86
  // AVX2 is checked again here. If the CPU lacks it, the request falls through to the scalar loop
  // rather than to SSE2.
  if (kernel == Nv12Kernel::Avx2 && nv12_kernel_available(Nv12Kernel::Avx2)) {
    convert_avx2(k, rgba, w, h, stride, out);
    return;
  }
  if (kernel == Nv12Kernel::Sse2) {
    convert_sse2(k, rgba, w, h, stride, out);
    return;
  }
#endif
  (void)kernel;
  convert_scalar(k, rgba, w, h, stride, out);
}

void rgba_to_nv12_into(Nv12Kernel kernel, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::size_t stride, bool bt709, std::uint8_t* out) {
  const std::size_t w = width & ~1u;
  const std::size_t h = height & ~1u;
  // The packed layout places the luma rows w bytes apart, with the UV plane starting right after
  // the w x h luma bytes and its rows also w bytes apart. The original width and height are passed
  // on, and the callee rounds them down again.
  rgba_to_nv12_into(kernel, rgba, width, height, stride, bt709, Nv12Planes{out, w, out + w * h, w});
}

}  // namespace detail

std::size_t nv12_size(std::uint32_t width, std::uint32_t height) {
  const std::size_t w = width & ~1u;
  const std::size_t h = height & ~1u;
  if (w == 0 || h == 0) return 0;
  // This is w x h x 3 / 2 bytes. For example, 6 x 5 rounds to 6 x 4, which gives 24 + 12 = 36
  // bytes.
  return w * h + 2 * (w / 2) * (h / 2);
}

bool rgba_layout_fits(std::size_t span_bytes, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  const std::size_t w = width & ~1u;
  const std::size_t h = height & ~1u;
  if (w == 0 || h == 0) return true;  // nothing is read
  if (stride < 4 * w) return false;
  // The last converted row starts at (h - 1) x stride and needs 4 x w bytes.
  const std::size_t rows_before = h - 1;
  // Comparing against span_bytes / rows_before rejects any stride whose product with rows_before
  // would overflow, before that product is formed. For example, w = 4, h = 2 and stride = 16 need
  // span_bytes of at least 16 + 16 = 32.
  if (rows_before > 0 && stride > (span_bytes / rows_before)) return false;
  const std::size_t start = rows_before * stride;
  // The first test guards the subtraction against wrapping below zero.
  return start <= span_bytes && span_bytes - start >= 4 * w;
}

namespace {

// `rows` rows of `row_bytes`, `stride` apart, inside `span_bytes`.
bool rows_fit(std::size_t span_bytes, std::size_t row_bytes, std::size_t rows, std::size_t stride) {
  // A layout with nothing to read always fits.
  if (rows == 0 || row_bytes == 0) return true;
  if (stride < row_bytes) return false;
  const std::size_t rows_before = rows - 1;
  if (rows_before > 0 && stride > span_bytes / rows_before) return false;
  const std::size_t start = rows_before * stride;
  return start <= span_bytes && span_bytes - start >= row_bytes;
}

}  // namespace

bool nv12_layout_fits(std::size_t luma_bytes, std::size_t chroma_bytes, std::uint32_t width, std::uint32_t height,
                      std::size_t stride) {
  // Each chroma row holds width interleaved U and V bytes, so it is as long as a luma row but
  // occurs half as often. The width and height are used as given, without rounding.
  return rows_fit(luma_bytes, width, height, stride) && rows_fit(chroma_bytes, width, height / 2, stride);
}

std::vector<std::uint8_t> rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height, std::size_t stride, bool bt709) {
  if (!rgba_layout_fits(rgba.size(), width, height, stride)) {
    // Thrown before any byte is read, so a short span never reaches the kernels.
    throw std::logic_error("rgba_to_nv12: the pixel rows do not fit the input span");
  }
  std::vector<std::uint8_t> out(nv12_size(width, height));
  // An empty output means a dimension below 2, in which case no kernel is called and no pointer
  // from either buffer is used.
  if (!out.empty()) {
    detail::rgba_to_nv12_into(detail::best_nv12_kernel(), rgba.data(), width, height, stride, bt709,
                              out.data());
  }
  return out;
}

}  // namespace pelorin::encoder
