#include "pictures/rgb_pictures.hpp"

#include <algorithm>
#include <limits>
#include <optional>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace pelorin::decoder {

namespace {

// BT.601 weights in 16-bit fixed point. Each row's sum is exact (65536 for luma, 0 for
// chroma), so greys keep their level and get neutral chroma.
constexpr std::int32_t kYr = 19595, kYg = 38470, kYb = 7471;
constexpr std::int32_t kCbR = -11058, kCbG = -21710, kCbB = 32768;
constexpr std::int32_t kCrR = 32768, kCrG = -27439, kCrB = -5329;
static_assert(kYr + kYg + kYb == 65536 && kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0);

// Rows of the RGBA picture start this far apart at least, which is what the library's vector
// code wants.
constexpr std::uint64_t kRowAlign = 64;

// A chroma sample from the sums of four pixels' channels: rounded to nearest, clamped.
std::uint8_t chroma_of(std::int32_t kr, std::int32_t kg, std::int32_t kb, std::int32_t r, std::int32_t g,
                       std::int32_t b) noexcept {
  // Four pixels and 16 fraction bits: 18 bits to drop. The offset keeps the sum positive.
  const std::int32_t v = (kr * r + kg * g + kb * b + (128 << 18) + (1 << 17)) >> 18;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

bool shown_through_rgba(AVPixelFormat format) noexcept {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

namespace {

// Where a pixel's channels lie in a packed picture of 8-bit samples.
struct PackedLayout {
  std::uint32_t step, r, g, b;
};

// The layout of `format` when it is packed RGB of 8-bit samples, which need no conversion
// before NV12: the library's own RGBA of them is the same bytes.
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

void packed_to_full_range_nv12(const std::uint8_t* pixels, std::uint64_t stride, PackedLayout k,
                               std::uint32_t width, std::uint32_t height, std::uint8_t* luma, std::uint8_t* chroma,
                               std::uint64_t pitch) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = pixels + y * stride;
    std::uint8_t* out = luma + y * pitch;
    for (std::uint32_t x = 0; x < width; ++x, p += k.step)
      out[x] = static_cast<std::uint8_t>((kYr * p[k.r] + kYg * p[k.g] + kYb * p[k.b] + (1 << 15)) >> 16);
  }
  if (width == 0 || height == 0) return;
  for (std::uint32_t j = 0; j < (height + 1) / 2; ++j) {
    const std::uint8_t* top = pixels + std::uint64_t{2} * j * stride;
    const std::uint8_t* bottom = pixels + std::uint64_t{std::min(2 * j + 1, height - 1)} * stride;
    std::uint8_t* out = chroma + j * pitch;
    for (std::uint32_t i = 0; i < (width + 1) / 2; ++i) {
      const std::uint64_t a = std::uint64_t{2} * k.step * i, b = std::uint64_t{k.step} * std::min(2 * i + 1, width - 1);
      const std::int32_t r = top[a + k.r] + top[b + k.r] + bottom[a + k.r] + bottom[b + k.r];
      const std::int32_t g = top[a + k.g] + top[b + k.g] + bottom[a + k.g] + bottom[b + k.g];
      const std::int32_t bl = top[a + k.b] + top[b + k.b] + bottom[a + k.b] + bottom[b + k.b];
      out[2 * i] = chroma_of(kCbR, kCbG, kCbB, r, g, bl);
      out[2 * i + 1] = chroma_of(kCrR, kCrG, kCrB, r, g, bl);
    }
  }
}

}  // namespace

void rgba_to_full_range_nv12(const std::uint8_t* rgba, std::uint64_t stride, std::uint32_t width,
                             std::uint32_t height, std::uint8_t* luma, std::uint8_t* chroma, std::uint64_t pitch) {
  packed_to_full_range_nv12(rgba, stride, PackedLayout{4, 0, 1, 2}, width, height, luma, chroma, pitch);
}

std::expected<void, int> rgb_picture_to_nv12(const AVFrame& frame, std::uint8_t* luma, std::uint8_t* chroma,
                                             std::uint64_t pitch, av::ScalerPtr& scale,
                                             std::vector<std::uint8_t>& rgba) {
  const auto source = static_cast<AVPixelFormat>(frame.format);
  if (frame.width <= 0 || frame.height <= 0) return std::unexpected(AVERROR_INVALIDDATA);
  if (!sws_isSupportedInput(source)) return std::unexpected(AVERROR_PATCHWELCOME);
  const auto w = static_cast<std::uint32_t>(frame.width);
  const auto h = static_cast<std::uint32_t>(frame.height);
  // Packed 8-bit RGB is already what the library would make of it: read in place, sparing a
  // copy through the library's general scaler.
  if (const auto layout = packed_8bit_layout(source); layout && frame.linesize[0] > 0) {
    packed_to_full_range_nv12(frame.data[0], static_cast<std::uint64_t>(frame.linesize[0]), *layout, w, h, luma,
                              chroma, pitch);
    return {};
  }
  const std::uint64_t stride = (std::uint64_t{4} * w + kRowAlign - 1) / kRowAlign * kRowAlign;
  if (stride > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      stride * h > std::numeric_limits<std::size_t>::max() - kRowAlign)
    return std::unexpected(AVERROR(ERANGE));
  rgba.resize(stride * h + kRowAlign);
  // The conversion and flags the library's command-line tool takes for a picture of the same
  // size, so the low bits of short samples are filled as it fills them.
  scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height, source, frame.width, frame.height,
                                   AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scale) return std::unexpected(AVERROR(ENOMEM));
  std::uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {static_cast<int>(stride), 0, 0, 0};
  const int done = sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, dst, dst_stride);
  if (done <= 0) return std::unexpected(done < 0 ? done : AVERROR_EXTERNAL);
  rgba_to_full_range_nv12(rgba.data(), stride, w, h, luma, chroma, pitch);
  return {};
}

}  // namespace pelorin::decoder
