#pragma once
// PNG and JPEG stills: recognised by their first bytes (never by the file name), measured from
// their headers and decoded into straight-alpha RGBA8. WebP, HEIF, GIF, BMP and TIFF are
// recognised and refused. Nothing is kept between calls: every call opens the file again.
//
// Decoding is bounded: a PNG whose decode would hold more than 64 MiB (the rows it reads and the
// picture it makes), a JPEG wider or taller than 16384 pixels and one whose decoder would need
// more working memory than its bound are refused before their pixels are allocated.
//
// A still drawn smaller than its size is decoded smaller: a JPEG through the decoder's own
// scaling by eighths, a PNG by the means of blocks of pixels taken as its rows arrive.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/image.hpp"

namespace pelorin::decoder {

// A still's sides in pixels, as it is shown (after its Exif orientation).
struct StillSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const StillSize&, const StillSize&) = default;
};

// Asks for the whole picture, whatever its size.
inline constexpr StillSize kWholeStill{std::numeric_limits<std::uint32_t>::max(),
                                       std::numeric_limits<std::uint32_t>::max()};

// Where a still's own edges lie in its decoded image, as fractions of the image's sides. A
// picture reduced by whole blocks ends inside its last row and column of them (1000 pixels in
// blocks of 9 make 112 blocks, 1008 pixels' worth), so its right and bottom edges (others,
// once an Exif orientation turns it) may lie inside the image's. Mapped by them, each point of
// the still lands where it belongs on its layer.
struct StillEdges {
  float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;

  friend bool operator==(const StillEdges&, const StillEdges&) = default;
};

// Which asks get a still's whole picture: each larger than `reduced` on either side, where
// `reduced` is the largest smaller picture its format gives, or every ask when it gives none
// ({0, 0}). They all get the same bytes, so a caller that keeps pictures keeps one for them all.
struct StillWhole {
  StillSize size;     // the still's own sides
  StillSize reduced;  // as shown, as `size` is

  friend bool operator==(const StillWhole&, const StillWhole&) = default;
};

inline bool gives_whole_still(const StillWhole& whole, StillSize at_least) noexcept {
  return whole.reduced == StillSize{0, 0} || at_least.width > whole.reduced.width ||
         at_least.height > whole.reduced.height;
}

struct DecodedStill {
  core::RgbaImage image;
  StillEdges edges;
  StillWhole whole;
};

// The decoded still of a recognised file; an empty image is an error. It is the smallest
// picture of the still the format gives that is at least `at_least` on each axis, or the whole
// picture (the same bytes whatever `at_least`, its edges the image's) when none smaller is.
std::expected<DecodedStill, core::DecodeError> load_still_image(const std::string& path,
                                                                StillSize at_least = kWholeStill);

}  // namespace pelorin::decoder
