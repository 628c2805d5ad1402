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

// Classifies the first bytes of a file; none for anything that is not a known still format.
std::optional<StillFormat> sniff_image_format(std::span<const std::uint8_t> bytes) noexcept;

// Reads up to 16 bytes of the file and classifies them. Never fails: a file that cannot be
// opened or read (or is not a regular file) gives none.
std::optional<StillFormat> sniff_image_file(const std::string& path) noexcept;

// A recognised still's size from its header, without decoding its pixels.
std::expected<StillSize, core::DecodeError> probe_still_image(const std::string& path);

// The header size of a PNG or JPEG file; other formats are unsupported.
std::expected<StillSize, core::DecodeError> probe_still_dimensions(const std::string& path, StillFormat format);

// Decodes a PNG or JPEG file, reduced as load_still_image says; the image may be empty, which
// the callers check.
std::expected<DecodedStill, core::DecodeError> decode_still_rgba(const std::string& path, StillFormat format,
                                                                 StillSize at_least = kWholeStill);

// The edges of a still `whole` pixels large in an image of `reduced` pixels, each of which
// stands for num / den pixels of the still along each side, counted from the top left.
StillEdges reduced_edges(StillSize whole, StillSize reduced, std::uint32_t num, std::uint32_t den);

// The eighths (1 to 8) of its size a JPEG stored at `stored` is decoded at: the fewest whose
// picture, each side rounded up as the decoder does, is at least `at_least` (both in stored
// axes); 8 when none smaller is.
unsigned jpeg_eighths(StillSize stored, StillSize at_least);

// The largest picture smaller than the whole one that some ask gets of a JPEG stored at
// `stored` (in stored axes), or of a PNG of `size`; {0, 0} when every ask gets the whole one.
StillSize jpeg_largest_reduced(StillSize stored);
StillSize png_largest_reduced(StillSize size);

// The side of the square blocks a PNG of `size` is reduced by: the largest whose picture (each
// side rounded up, the last blocks partial) is at least `at_least`; 1 keeps it whole.
std::uint32_t png_block(StillSize size, StillSize at_least);

// The means of `block` x `block` pixels of a picture fed to it row by row, the blocks at the
// right and bottom edges holding what is left. Colours are weighed by their alpha, so that a
// transparent pixel lends a block none of its colour; a block all transparent is 0, 0, 0, 0.
class BlockMeans {
 public:
    BlockMeans(std::uint32_t width, std::uint32_t height, std::uint32_t block, unsigned channels);
  // The next row: `width` pixels of `channels` bytes (grey, grey and alpha, RGB or RGBA).
  void add_row(const std::uint8_t* row);
  // The reduced picture, once every row is in.
  core::RgbaImage take() { return std::move(out_); }

 private:
  void flush();
  std::uint32_t width_, height_, block_;
  unsigned channels_;
  std::uint32_t rows_in_ = 0;   // rows fed so far
  std::uint32_t out_row_ = 0;   // the output row being summed
  std::vector<std::uint64_t> sums_;  // per output column: r*a, g*a, b*a, a
  core::RgbaImage out_;
};

// Packed 8-bit pixels to RGBA8, one output pixel per whole input pixel; a partial pixel at the
// end is ignored. Grey Y -> Y,Y,Y,255; grey+alpha Y,A -> Y,Y,Y,A; RGB -> R,G,B,255.
enum class PackedLayout : std::uint8_t { Grey = 1, GreyAlpha = 2, Rgb = 3 };
std::vector<std::uint8_t> expand_to_rgba(std::span<const std::uint8_t> pixels, PackedLayout layout);

}  // namespace pelorin::decoder
