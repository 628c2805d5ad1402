#pragma once
// Each still format: recognising it by its first bytes, measuring it from its header and
// decoding it; the media probe and load_still_image are built on these.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/decoder/still_image.hpp"

namespace pelorin::decoder {

enum class StillFormat : std::uint8_t { Png = 0, Jpeg = 1, WebP = 2, Heif = 3, Gif = 4, Bmp = 5, Tiff = 6 };

// The variant name ("Png", "Jpeg", "WebP", "Heif", "Gif", "Bmp", "Tiff").
std::string_view still_format_name(StillFormat format) noexcept;

inline constexpr std::uint64_t kMaxPngDecodeBytes = std::uint64_t{64} << 20;
inline constexpr std::uint32_t kMaxJpegDimension = 16384;

struct StillSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const StillSize&, const StillSize&) = default;
};

// Classifies the first bytes of a file; none for anything that is not a known still format.
std::optional<StillFormat> sniff_image_format(std::span<const std::uint8_t> bytes) noexcept;

// Reads up to 16 bytes of the file and classifies them. Never fails: a file that cannot be
// opened or read (or is not a regular file) gives none.
std::optional<StillFormat> sniff_image_file(const std::string& path) noexcept;

// A recognised still's size from its header, without decoding its pixels.
std::expected<StillSize, core::DecodeError> probe_still_image(const std::string& path);

// The header size of a PNG or JPEG file; other formats are unsupported.
std::expected<StillSize, core::DecodeError> probe_still_dimensions(const std::string& path, StillFormat format);

// Decodes a PNG or JPEG file; the image may be empty, which the callers check.
std::expected<core::RgbaImage, core::DecodeError> decode_still_rgba(const std::string& path, StillFormat format);

// Packed 8-bit pixels to RGBA8, one output pixel per whole input pixel; a partial pixel at the
// end is ignored. Grey Y -> Y,Y,Y,255; grey+alpha Y,A -> Y,Y,Y,A; RGB -> R,G,B,255.
enum class PackedLayout : std::uint8_t { Grey = 1, GreyAlpha = 2, Rgb = 3 };
std::vector<std::uint8_t> expand_to_rgba(std::span<const std::uint8_t> pixels, PackedLayout layout);

}  // namespace pelorin::decoder
