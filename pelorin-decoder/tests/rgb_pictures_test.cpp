// RGB and palette pictures in RGBA: short samples filled to 8 bits as the library's own tools
// fill them, in each channel order, including layouts no container read here writes.
#include "pictures/rgb_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace dec = pelorin::decoder;

namespace {

struct Rgba {
  int r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A picture of `width` x `height` pixels of `format`, each pixel the bytes `pixel`.
pelorin::av::FramePtr picture(AVPixelFormat format, int width, int height, const std::vector<std::uint8_t>& pixel) {
  pelorin::av::FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(frame->data[0] + y * frame->linesize[0] + x * pixel.size(), pixel.data(), pixel.size());
  return frame;
}

// The picture in RGBA, rows a few bytes longer than the pixels.
struct Converted {
  std::vector<std::uint8_t> rgba;
  std::uint64_t stride = 0;
  Rgba at(std::uint64_t x, std::uint64_t y) const {
    const std::uint8_t* p = rgba.data() + y * stride + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }
};

Converted convert(const AVFrame& frame) {
  Converted out;
  out.stride = 4 * static_cast<std::uint64_t>(frame.width) + 8;
  out.rgba.assign(out.stride * static_cast<std::uint64_t>(frame.height), 0);
  pelorin::av::ScalerPtr scale;
  std::vector<std::uint8_t> scratch;
  EXPECT_TRUE(dec::rgb_picture_to_rgba(frame, out.rgba.data(), out.stride, scale, scratch));
  return out;
}

std::vector<std::uint8_t> word(std::uint16_t w) { return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}; }

}  // namespace

TEST(RgbPictures, ShortSamplesAreFilledAsTheLibraryFillsThem) {
  // White and greys come out as their 8-bit level exactly; pure red shows where each layout
  // keeps its red. Alpha is dropped: every pixel is opaque.
  const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255};
  const struct {
    AVPixelFormat format;
    std::vector<std::uint8_t> pixel;
    Rgba expected;
  } cases[] = {
      {AV_PIX_FMT_RGB555LE, word(0x7FFF), white},
      {AV_PIX_FMT_RGB555LE, word(0x4210), {132, 132, 132, 255}},  // 5-bit 16 is 8-bit 132
      {AV_PIX_FMT_RGB555LE, word(0x7C00), red},
      {AV_PIX_FMT_BGR555LE, word(0x7FFF), white},
      {AV_PIX_FMT_BGR555LE, word(0x001F), red},
      {AV_PIX_FMT_RGB555BE, {0x7F, 0xFF}, white},
      {AV_PIX_FMT_RGB565LE, word(0xFFFF), white},
      {AV_PIX_FMT_RGB565LE, word(0xF800), red},
      {AV_PIX_FMT_BGR565LE, word(0xFFFF), white},
      {AV_PIX_FMT_BGR565LE, word(0x001F), red},
      // The library leaves 4-bit samples' low bits empty: white is 240, as ffmpeg shows it.
      {AV_PIX_FMT_RGB444LE, word(0x0FFF), {240, 240, 240, 255}},
      {AV_PIX_FMT_RGB24, {255, 0, 0}, red},
      {AV_PIX_FMT_BGR24, {3, 2, 1}, {1, 2, 3, 255}},
      {AV_PIX_FMT_BGRA, {0, 0, 255, 0}, red},
      {AV_PIX_FMT_ARGB, {10, 1, 2, 3}, {1, 2, 3, 255}},
      {AV_PIX_FMT_BGR0, {77, 78, 79, 0}, {79, 78, 77, 255}},
      {AV_PIX_FMT_RGBA64LE, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, red},
  };
  for (const auto& c : cases) {
    const std::string name = av_get_pix_fmt_name(c.format);
    auto frame = picture(c.format, 4, 2, c.pixel);
    ASSERT_TRUE(frame) << name;
    ASSERT_TRUE(dec::shown_through_rgba(c.format)) << name;
    const Converted out = convert(*frame);
    EXPECT_EQ(out.at(0, 0), c.expected) << name;
    EXPECT_EQ(out.at(3, 1), c.expected) << name;
  }
}

TEST(RgbPictures, PaletteIndicesTakeTheirColoursOpaque) {
  auto frame = picture(AV_PIX_FMT_PAL8, 2, 2, {1});
  ASSERT_TRUE(frame);
  const std::uint32_t white = 0xFFFFFFFFu, clear_blue = 0x00102030u;  // ARGB words
  std::memcpy(frame->data[1], &white, 4);
  std::memcpy(frame->data[1] + 4, &clear_blue, 4);
  frame->data[0][0] = 0;
  const Converted out = convert(*frame);
  EXPECT_EQ(out.at(0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(out.at(1, 1), (Rgba{16, 32, 48, 255}));
}

TEST(RgbPictures, NeighboursKeepTheirOwnColours) {
  // 3 x 1: white, white, red: no pixel shares its colour with the one beside it.
  auto frame = picture(AV_PIX_FMT_RGB24, 3, 1, {255, 255, 255});
  ASSERT_TRUE(frame);
  frame->data[0][6] = 255;
  frame->data[0][7] = 0;
  frame->data[0][8] = 0;
  const Converted out = convert(*frame);
  EXPECT_EQ(out.at(1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(out.at(2, 0), (Rgba{255, 0, 0, 255}));
}

TEST(RgbPictures, RowsShorterThanThePictureAreRefused) {
  auto frame = picture(AV_PIX_FMT_RGB24, 4, 2, {1, 2, 3});
  ASSERT_TRUE(frame);
  std::vector<std::uint8_t> out(64);
  pelorin::av::ScalerPtr scale;
  std::vector<std::uint8_t> scratch;
  EXPECT_FALSE(dec::rgb_picture_to_rgba(*frame, out.data(), 15, scale, scratch));
}

// Every RGB and palette layout the library reads, filled with arbitrary bytes, comes out as the
// library's own rgb24 of it (what ffmpeg -pix_fmt rgb24 shows) with an opaque fourth byte.
TEST(RgbPictures, EveryLayoutGivesTheLibrarysRgb24) {
  constexpr int width = 67, height = 9;  // odd rows: no layout's rows come out aligned
  int checked = 0;
  for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr; d = av_pix_fmt_desc_next(d)) {
    const AVPixelFormat format = av_pix_fmt_desc_get_id(d);
    if (!dec::shown_through_rgba(format) || !sws_isSupportedInput(format)) continue;
    const std::string name = d->name;
    pelorin::av::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0) << name;
    std::uint32_t seed = 12345;
    for (int p = 0; p < 4 && frame->buf[p] != nullptr; ++p)
      for (std::size_t i = 0; i < frame->buf[p]->size; ++i) {
        seed = seed * 1103515245 + 12345;
        frame->buf[p]->data[i] = static_cast<std::uint8_t>(seed >> 24);
      }

    pelorin::av::ScalerPtr to_rgb24(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                                   nullptr, nullptr, nullptr));
    ASSERT_TRUE(to_rgb24) << name;
    const int rgb_stride = (3 * width + 63) & ~63;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rgb_stride) * height + 64);
    std::uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {rgb_stride, 0, 0, 0};
    ASSERT_EQ(sws_scale(to_rgb24.get(), frame->data, frame->linesize, 0, height, dst, dst_stride), height) << name;

    const Converted out = convert(*frame);
    int off = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* e = rgb.data() + y * rgb_stride + 3 * x;
        off += out.at(x, y) != Rgba{e[0], e[1], e[2], 255};
      }
    EXPECT_EQ(off, 0) << name << ": first pixel " << out.at(0, 0).r << "," << out.at(0, 0).g << "," << out.at(0, 0).b
                      << "," << out.at(0, 0).a << " for " << int{rgb[0]} << "," << int{rgb[1]} << "," << int{rgb[2]};
    ++checked;
  }
  EXPECT_GT(checked, 0);
}
