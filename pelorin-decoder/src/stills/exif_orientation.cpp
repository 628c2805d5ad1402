/*
 * Reads the display orientation from a JPEG's Exif APP1 payload and applies it to decoded pixels
 * and to fractional still edges. exif_orientation walks only the first TIFF directory through
 * TiffReader, whose reads check every offset against the payload and report failure instead of
 * reading past it. orient_image and orient_edges are separate and share no state, but both map
 * each shown position to the same stored one, so edges stay aligned with the turned pixels.
 */
#include "stills/exif_orientation.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace pelorin::decoder {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
// An IFD entry is a 2-byte tag, 2-byte type, 4-byte count and 4-byte value or offset.
constexpr std::size_t kEntryBytes = 12;

// Reads the Exif TIFF structure, which starts after the six-byte "Exif\0\0" prefix.
class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

  bool u16(std::size_t at, std::uint16_t& out) const {
    // Checking at against the size first keeps size minus at from wrapping, so an offset near the
    // top of size_t fails rather than reading past the end.
    if (at > bytes_.size() || bytes_.size() - at < 2) return false;
    const std::uint8_t a = bytes_[at], b = bytes_[at + 1];
    out = big_ ? static_cast<std::uint16_t>(a << 8 | b) : static_cast<std::uint16_t>(b << 8 | a);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint16_t hi = 0, lo = 0;
    // The half at the lower address is the high one in big-endian order and the low one otherwise.
    if (!u16(at, big_ ? hi : lo) || !u16(at + 2, big_ ? lo : hi)) return false;
    out = std::uint32_t{hi} << 16 | lo;
    return true;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_;
};

}  // namespace

ExifOrientation exif_orientation(std::span<const std::uint8_t> app1) noexcept {
  static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The prefix plus an 8-byte TIFF header (byte order, magic, first directory offset) must be
  // present, which also makes tiff[0] and tiff[1] readable.
  if (app1.size() < sizeof kPrefix + 8 || std::memcmp(app1.data(), kPrefix, sizeof kPrefix) != 0) {
    return ExifOrientation::Normal;
  }
  const auto tiff = app1.subspan(sizeof kPrefix);
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return ExifOrientation::Normal;
  }
  const TiffReader r(tiff, big);
  std::uint16_t magic = 0;
  std::uint32_t ifd = 0;
  if (!r.u16(2, magic) || magic != 42 || !r.u32(4, ifd)) return ExifOrientation::Normal;
  std::uint16_t count = 0;
  // All offsets count from the TIFF start, so a directory below 8 would overlap the header.
  if (ifd < 8 || !r.u16(ifd, count)) return ExifOrientation::Normal;
  // At most 65535 entries, each checked against the end: the walk is bounded by both.
  const std::size_t first = std::size_t{ifd} + 2;
  for (std::size_t i = 0; i < count; ++i) {
    // With i below 65536, i times 12 cannot overflow, so the size check is reliable.
    const std::size_t at = first + i * kEntryBytes;
    if (at > r.size() || r.size() - at < kEntryBytes) break;
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t n = 0;
    if (!r.u16(at, tag) || tag != kOrientationTag) continue;
    // A SHORT value sits left-justified in the 4-byte field, so it is read at at+8 in either byte
    // order.
    if (!r.u16(at + 2, type) || !r.u32(at + 4, n) || !r.u16(at + 8, value)) break;
    // An Orientation tag of the wrong type, count or range ends the walk with Normal instead of
    // looking for another.
    if (type != kShortType || n != 1 || value < 1 || value > 8) break;
    return static_cast<ExifOrientation>(value);
  }
  return ExifOrientation::Normal;
}

StillEdges orient_edges(StillEdges e, ExifOrientation orientation) noexcept {
  // Each shown side is a stored one, read from the other end where the picture is mirrored
  // along it (as orient_image reads its pixels).
  const StillEdges m{1.0f - e.right, 1.0f - e.bottom, 1.0f - e.left, 1.0f - e.top};
  // With stored top 0.2 and bottom 0.6, Turn90 shows left 0.4 (1 - 0.6) and right 0.8 (1 - 0.2).
  switch (orientation) {
    case ExifOrientation::Normal: return e;
    case ExifOrientation::MirrorX: return {m.left, e.top, m.right, e.bottom};
    case ExifOrientation::MirrorY: return {e.left, m.top, e.right, m.bottom};
    case ExifOrientation::Turn180: return m;
    case ExifOrientation::Transpose: return {e.top, e.left, e.bottom, e.right};
    case ExifOrientation::Turn90: return {m.top, e.left, m.bottom, e.right};
    case ExifOrientation::Transverse: return {m.top, m.left, m.bottom, m.right};
    case ExifOrientation::Turn270: return {e.top, m.left, e.bottom, m.right};
  }
  return e;
}

core::RgbaImage orient_image(core::RgbaImage image, ExifOrientation orientation) {
  if (orientation == ExifOrientation::Normal) return image;
  const std::size_t w = image.width, h = image.height;
  // A buffer whose size disagrees with width times height comes back unoriented.
  if (w == 0 || h == 0 || image.pixels.size() != w * h * 4) return image;
  using Pixel = std::array<std::uint8_t, 4>;
  auto at = [](core::RgbaImage& im, std::size_t i) { return im.pixels.data() + i * 4; };
  auto swap_pixels = [&](std::size_t a, std::size_t b) {
    Pixel t;
    std::memcpy(t.data(), at(image, a), 4);
    std::memcpy(at(image, a), at(image, b), 4);
    std::memcpy(at(image, b), t.data(), 4);
  };
  // Mirrors and the half turn keep the sides and are done in place.
  switch (orientation) {
    case ExifOrientation::MirrorX:
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w / 2; ++x) swap_pixels(y * w + x, y * w + w - 1 - x);
      return image;
    case ExifOrientation::MirrorY:
      for (std::size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(at(image, y * w), at(image, y * w + w), at(image, (h - 1 - y) * w));
      return image;
    case ExifOrientation::Turn180:
      for (std::size_t i = 0; i < w * h / 2; ++i) swap_pixels(i, w * h - 1 - i);
      return image;
    default: break;
  }
  // A quarter turn or swap changes the row length, so the pixels go into a fresh buffer.
  core::RgbaImage out;
  out.width = image.height;
  out.height = image.width;
  out.pixels.resize(image.pixels.size());
  const std::size_t out_w = h, out_h = w;
  for (std::size_t y = 0; y < out_h; ++y) {
    for (std::size_t x = 0; x < out_w; ++x) {
      // The stored pixel shown at (x, y).
      std::size_t sx = y, sy = x;  // Transpose
      if (orientation == ExifOrientation::Turn90) sy = h - 1 - x;
      if (orientation == ExifOrientation::Transverse) sx = w - 1 - y, sy = h - 1 - x;
      if (orientation == ExifOrientation::Turn270) sx = w - 1 - y;
      std::memcpy(at(out, y * out_w + x), at(image, sy * w + sx), 4);
    }
  }
  return out;
}

}  // namespace pelorin::decoder
