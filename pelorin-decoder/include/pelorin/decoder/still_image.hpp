#pragma once
// PNG and JPEG stills: recognised by their first bytes (never by the file name), measured from
// their headers and decoded into straight-alpha RGBA8. WebP, HEIF, GIF, BMP and TIFF are
// recognised and refused. Nothing is kept between calls: every call opens the file again.
//
// Decoding is bounded: a PNG whose frame buffer would need more than 64 MiB and a JPEG wider
// or taller than 16384 pixels are refused before their pixels are allocated.

#include <expected>
#include <string>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/image.hpp"

namespace pelorin::decoder {

// The decoded still of a recognised file; an empty image is an error.
std::expected<core::RgbaImage, core::DecodeError> load_still_image(const std::string& path);

}  // namespace pelorin::decoder
