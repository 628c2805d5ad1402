#include "pelorin/encoder/yuv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "yuv_kernels.hpp"
#include "yuv_layout.hpp"

namespace pelorin::encoder {
namespace {

constexpr detail::Nv12Kernel kKernels[] = {detail::Nv12Kernel::Scalar, detail::Nv12Kernel::Sse2,
                                           detail::Nv12Kernel::Avx2};
constexpr detail::Nv12Kernel kVectorKernels[] = {detail::Nv12Kernel::Sse2, detail::Nv12Kernel::Avx2};

struct Rgba {
  std::uint8_t r, g, b, a;
};

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba c, std::size_t stride = 0) {
  if (stride == 0) stride = std::size_t{w} * 4;
  std::vector<std::uint8_t> px(stride * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + y * stride + x * 4;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return px;
}

struct ColourCase {
  const char* name;
  Rgba in;
  bool bt709;
  int y, u, v;
};

// By name: gtest would otherwise print the raw bytes, padding included, which are never set.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourTable : public ::testing::TestWithParam<ColourCase> {};

// Every kernel, and a width that leaves a scalar remainder after the vector steps.
TEST_P(ColourTable, SolidPictureConvertsToExpectedSamples) {
  const ColourCase& c = GetParam();
  for (auto kernel : kKernels) {
    if (!detail::nv12_kernel_available(kernel)) continue;
    for (std::uint32_t w : {2u, 16u, 64u, 70u}) {
      const std::uint32_t h = 4;
      const auto px = solid(w, h, c.in);
      std::vector<std::uint8_t> out(nv12_size(w, h), 0);
      detail::rgba_to_nv12_into(kernel, px.data(), w, h, std::size_t{w} * 4, c.bt709, out.data());
      for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        ASSERT_EQ(out[i], c.y) << c.name << " width " << w << " luma " << i;
      }
      for (std::size_t i = std::size_t{w} * h; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], c.u) << c.name << " width " << w << " U at " << i;
        ASSERT_EQ(out[i + 1], c.v) << c.name << " width " << w << " V at " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothMatrices, ColourTable,
    ::testing::Values(ColourCase{"white601", {255, 255, 255, 255}, false, 235, 128, 128},
                      ColourCase{"white709", {255, 255, 255, 255}, true, 235, 128, 128},
                      ColourCase{"black601", {0, 0, 0, 255}, false, 16, 128, 128},
                      ColourCase{"black709", {0, 0, 0, 255}, true, 16, 128, 128},
                      ColourCase{"grey601", {128, 128, 128, 255}, false, 126, 128, 128},
                      ColourCase{"grey709", {128, 128, 128, 255}, true, 126, 128, 128},
                      ColourCase{"red601", {255, 0, 0, 255}, false, 82, 90, 240},
                      ColourCase{"red709", {255, 0, 0, 255}, true, 63, 102, 240},
                      ColourCase{"green601", {0, 255, 0, 255}, false, 144, 54, 34},
                      ColourCase{"green709", {0, 255, 0, 255}, true, 172, 41, 26},
                      ColourCase{"blue601", {0, 0, 255, 255}, false, 41, 240, 110},
                      ColourCase{"blue709", {0, 0, 255, 255}, true, 32, 241, 118},
                      ColourCase{"yellow709", {255, 255, 0, 255}, true, 219, 15, 138},
                      ColourCase{"transparent_red601", {255, 0, 0, 0}, false, 82, 90, 240},
                      ColourCase{"transparent_red709", {255, 0, 0, 0}, true, 63, 102, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RgbaToNv12, ChromaUsesFlooredBlockAverages) {
  // Red, green / blue, white: every channel sums to 510 and averages to floor(127.5) = 127,
  // a grey, so the chroma is neutral; an unfloored average would not be.
  const std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  for (bool bt709 : {false, true}) {
    const auto out = rgba_to_nv12(px, 2, 2, 8, bt709);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[4], 128);
    EXPECT_EQ(out[5], 128);
  }
}

TEST(RgbaToNv12, NegativeChromaSumsFloorTowardMinusInfinity) {
  // BT.601 U of (0, 1, 0): (-74 + 128) >> 8 = 0; of (1, 1, 0): (-38 - 74 + 128) >> 8 = 0;
  // of (0, 2, 0): (-148 + 128) >> 8 = -1 -> 127, which truncation toward zero would make 128.
  const auto out = rgba_to_nv12(solid(2, 2, {0, 2, 0, 255}), 2, 2, 8, false);
  EXPECT_EQ(out[4], 127);
}

TEST(RgbaToNv12, OddSizesDropTheLastColumnAndRow) {
  const auto five_by_three = solid(5, 3, {255, 255, 255, 255});
  const auto out = rgba_to_nv12(five_by_three, 5, 3, 20, true);
  EXPECT_EQ(out.size(), 12u);  // 4 x 2 luma + 2 x 1 pairs
  EXPECT_EQ(rgba_to_nv12(solid(1, 100, {1, 2, 3, 4}), 1, 100, 4, true).size(), 0u);
  EXPECT_EQ(rgba_to_nv12(solid(100, 1, {1, 2, 3, 4}), 100, 1, 400, true).size(), 0u);
  EXPECT_EQ(rgba_to_nv12({}, 0, 0, 0, true).size(), 0u);
}

TEST(RgbaToNv12, OddColumnAndRowAreNeverRead) {
  // The dropped column and row are red; the kept 4 x 2 picture is white.
  auto px = solid(5, 3, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      for (int ch = 0; ch < 3; ++ch) px[y * 20 + x * 4 + ch] = 255;
  const auto out = rgba_to_nv12(px, 5, 3, 20, false);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], 235);
  for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(out[i], 128);
}

TEST(RgbaToNv12, RowPaddingIsHonouredAndNotRead) {
  // Padding bytes are 0xEE: were they read, the picture would not be pure blue.
  const std::uint32_t w = 38, h = 6;
  const std::size_t stride = w * 4 + 12;
  const auto padded = solid(w, h, {0, 0, 255, 255}, stride);
  const auto tight = solid(w, h, {0, 0, 255, 255});
  EXPECT_EQ(rgba_to_nv12(padded, w, h, stride, true), rgba_to_nv12(tight, w, h, w * 4, true));
  const auto out = rgba_to_nv12(padded, w, h, stride, true);
  EXPECT_EQ(out[0], 32);
  EXPECT_EQ(out[w * h], 241);
}

TEST(RgbaToNv12, LastRowNeedsOnlyItsPixelsNotAWholeStride) {
  const std::uint32_t w = 4, h = 2;
  const std::size_t stride = 64;
  std::vector<std::uint8_t> px(stride + w * 4, 255);
  EXPECT_TRUE(rgba_layout_fits(px.size(), w, h, stride));
  EXPECT_EQ(rgba_to_nv12(px, w, h, stride, true).size(), 12u);
}

TEST(RgbaToNv12, RefusesLayoutsThatWouldReadOutsideTheSpan) {
  const std::vector<std::uint8_t> px(64, 0);
  EXPECT_FALSE(rgba_layout_fits(px.size(), 4, 4, 12));  // stride below 4 x width
  EXPECT_FALSE(rgba_layout_fits(px.size(), 4, 6, 16));  // too few rows
  EXPECT_FALSE(rgba_layout_fits(px.size(), 2, 4, SIZE_MAX / 2));
  EXPECT_TRUE(rgba_layout_fits(px.size(), 4, 4, 16));
  EXPECT_TRUE(rgba_layout_fits(px.size(), 5, 5, 16));  // converts as 4 x 4
  EXPECT_THROW(rgba_to_nv12(px, 4, 4, 12, true), std::logic_error);
  EXPECT_THROW(rgba_to_nv12(px, 4, 6, 16, true), std::logic_error);
}

// The vector kernels must match the scalar one byte for byte on arbitrary content, with
// odd sizes, padded strides and widths around the vector steps.
TEST(RgbaToNv12, KernelsAgreeOnRandomPictures) {
  for (auto kernel : kVectorKernels) {
    if (!detail::nv12_kernel_available(kernel)) continue;
    std::mt19937 rng(1234);
    for (std::uint32_t w : {2u, 30u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 1921u}) {
      for (std::uint32_t h : {2u, 3u, 8u, 17u}) {
        for (std::size_t pad : {std::size_t{0}, std::size_t{4}, std::size_t{36}}) {
          const std::size_t stride = std::size_t{w} * 4 + pad;
          std::vector<std::uint8_t> px(stride * h);
          for (auto& b : px) b = static_cast<std::uint8_t>(rng());
          for (bool bt709 : {false, true}) {
            std::vector<std::uint8_t> a(nv12_size(w, h), 1), b(nv12_size(w, h), 2);
            detail::rgba_to_nv12_into(detail::Nv12Kernel::Scalar, px.data(), w, h, stride, bt709, a.data());
            detail::rgba_to_nv12_into(kernel, px.data(), w, h, stride, bt709, b.data());
            ASSERT_EQ(a, b) << "kernel " << int(kernel) << " " << w << "x" << h << " pad " << pad << " bt709 "
                            << bt709;
          }
        }
      }
    }
  }
}

// The encoder converts a read-back buffer's padded rows straight into the planes of the
// picture it sends, whose rows are padded too: every kernel writes the packed conversion's
// bytes row for row there and leaves the bytes between the rows alone.
TEST(RgbaToNv12, PaddedPlanesHoldThePackedConversion) {
  constexpr std::uint8_t kUntouched = 0xA5;
  std::mt19937 rng(99);
  for (auto kernel : kKernels) {
    if (!detail::nv12_kernel_available(kernel)) continue;
    for (std::uint32_t w : {2u, 33u, 64u, 1920u}) {
      for (std::uint32_t h : {2u, 5u, 18u}) {
        // 256-byte read-back rows; luma and chroma rows padded differently.
        const std::size_t stride = (std::size_t{w} * 4 + 255) / 256 * 256;
        std::vector<std::uint8_t> px(stride * h);
        for (auto& b : px) b = static_cast<std::uint8_t>(rng());
        const std::size_t ew = w & ~1u, eh = h & ~1u;
        const std::size_t y_stride = ew + 64, uv_stride = ew + 32;
        for (bool bt709 : {false, true}) {
          const std::vector<std::uint8_t> packed = rgba_to_nv12(px, w, h, stride, bt709);
          std::vector<std::uint8_t> y(y_stride * eh, kUntouched), uv(uv_stride * (eh / 2), kUntouched);
          detail::rgba_to_nv12_into(kernel, px.data(), w, h, stride, bt709,
                                    detail::Nv12Planes{y.data(), y_stride, uv.data(), uv_stride});
          for (std::size_t r = 0; r < eh; ++r) {
            const std::uint8_t* row = y.data() + r * y_stride;
            ASSERT_TRUE(std::equal(row, row + ew, packed.begin() + r * ew)) << w << "x" << h << " luma row " << r;
            ASSERT_TRUE(std::all_of(row + ew, row + y_stride, [](auto b) { return b == kUntouched; }));
          }
          for (std::size_t r = 0; r < eh / 2; ++r) {
            const std::uint8_t* row = uv.data() + r * uv_stride;
            ASSERT_TRUE(std::equal(row, row + ew, packed.begin() + ew * eh + r * ew))
                << w << "x" << h << " chroma row " << r;
            ASSERT_TRUE(std::all_of(row + ew, row + uv_stride, [](auto b) { return b == kUntouched; }));
          }
        }
      }
    }
  }
}

// Extremes of every channel, so the vector sums meet their largest and most negative values.
TEST(RgbaToNv12, KernelsAgreeOnChannelExtremes) {
  for (auto kernel : kVectorKernels) {
    if (!detail::nv12_kernel_available(kernel)) continue;
    const std::uint32_t w = 64, h = 64;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = ((i * 2654435761u) >> 7) & 1 ? 255 : 0;
    for (bool bt709 : {false, true}) {
      std::vector<std::uint8_t> a(nv12_size(w, h)), b(nv12_size(w, h));
      detail::rgba_to_nv12_into(detail::Nv12Kernel::Scalar, px.data(), w, h, w * 4, bt709, a.data());
      detail::rgba_to_nv12_into(kernel, px.data(), w, h, w * 4, bt709, b.data());
      ASSERT_EQ(a, b) << "kernel " << int(kernel);
      for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        ASSERT_GE(a[i], 16);
        ASSERT_LE(a[i], 235);
      }
    }
  }
}

}  // namespace
}  // namespace pelorin::encoder
