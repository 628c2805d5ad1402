#include "pictures/rgb_pictures.hpp"

#include <cstring>
#include <limits>
#include <optional>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace pelorin::decoder {

bool shown_through_rgba(AVPixelFormat format) noexcept {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

namespace {

// Rows of the library's RGB start this far apart at least, which is what its vector code
// wants.
constexpr std::uint64_t kRowAlign = 64;

// Where a pixel's channels lie in a packed picture of 8-bit samples.
struct PackedLayout {
  std::uint32_t step, r, g, b;
};

// The layout of `format` when it is packed RGB of 8-bit samples, which need no conversion:
// the library's own RGBA of them is the same bytes.
std::optional<PackedLayout> packed_8bit_layout(AVPixelFormat format) noexcept {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_PLANAR |
                                   AV_PIX_FMT_FLAG_BITSTREAM)) != AV_PIX_FMT_FLAG_RGB)
    return std::nullopt;
  const int step = d->comp[0].step;
  if (step != 3 && step != 4) return std::nullopt;
  for (int c = 0; c < 3; ++c) {
    const AVComponentDescriptor& k = d->comp[c];
    if (k.plane != 0 || k.step != step || k.depth != 8 || k.shift != 0 || k.offset < 0 || k.offset >= step)
      return std::nullopt;
  }
  return PackedLayout{static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(d->comp[0].offset),
                      static_cast<std::uint32_t>(d->comp[1].offset), static_cast<std::uint32_t>(d->comp[2].offset)};
}

// Whether the library's RGBA of `format` is its rgb24 with a fourth byte: so for samples of 4
// bits or more, not for the palettes of few bits, whose 32-bit output takes another road, nor
// for deep Bayer mosaics, rounded apart.
bool rgba_is_rgb24(AVPixelFormat format) noexcept {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER)) != 0) return false;
  for (int c = 0; c < 3; ++c)
    if (d->comp[c].depth < 4) return false;
  return true;
}

void packed_to_rgba(const std::uint8_t* pixels, std::uint64_t pixel_stride, PackedLayout k, std::uint32_t width,
                    std::uint32_t height, std::uint8_t* rgba, std::uint64_t stride) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = pixels + y * pixel_stride;
    std::uint8_t* out = rgba + y * stride;
    for (std::uint32_t x = 0; x < width; ++x, p += k.step, out += 4) {
      out[0] = p[k.r];
      out[1] = p[k.g];
      out[2] = p[k.b];
      out[3] = 255;
    }
  }
}

// Palette entries are native-endian ARGB words, as the library keeps them.
void palette_to_rgba(const AVFrame& frame, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba,
                     std::uint64_t stride) {
  std::uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) {
    std::uint32_t argb = 0;
    std::memcpy(&argb, frame.data[1] + 4 * i, 4);
    colours[i][0] = static_cast<std::uint8_t>(argb >> 16);
    colours[i][1] = static_cast<std::uint8_t>(argb >> 8);
    colours[i][2] = static_cast<std::uint8_t>(argb);
    colours[i][3] = 255;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = frame.data[0] + y * static_cast<std::uint64_t>(frame.linesize[0]);
    std::uint8_t* out = rgba + y * stride;
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(out + 4 * x, colours[p[x]], 4);
  }
}

}  // namespace

std::expected<void, int> rgb_picture_to_rgba(const AVFrame& frame, std::uint8_t* rgba, std::uint64_t stride,
                                             av::ScalerPtr& scale, std::vector<std::uint8_t>& scratch) {
  const auto source = static_cast<AVPixelFormat>(frame.format);
  if (frame.width <= 0 || frame.height <= 0) return std::unexpected(AVERROR_INVALIDDATA);
  const auto w = static_cast<std::uint32_t>(frame.width);
  const auto h = static_cast<std::uint32_t>(frame.height);
  if (stride < std::uint64_t{4} * w) return std::unexpected(AVERROR_INVALIDDATA);
  // Packed 8-bit RGB and palette indices are read in place, sparing a copy through the
  // library's general scaler, which gives the same bytes.
  if (const auto layout = packed_8bit_layout(source); layout && frame.linesize[0] > 0) {
    packed_to_rgba(frame.data[0], static_cast<std::uint64_t>(frame.linesize[0]), *layout, w, h, rgba, stride);
    return {};
  }
  if (source == AV_PIX_FMT_PAL8 && frame.linesize[0] > 0 && frame.data[1] != nullptr) {
    palette_to_rgba(frame, w, h, rgba, stride);
    return {};
  }
  if (!sws_isSupportedInput(source)) return std::unexpected(AVERROR_PATCHWELCOME);
  // The conversion and flags the library's command-line tool takes to rgb24 for a picture of
  // the same size, so short samples are filled, and deep ones rounded, as it does. Where its
  // RGBA is that rgb24 with a fourth byte, the rows are written straight.
  const bool straight = rgba_is_rgb24(source);
  std::uint64_t row_bytes = stride;
  std::uint8_t* rows = rgba;
  if (!straight) {
    row_bytes = (std::uint64_t{3} * w + kRowAlign - 1) / kRowAlign * kRowAlign;
    if (row_bytes * h > std::numeric_limits<std::size_t>::max() - kRowAlign) return std::unexpected(AVERROR(ERANGE));
    scratch.resize(row_bytes * h + kRowAlign);
    rows = scratch.data();
  }
  if (row_bytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::unexpected(AVERROR(ERANGE));
  scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height, source, frame.width, frame.height,
                                   straight ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr));
  if (!scale) return std::unexpected(AVERROR(ENOMEM));
  std::uint8_t* dst[4] = {rows, nullptr, nullptr, nullptr};
  int dst_stride[4] = {static_cast<int>(row_bytes), 0, 0, 0};
  const int done = sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, dst, dst_stride);
  if (done <= 0) return std::unexpected(done < 0 ? done : AVERROR_EXTERNAL);
  if (!straight) {
    packed_to_rgba(scratch.data(), row_bytes, PackedLayout{3, 0, 1, 2}, w, h, rgba, stride);
  } else if ((av_pix_fmt_desc_get(source)->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) rgba[y * stride + 4 * x + 3] = 255;
  }
  return {};
}

}  // namespace pelorin::decoder
