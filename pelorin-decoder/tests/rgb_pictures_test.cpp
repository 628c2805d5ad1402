// RGB and palette pictures in NV12: short samples filled to 8 bits as the library's own tools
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

struct Yuv {
  int y, u, v;
  friend bool operator==(const Yuv&, const Yuv&) = default;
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

struct Nv12 {
  std::vector<std::uint8_t> luma, chroma;
  std::uint64_t pitch = 0;
  Yuv at(std::uint64_t x, std::uint64_t y) const {
    return {luma[y * pitch + x], chroma[(y / 2) * pitch + (x / 2) * 2], chroma[(y / 2) * pitch + (x / 2) * 2 + 1]};
  }
};

Nv12 convert(const AVFrame& frame) {
  Nv12 out;
  out.pitch = static_cast<std::uint64_t>(frame.width + (frame.width & 1));
  out.luma.assign(out.pitch * static_cast<std::uint64_t>(frame.height), 0);
  out.chroma.assign(out.pitch * static_cast<std::uint64_t>((frame.height + 1) / 2), 0);
  pelorin::av::ScalerPtr scale;
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(dec::rgb_picture_to_nv12(frame, out.luma.data(), out.chroma.data(), out.pitch, scale, rgba));
  return out;
}

std::vector<std::uint8_t> word(std::uint16_t w) { return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}; }

}  // namespace

TEST(RgbPictures, ShortSamplesAreFilledAsTheLibraryFillsThem) {
  // White and greys come out as their 8-bit level exactly (neutral chroma); pure red at
  // Y 76, Cb 85, Cr 255 shows where each layout keeps its red.
  const Yuv white{255, 128, 128}, red{76, 85, 255};
  const struct {
    AVPixelFormat format;
    std::vector<std::uint8_t> pixel;
    Yuv expected;
  } cases[] = {
      {AV_PIX_FMT_RGB555LE, word(0x7FFF), white},
      {AV_PIX_FMT_RGB555LE, word(0x4210), {132, 128, 128}},  // 5-bit 16 is 8-bit 132
      {AV_PIX_FMT_RGB555LE, word(0x7C00), red},
      {AV_PIX_FMT_BGR555LE, word(0x7FFF), white},
      {AV_PIX_FMT_BGR555LE, word(0x001F), red},
      {AV_PIX_FMT_RGB555BE, {0x7F, 0xFF}, white},
      {AV_PIX_FMT_RGB565LE, word(0xFFFF), white},
      {AV_PIX_FMT_RGB565LE, word(0xF800), red},
      {AV_PIX_FMT_BGR565LE, word(0xFFFF), white},
      {AV_PIX_FMT_BGR565LE, word(0x001F), red},
      // The library leaves 4-bit samples' low bits empty: white is 240, as ffmpeg shows it.
      {AV_PIX_FMT_RGB444LE, word(0x0FFF), {240, 128, 128}},
      {AV_PIX_FMT_RGB24, {255, 0, 0}, red},
      {AV_PIX_FMT_BGRA, {0, 0, 255, 255}, red},
      {AV_PIX_FMT_BGR0, {77, 77, 77, 0}, {77, 128, 128}},
  };
  for (const auto& c : cases) {
    const std::string name = av_get_pix_fmt_name(c.format);
    auto frame = picture(c.format, 4, 2, c.pixel);
    ASSERT_TRUE(frame) << name;
    ASSERT_TRUE(dec::shown_through_rgba(c.format)) << name;
    const Nv12 out = convert(*frame);
    EXPECT_EQ(out.at(0, 0), c.expected) << name;
    EXPECT_EQ(out.at(3, 1), c.expected) << name;
  }
}

TEST(RgbPictures, PaletteIndicesTakeTheirColours) {
  auto frame = picture(AV_PIX_FMT_PAL8, 2, 2, {1});
  ASSERT_TRUE(frame);
  const std::uint32_t grey = 0xFF4D4D4Du, white = 0xFFFFFFFFu;  // ARGB words: 77 grey, white
  std::memcpy(frame->data[1], &white, 4);
  std::memcpy(frame->data[1] + 4, &grey, 4);
  EXPECT_EQ(convert(*frame).at(1, 1), (Yuv{77, 128, 128}));
}

TEST(RgbPictures, AnOddLastColumnCountsTwiceInItsChroma) {
  // 3 x 1: white, white, red. The second chroma sample is the red one's own, not a mix with
  // whatever lies past the picture.
  auto frame = picture(AV_PIX_FMT_RGB24, 3, 1, {255, 255, 255});
  ASSERT_TRUE(frame);
  frame->data[0][6] = 255;
  frame->data[0][7] = 0;
  frame->data[0][8] = 0;
  const Nv12 out = convert(*frame);
  EXPECT_EQ(out.at(0, 0), (Yuv{255, 128, 128}));
  EXPECT_EQ(out.at(2, 0), (Yuv{76, 85, 255}));
}
