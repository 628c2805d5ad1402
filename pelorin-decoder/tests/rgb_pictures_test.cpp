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
