/*
 * Builds media files for tests. PNG bytes are assembled in memory: png_file wraps a header chunk,
 * any extra chunks and one image-data chunk, each framed by png_chunk with its length and CRC. The
 * image data is a zlib stream of stored blocks made by zlib_stored. The bytes go to disk through
 * write_file. JPEGs are written straight to disk through libjpeg's compressor. run_ffmpeg makes
 * other media through the shell, and read_file returns a file's bytes, or an empty vector when the
 * file cannot be read.
 */
#pragma once
// Small media fixtures made at test time: PNG files written byte by byte (stored deflate
// blocks), JPEG files written with libjpeg, a scratch directory, and ffmpeg runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "pelorin/testing/temp_dir.hpp"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

using ScratchDir = pelorin::test_support::TempDir;

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs ffmpeg quietly with the given arguments; true when it succeeded.
inline bool run_ffmpeg(const std::string& args) {
  // -y overwrites an existing output and -nostdin keeps ffmpeg from reading the terminal; the
  // redirection relies on a POSIX shell.
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// ---- PNG

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // Inverting on entry and on exit is the CRC-32 conditioning, so passing an earlier result as crc
  // continues that checksum over more bytes.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_u32(Bytes& out, std::uint32_t v) {
  // Big-endian, as PNG fields are: 13 becomes 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Bytes png_chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the data but not the length field.
  put_u32(out, crc32_of(body.data(), body.size()));
  return out;
}

// A zlib stream of stored (uncompressed) blocks.
inline Bytes zlib_stored(const Bytes& raw) {
  Bytes out{0x78, 0x01};
  std::size_t pos = 0;
  do {
    // A stored block holds at most 65535 bytes: 70000 raw bytes give a block of 65535, then a
    // final block of 4465. Empty input still writes one final block of length zero, because the
    // loop body runs once.
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    // The first header byte holds the final-block bit, with block type 0 (stored).
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the raw bytes, written big-endian after the last block.
  std::uint32_t a = 1, b = 0;
  for (auto byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, (b << 16) | a);
  return out;
}

inline Bytes png_ihdr(std::uint32_t width, std::uint32_t height, int depth, int color, int interlace = 0) {
  Bytes d;
  put_u32(d, width);
  put_u32(d, height);
  d.push_back(static_cast<std::uint8_t>(depth));
  d.push_back(static_cast<std::uint8_t>(color));
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<std::uint8_t>(interlace));
  return png_chunk("IHDR", d);
}

// A whole PNG: `rows` are the packed rows, each written with filter type 0; `extra` chunks go
// between the header and the image data.
inline Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int color, const std::vector<Bytes>& rows,
                      const std::vector<Bytes>& extra = {}) {
  Bytes out{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto ihdr = png_ihdr(width, height, depth, color);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  for (const auto& chunk : extra) out.insert(out.end(), chunk.begin(), chunk.end());
  Bytes raw;
  for (const auto& row : rows) {
    // Rows are written as given; nothing checks their length against width, depth or colour type.
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  auto idat = png_chunk("IDAT", zlib_stored(raw));
  out.insert(out.end(), idat.begin(), idat.end());
  auto iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

// ---- JPEG

// Writes a JPEG of `components` interleaved samples a pixel in colour space `space`.
inline void write_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height, int components,
                       J_COLOR_SPACE space, const Bytes& pixels, bool progressive = false) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // On failure ASSERT_NE returns from this void function before libjpeg is touched.
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  // jpeg_set_defaults reads in_color_space, so it must come after the fields above; quality 100
  // with baseline forced, and any progression, come after the defaults.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(components);
  while (c.next_scanline < c.image_height) {
    // pixels must hold height rows of width*components bytes each. The const_cast only fits
    // libjpeg's non-const row type, since compressing reads the row.
    JSAMPROW row = const_cast<JSAMPLE*>(pixels.data() + row_bytes * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(file);
}

// For example, repeat_pixel({255, 0, 0}, 4) yields 12 bytes.
inline Bytes repeat_pixel(std::initializer_list<std::uint8_t> pixel, std::size_t count) {
  Bytes out;
  out.reserve(pixel.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

}  // namespace fixtures
