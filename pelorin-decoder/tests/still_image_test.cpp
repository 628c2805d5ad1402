/*
 * Tests the still-image side of the decoder: picking a format from leading bytes, probing a
 * still's size, decoding PNG and JPEG files to straight 8-bit RGBA, applying Exif orientation,
 * decoding reduced pictures with their edges, and the kind and text of each refusal. Each test
 * writes fixture files into its own ScratchDir, often overwriting one path per case, then calls
 * the probe and load functions on that path and compares. The helpers at the top build byte
 * buffers and read pixels; the JPEG helpers splice APP1 segments after the start-of-image marker;
 * the later helpers write PNGs through libpng and compute block means to check reduced decodes.
 * Some tests also need ffmpeg through fixtures::run_ffmpeg.
 */
#include "pelorin/decoder/still_image.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pelorin/decoder/media_probe.hpp"
#include "still_fixtures.hpp"
#include "stills/still_formats.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
using fixtures::Bytes;
using dec::StillFormat;

namespace {

// Copies the view's characters as bytes with no terminator; a char literal turned into a
// string_view stops at its first NUL, so literals with embedded NULs go through lit instead.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
// A literal with its embedded NULs, without the final one.
template <std::size_t N>
Bytes lit(const char (&text)[N]) {
  // N counts the literal's final NUL, so N - 1 keeps every embedded NUL and drops only the last
  // one: lit("Exif\0\0") is six bytes, where text_bytes would give four.
  return Bytes(text, text + N - 1);
}

// The pixel at (x, y) of an image, as four bytes.
Bytes pixel_at(const core::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Row-major offset at four bytes a pixel, with y widened to size_t first so that y * width
  // cannot wrap in 32 bits; for a width of 6, pixel (5, 3) starts at (3 * 6 + 5) * 4 = 92. Nothing
  // checks bounds, so callers keep x below width and y below height.
  auto at = (std::size_t{y} * image.width + x) * 4;
  return Bytes(image.pixels.begin() + static_cast<std::ptrdiff_t>(at), image.pixels.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// The picture of a still as load_still_image decodes it, without its edges.
std::expected<core::RgbaImage, core::DecodeError> load_image(const std::string& path,
                                                             dec::StillSize at_least = dec::kWholeStill) {
  // load_still_image also returns the whole and edges fields that the reduced-decode tests read;
  // this wrapper keeps only the image and passes any error through unchanged.
  auto still = dec::load_still_image(path, at_least);
  if (!still) return std::unexpected(std::move(still.error()));
  return std::move(still->image);
}

// Compares byte by byte, widening to int so that the difference cannot wrap as unsigned; buffers
// of different lengths never match, and {0x33} against {0x34} passes at tolerance 1.
bool near(const Bytes& actual, const Bytes& expected, int tolerance) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance) return false;
  }
  return true;
}

TEST(SniffImageFormat, ClassifiesFirstBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<StillFormat> expected;
  };
  // The full eight-byte PNG signature; the seven-byte case below expects no format, so a cut
  // signature is not accepted.
  const Bytes png_sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // Builds the start of an ISO media file: a four-byte box size of 0x18, then "ftyp" and the
  // brand; only avif, heic and mif1 are expected as Heif, with brand case mattering and isom or qt
  // brands refused.
  auto iso = [](std::string_view brand) {
    Bytes b{0, 0, 0, 0x18};
    auto tail = text_bytes(std::string("ftyp") + std::string(brand));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // The cases fix the shortest accepted heads: three bytes for JPEG, two for BMP ("BM"), the exact
  // GIF87a or GIF89a text, and WEBP after a RIFF size, while a RIFF of another kind, one byte, or
  // no bytes at all give no format.
  const std::vector<Case> cases = {
      {"png", png_sig, StillFormat::Png},
      {"png signature cut short", Bytes(png_sig.begin(), png_sig.begin() + 7), std::nullopt},
      {"jpeg", {0xFF, 0xD8, 0xFF}, StillFormat::Jpeg},
      {"jpeg two bytes", {0xFF, 0xD8}, std::nullopt},
      {"webp", lit("RIFF\x10\0\0\0WEBPVP8 "), StillFormat::WebP},
      {"riff wave", lit("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
      {"gif87a", text_bytes("GIF87a"), StillFormat::Gif},
      {"gif89a", text_bytes("GIF89a..."), StillFormat::Gif},
      {"gif88a", text_bytes("GIF88a"), std::nullopt},
      {"tiff little", {0x49, 0x49, 0x2A, 0x00}, StillFormat::Tiff},
      {"tiff big", {0x4D, 0x4D, 0x00, 0x2A}, StillFormat::Tiff},
      {"bmp two bytes", text_bytes("BM"), StillFormat::Bmp},
      {"one byte", text_bytes("B"), std::nullopt},
      {"empty", {}, std::nullopt},
      {"avif", iso("avif"), StillFormat::Heif},
      {"heic", iso("heic"), StillFormat::Heif},
      {"mif1", iso("mif1"), StillFormat::Heif},
      {"brand case matters", iso("AVIF"), std::nullopt},
      {"mp4 isom", iso("isom"), std::nullopt},
      {"quicktime", iso("qt  "), std::nullopt},
      {"text", text_bytes("hello world"), std::nullopt},
  };
  // Streaming the case name labels each failing expectation; EXPECT rather than ASSERT lets the
  // loop run every case.
  for (const auto& c : cases) {
    EXPECT_EQ(dec::sniff_image_format(c.bytes), c.expected) << c.name;
  }
}

TEST(SniffImageFormat, DisplayNames) {
  const std::vector<std::pair<StillFormat, std::string_view>> names = {
      {StillFormat::Png, "Png"}, {StillFormat::Jpeg, "Jpeg"}, {StillFormat::WebP, "WebP"}, {StillFormat::Heif, "Heif"},
      {StillFormat::Gif, "Gif"}, {StillFormat::Bmp, "Bmp"},   {StillFormat::Tiff, "Tiff"}};
  // Each display name is expected to read exactly as the enumerator's name.
  for (auto [format, name] : names) EXPECT_EQ(dec::still_format_name(format), name);
}

TEST(SniffImageFile, ReadsAtMostTheHeadAndNeverFails) {
  fixtures::ScratchDir dir;
  fixtures::write_file(dir.file("bm"), text_bytes("BM"));
  fixtures::write_file(dir.file("empty"), {});
  fixtures::write_file(dir.file("one"), text_bytes("B"));
  // The box size bytes here are not 0x18, yet the file is still expected as Heif, so the file
  // sniff does not depend on that size value.
  Bytes heif = text_bytes("\x01\x02\x03\x04" "ftypavif");
  fixtures::write_file(dir.file("heif"), heif);
  EXPECT_EQ(dec::sniff_image_file(dir.file("bm")), StillFormat::Bmp);
  EXPECT_EQ(dec::sniff_image_file(dir.file("heif")), StillFormat::Heif);
  EXPECT_EQ(dec::sniff_image_file(dir.file("empty")), std::nullopt);
  EXPECT_EQ(dec::sniff_image_file(dir.file("one")), std::nullopt);
  // A missing file, the directory itself and a path with an embedded NUL all give no format rather
  // than an error.
  EXPECT_EQ(dec::sniff_image_file(dir.file("missing")), std::nullopt);
  EXPECT_EQ(dec::sniff_image_file(dir.file("")), std::nullopt);  // the directory itself
  // The three-argument constructor keeps the NUL inside the path, so the string is not the same as
  // the path "a".
  EXPECT_EQ(dec::sniff_image_file(std::string("a\0b", 3)), std::nullopt);
}

TEST(SniffImageFile, FifoIsNotOpenedForReading) {
  fixtures::ScratchDir dir;
  auto path = dir.file("fifo");
  // The FIFO is created with owner-only permissions; ASSERT stops the test if the system refuses
  // to create it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A blocking open would hang here: nobody writes to the FIFO.
  EXPECT_EQ(dec::sniff_image_file(path), std::nullopt);
  // Loading the FIFO reports the same Open error as an unrecognised file, so the refusal comes
  // from the sniff rather than from a read that would block.
  auto image = load_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::open_error(path + ": not a recognized still image"));
}

TEST(StillErrors, UnrecognisedAndUndecodedFormats) {
  fixtures::ScratchDir dir;
  struct Case {
    const char* file;
    Bytes bytes;
    const char* format;
  };
  // Formats the sniff recognises but no decoder handles; each gives an unsupported error from both
  // the probe and the load.
  const std::vector<Case> refused = {
      {"a.gif", lit("GIF89a\x01\0\x01\0"), "Gif"},
      {"a.bmp", lit("BM\0\0\0\0"), "Bmp"},
      {"a.tif", {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, "Tiff"},
      {"a.webp", lit("RIFF\x10\0\0\0WEBPVP8 "), "WebP"},
      {"a.heic", lit("\0\0\0\x18" "ftypheic\0\0\0\0"), "Heif"},
  };
  for (const auto& c : refused) {
    auto path = dir.file(c.file);
    fixtures::write_file(path, c.bytes);
    // The format's name in the message is the display name checked in DisplayNames.
    auto expected = core::unsupported_error(path + ": no portable decoder for " + c.format + " stills on this platform");
    auto size = dec::probe_still_image(path);
    ASSERT_FALSE(size.has_value()) << c.file;
    EXPECT_EQ(size.error(), expected);
    auto image = load_image(path);
    ASSERT_FALSE(image.has_value()) << c.file;
    EXPECT_EQ(image.error(), expected);
  }

  auto text = dir.file("notes.png");
  fixtures::write_file(text, text_bytes("not an image at all"));
  // A text file and a missing path get the same Open error: the .png suffix decides nothing, and a
  // missing file is not an I/O error at this level.
  for (const auto& path : {text, dir.file("missing.png")}) {
    auto expected = core::open_error(path + ": not a recognized still image");
    EXPECT_EQ(dec::probe_still_image(path).error(), expected);
    EXPECT_EQ(load_image(path).error(), expected);
  }
}

// These two calls take the format directly and skip the sniff, so a missing file reaches the open
// and comes back as an io_error carrying the system's text for a missing file.
TEST(StillErrors, FileVanishingBetweenSniffAndOpenIsAnIoError) {
  auto missing = std::string("/nonexistent-dir/x.png");
  auto png = dec::decode_still_rgba(missing, StillFormat::Png);
  ASSERT_FALSE(png.has_value());
  EXPECT_EQ(png.error(), core::io_error(missing + ": No such file or directory"));
  auto jpeg = dec::probe_still_dimensions(missing, StillFormat::Jpeg);
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error(), core::io_error(missing + ": No such file or directory"));
}

TEST(ExpandToRgba, ThreeLayoutsAndPartialPixels) {
  // Grey copies its sample into R, G and B with alpha 255, GreyAlpha takes its second byte as
  // alpha, and Rgb appends 255; bytes that make no whole pixel are dropped, so three GreyAlpha
  // bytes give one pixel, five Rgb bytes give one, and two give none.
  EXPECT_EQ(dec::expand_to_rgba(Bytes{7, 9}, dec::PackedLayout::Grey), (Bytes{7, 7, 7, 255, 9, 9, 9, 255}));
  EXPECT_EQ(dec::expand_to_rgba(Bytes{7, 100, 9}, dec::PackedLayout::GreyAlpha), (Bytes{7, 7, 7, 100}));
  EXPECT_EQ(dec::expand_to_rgba(Bytes{1, 2, 3, 4, 5}, dec::PackedLayout::Rgb), (Bytes{1, 2, 3, 255}));
  EXPECT_TRUE(dec::expand_to_rgba(Bytes{1, 2}, dec::PackedLayout::Rgb).empty());
}

// ---- PNG

struct PngCase {
  // One PNG decode case: the file bytes, the size both probe and load must report, and the
  // expected pixels.
  const char* name;
  Bytes file;
  std::uint32_t width, height;
  std::vector<Bytes> expected_pixels;  // in raster order
};

std::vector<PngCase> png_cases() {
  using fixtures::png_chunk;
  using fixtures::png_file;
  std::vector<PngCase> cases;
  // png_file's arguments, as these cases use them, are width, height, bit depth, PNG colour type
  // (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA), rows and extra chunks.
  cases.push_back({"rgb8", png_file(2, 1, 8, 2, {{10, 20, 30, 40, 50, 60}}), 2, 1, {{10, 20, 30, 255}, {40, 50, 60, 255}}});
  cases.push_back({"rgba8", png_file(1, 2, 8, 6, {{1, 2, 3, 4}, {5, 6, 7, 8}}), 1, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}});
  cases.push_back({"grey8", png_file(2, 1, 8, 0, {{0, 200}}), 2, 1, {{0, 0, 0, 255}, {200, 200, 200, 255}}});
  // At one bit a pixel the row byte 0b10100000 holds 1, 0, 1 for the three pixels, and each bit
  // scales to 255 or 0.
  cases.push_back({"grey1", png_file(3, 1, 1, 0, {{0b10100000}}), 3, 1,
                   {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
  // At four bits, 0x0F holds the samples 0 and 15, and 15 scales to 255.
  cases.push_back({"grey4", png_file(2, 1, 4, 0, {{0x0F}}), 2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}});
  cases.push_back({"grey alpha 8", png_file(1, 1, 8, 4, {{90, 33}}), 1, 1, {{90, 90, 90, 33}}});
  // A grey tRNS chunk names one two-byte sample value, here 6; only pixels of that value become
  // fully transparent.
  cases.push_back({"grey with transparent value",
                   png_file(2, 1, 8, 0, {{5, 6}}, {png_chunk("tRNS", {0, 6})}), 2, 1,
                   {{5, 5, 5, 255}, {6, 6, 6, 0}}});
  // The tRNS entries give alpha to the first two palette entries; entry 2 has none listed and
  // stays opaque.
  cases.push_back({"palette with transparency",
                   png_file(3, 1, 8, 3, {{0, 1, 2}},
                            {png_chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}), png_chunk("tRNS", {128, 0})}),
                   3, 1, {{255, 0, 0, 128}, {0, 255, 0, 0}, {0, 0, 255, 255}}});
  // At two bits, 0b01000000 holds the indices 1 then 0, so the first pixel takes palette entry 1
  // (1, 2, 3).
  cases.push_back({"palette 2-bit", png_file(2, 1, 2, 3, {{0b01000000}}, {png_chunk("PLTE", {9, 8, 7, 1, 2, 3})}), 2, 1,
                   {{1, 2, 3, 255}, {9, 8, 7, 255}}});
  // Each 16-bit sample keeps only its high byte, without rounding: 0x5678 becomes 0x56, not 0x57.
  cases.push_back({"rgba16 keeps the high bytes", png_file(1, 1, 16, 6, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x01}}),
                   1, 1, {{0x12, 0x56, 0x9A, 0xFF}}});
  // Ancillary chunks with damaged contents (a zero gamma, cut compressed text, a private chunk)
  // must not stop the decode.
  cases.push_back({"ancillary chunks are skipped, damaged or not",
                   png_file(1, 1, 8, 2, {{4, 5, 6}},
                            {png_chunk("tEXt", {'C', 0, 'x'}), png_chunk("zTXt", {'C', 0, 0, 1, 2, 3}),
                             png_chunk("iCCP", {'p', 0, 0, 9, 9, 9}), png_chunk("gAMA", {0, 0, 0, 0}),
                             png_chunk("prVt", {1, 2, 3})}),
                   1, 1, {{4, 5, 6, 255}}});
  // A 16-bit grey sample 0xABCD keeps its high byte 0xAB in all three colours.
  cases.push_back({"grey16", png_file(1, 1, 16, 0, {{0xAB, 0xCD}}), 1, 1, {{0xAB, 0xAB, 0xAB, 255}}});
  return cases;
}

TEST(PngStill, DecodesEveryLayoutToStraightRgba8) {
  fixtures::ScratchDir dir;
  // Every case overwrites still.png before probing it, so each probe and load reads only the case
  // just written.
  for (const auto& c : png_cases()) {
    auto path = dir.file("still.png");
    fixtures::write_file(path, c.file);
    auto size = dec::probe_still_image(path);
    ASSERT_TRUE(size.has_value()) << c.name << ": " << core::format_decode_error(size.error());
    EXPECT_EQ(*size, (dec::StillSize{c.width, c.height})) << c.name;
    auto image = load_image(path);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << core::format_decode_error(image.error());
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    // Checked before pixel_at, which indexes the pixels without bounds checks.
    ASSERT_TRUE(core::has_exact_size(*image)) << c.name;
    for (std::size_t i = 0; i < c.expected_pixels.size(); ++i) {
      // Raster index i maps to column i % width and row i / width.
      EXPECT_EQ(pixel_at(*image, static_cast<std::uint32_t>(i % c.width), static_cast<std::uint32_t>(i / c.width)),
                c.expected_pixels[i])
          << c.name << " pixel " << i;
    }
  }
}

TEST(PngStill, FfmpegWrittenStillsOfKnownColour) {
  fixtures::ScratchDir dir;
  struct Case {
    // The ffmpeg pixel format each output file is written in.
    const char* pix_fmt;
    Bytes pixel;
    int tolerance;  // the 16-bit conversions of the fixture writer round
  };
  const std::vector<Case> cases = {
      {"rgb24", {0x33, 0x66, 0x99, 255}, 0},
      {"rgba", {0x33, 0x66, 0x99, 0x80}, 0},
      {"rgba64be", {0x33, 0x66, 0x99, 0x80}, 1},
      {"rgb48be", {0x33, 0x66, 0x99, 255}, 1},
  };
  // One ffmpeg run writes every layout.
  std::string outputs;
  // Appends one output per case, each one frame in its own pixel format and file, so one ffmpeg
  // run writes all four.
  for (const auto& c : cases) {
    outputs += std::string(" -frames:v 1 -pix_fmt ") + c.pix_fmt + " " + dir.file(std::string(c.pix_fmt) + ".png");
  }
  // The source is a 6 x 4 frame of RGBA 0x33669980; rgb24 and rgb48be drop its alpha, so those
  // cases expect 255.
  ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i color=c=0x33669980:s=6x4,format=rgba" + outputs));
  for (const auto& c : cases) {
    auto path = dir.file(std::string(c.pix_fmt) + ".png");
    auto image = load_image(path);
    ASSERT_TRUE(image.has_value()) << c.pix_fmt << ": " << core::format_decode_error(image.error());
    EXPECT_EQ(image->width, 6u);
    EXPECT_EQ(image->height, 4u);
    // Only the bottom-right pixel (5, 3) is checked, with the case's tolerance.
    EXPECT_TRUE(near(pixel_at(*image, 5, 3), c.pixel, c.tolerance)) << c.pix_fmt;
  }
}

TEST(PngStill, PaletteStillFromFfmpeg) {
  fixtures::ScratchDir dir;
  // Left half red, right half blue; a palette keeps both colours exactly.
  auto path = dir.file("pal.png");
  // hstack sets the two 4 x 4 inputs side by side, giving 8 x 4, and format=pal8 makes the PNG a
  // palette one.
  ASSERT_TRUE(fixtures::run_ffmpeg(
      "-f lavfi -i color=c=red:s=4x4 -f lavfi -i color=c=blue:s=4x4 -filter_complex hstack,format=pal8 "
      "-frames:v 1 " + path));
  auto image = load_image(path);
  ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
  EXPECT_EQ(image->width, 8u);
  // The fixture writer's palette is not exact.
  EXPECT_TRUE(near(pixel_at(*image, 0, 0), Bytes{255, 0, 0, 255}, 6));
  EXPECT_TRUE(near(pixel_at(*image, 7, 3), Bytes{0, 0, 255, 255}, 6));
}

TEST(PngStill, InterlacedRowsLandInPlace) {
  fixtures::ScratchDir dir;
  // Adam7 passes of a 2 x 2 picture: (0,0); then (1,0); then the whole second row.
  Bytes raw{0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
  // The raw rows each start with filter byte 0: [0 | 1 2 3] for pass one, [0 | 4 5 6] for the pass
  // holding (1, 0), and [0 | 7 8 9 10 11 12] for the second row; the decode must put them back in
  // raster order.
  Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // The fifth png_ihdr argument sets interlace method 1 (Adam7), and zlib_stored wraps the rows in
  // an uncompressed deflate stream.
  for (const auto& chunk : {fixtures::png_ihdr(2, 2, 8, 2, 1), fixtures::png_chunk("IDAT", fixtures::zlib_stored(raw)),
                            fixtures::png_chunk("IEND", {})}) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  auto path = dir.file("adam7.png");
  fixtures::write_file(path, file);
  auto image = load_image(path);
  ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
  EXPECT_EQ(image->pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST(PngStill, MemoryLimitRefusesLargeFramesButNotTheirSize) {
  fixtures::ScratchDir dir;
  // 4097 x 4096 RGBA needs more than 64 MiB whole.
  auto big = dir.file("big.png");
  // 4097 x 4096 x 4 is 67,125,248 bytes, just past 64 MiB (67,108,864), so one extra column
  // crosses the bound.
  Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto ihdr = fixtures::png_ihdr(4097, 4096, 8, 6);
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  // The IDAT holds one byte, far too little for the frame; the expected message shows that the
  // memory bound is checked before the missing data is found.
  auto idat = fixtures::png_chunk("IDAT", fixtures::zlib_stored({0}));
  file.insert(file.end(), idat.begin(), idat.end());
  auto iend = fixtures::png_chunk("IEND", {});
  file.insert(file.end(), iend.begin(), iend.end());
  fixtures::write_file(big, file);
  auto size = dec::probe_still_image(big);
  ASSERT_TRUE(size.has_value()) << core::format_decode_error(size.error());
  EXPECT_EQ(*size, (dec::StillSize{4097, 4096}));
  auto image = load_image(big);
  ASSERT_FALSE(image.has_value());
  // The probe of the same file succeeded above: the bound refuses the decode, not the size.
  EXPECT_EQ(image.error(), core::decode_error(big + ": image needs more than 64 MiB to decode at 4097 x 4096"));

  // The largest width a header may state is still only a header.
  auto wide = dir.file("wide.png");
  // 0x7FFFFFFF is the largest side a PNG header may state; at 16-bit RGBA the probe still succeeds
  // and the load fails with the Decode kind, its text unchecked.
  Bytes wide_file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto wide_ihdr = fixtures::png_ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6);
  wide_file.insert(wide_file.end(), wide_ihdr.begin(), wide_ihdr.end());
  wide_file.insert(wide_file.end(), idat.begin(), idat.end());
  wide_file.insert(wide_file.end(), iend.begin(), iend.end());
  fixtures::write_file(wide, wide_file);
  EXPECT_TRUE(dec::probe_still_image(wide).has_value());
  auto wide_image = load_image(wide);
  ASSERT_FALSE(wide_image.has_value());
  EXPECT_EQ(wide_image.error().kind, core::DecodeErrorKind::Decode);
}

TEST(PngStill, BrokenFilesFailWithThePathAndTheDecodersText) {
  fixtures::ScratchDir dir;
  auto good = fixtures::png_file(2, 2, 8, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  auto path = dir.file("cut.png");

  // Cut inside the header: the header is refused (Open).
  fixtures::write_file(path, Bytes(good.begin(), good.begin() + 20));
  // Twenty bytes are the signature, the IHDR length and type, and four of its thirteen data bytes,
  // so the header itself is incomplete and the probe gives the Open kind.
  auto header = dec::probe_still_image(path);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().kind, core::DecodeErrorKind::Open);
  // rfind with position 0 finds only a match at the start, so this checks that the message begins
  // with the path and ": ".
  EXPECT_EQ(header.error().message.rfind(path + ": ", 0), 0u) << header.error().message;

  // Cut inside the image data: the header is fine, the frame is refused (Decode).
  Bytes cut(good.begin(), good.end() - 20);
  // Dropping the last twenty bytes removes the twelve-byte IEND chunk and the last eight bytes of
  // the IDAT, leaving the header whole: the probe passes and the load fails with the Decode kind.
  fixtures::write_file(path, cut);
  EXPECT_TRUE(dec::probe_still_image(path).has_value());
  auto image = load_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind, core::DecodeErrorKind::Decode);
  EXPECT_EQ(image.error().message.rfind(path + ": ", 0), 0u) << image.error().message;

  // A zero-sized header is refused by the decoder before any size check.
  Bytes zero{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // A width of zero is refused at the header with the Open kind; the file carries no IDAT or IEND,
  // and the probe fails before needing them.
  auto zero_ihdr = fixtures::png_ihdr(0, 5, 8, 2);
  zero.insert(zero.end(), zero_ihdr.begin(), zero_ihdr.end());
  fixtures::write_file(path, zero);
  auto zero_size = dec::probe_still_image(path);
  ASSERT_FALSE(zero_size.has_value());
  EXPECT_EQ(zero_size.error().kind, core::DecodeErrorKind::Open);
}

// ---- JPEG

TEST(JpegStill, ColourGreyAndProgressiveFiles) {
  // write_jpeg's arguments, as used here, are path, width, height, components, colour space, pixel
  // bytes and a progressive flag; lossy colour gets tolerances of 2 and 3, grey 0.
  fixtures::ScratchDir dir;
  auto colour = dir.file("colour.jpg");
  fixtures::write_jpeg(colour, 16, 8, 3, JCS_RGB, fixtures::repeat_pixel({0x33, 0x66, 0x99}, 16 * 8));
  auto grey = dir.file("grey.jpg");
  fixtures::write_jpeg(grey, 5, 3, 1, JCS_GRAYSCALE, fixtures::repeat_pixel({77}, 15));
  auto progressive = dir.file("progressive.jpg");
  fixtures::write_jpeg(progressive, 9, 7, 3, JCS_RGB, fixtures::repeat_pixel({200, 10, 60}, 63), true);

  struct Case {
    std::string path;
    std::uint32_t width, height;
    Bytes pixel;
    int tolerance;
  };
  for (const auto& c : std::vector<Case>{{colour, 16, 8, {0x33, 0x66, 0x99, 255}, 2},
                                         {grey, 5, 3, {77, 77, 77, 255}, 0},
                                         {progressive, 9, 7, {200, 10, 60, 255}, 3}}) {
    auto size = dec::probe_still_image(c.path);
    ASSERT_TRUE(size.has_value()) << core::format_decode_error(size.error());
    EXPECT_EQ(*size, (dec::StillSize{c.width, c.height}));
    auto image = load_image(c.path);
    ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
    ASSERT_TRUE(core::has_exact_size(*image));
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        auto p = pixel_at(*image, x, y);
        ASSERT_TRUE(near(p, c.pixel, c.tolerance)) << c.path << " at " << x << "," << y;
        // Only the grey case is exact, and it also checks that the grey sample fills R, G and B
        // alike.
        if (c.tolerance == 0) {
          EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        }
      }
    }
  }
}

// Files the JPEG path refuses, each with what the probe and the decoder make of it.
TEST(JpegStill, RefusedFiles) {
  using MakeError = core::DecodeError (*)(std::string);
  // Either the size expected or, with size empty, the error maker and the text after the path;
  // make is a plain function pointer such as core::open_error.
  struct Outcome {
    std::optional<dec::StillSize> size;  // none: fails with `make` and the path + `text`
    MakeError make = nullptr;
    std::string text;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    Outcome probe;
    Outcome load;  // `size` set: decodes to that size
  };
  // The frame header (FF, `marker`, length, precision, height, width) made to claim a size.
  const auto claim_size = [](const std::string& path, std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
    // Finds the first FF followed by the marker and rewrites the frame header's big-endian height
    // at +5 and +6 and width at +7 and +8; the loop stops with sof + 9 inside the file, and the
    // ASSERT fails if no such marker was found.
    auto bytes = fixtures::read_file(path);
    std::size_t sof = 0;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == marker)) ++sof;
    ASSERT_LT(sof + 9, bytes.size());
    bytes[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(height);
    bytes[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(width);
    fixtures::write_file(path, bytes);
  };
  // 16385 is one past the side limit; the probe reports it as Open and the load as Decode, with
  // the same text.
  const std::string too_wide = ": image of 16385 x 1 exceeds the limit of 16384 x 16384";
  const std::string ends_early = ": file ends before the picture is complete";
  // The cases show that a CMYK file probes but does not decode, that 16384 is still allowed, and
  // that files whose data ends early or would need too much working memory probe by their header
  // and fail only when loaded.
  const std::vector<Case> cases = {
      {"cmyk",
       [](const std::string& path) {
         fixtures::write_jpeg(path, 4, 4, 4, JCS_CMYK, fixtures::repeat_pixel({10, 20, 30, 40}, 16));
       },
       {dec::StillSize{4, 4}, nullptr, ""},
       {std::nullopt, core::unsupported_error, ": jpeg decoded to unsupported colorspace Some(CMYK)"}},
      {"side above 16384 refused from the header",
       [](const std::string& path) { fixtures::write_jpeg(path, 16385, 1, 1, JCS_GRAYSCALE, Bytes(16385, 9)); },
       {std::nullopt, core::open_error, too_wide},
       {std::nullopt, core::decode_error, too_wide}},
      {"side of exactly 16384",
       [](const std::string& path) { fixtures::write_jpeg(path, 16384, 1, 1, JCS_GRAYSCALE, Bytes(16384, 9)); },
       {dec::StillSize{16384, 1}, nullptr, ""},
       {dec::StillSize{16384, 1}, nullptr, ""}},
      {"truncated file is an error, not a grey picture",
       [](const std::string& path) {
         // Seeded noise makes the compressed data large and the same on every run; cutting the
         // file in half keeps the header, so the probe gives 64 x 64 while the load must fail
         // rather than fill in grey.
         Bytes noise;
         std::mt19937 rng(7);
         for (int i = 0; i < 64 * 64 * 3; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
         fixtures::write_jpeg(path, 64, 64, 3, JCS_RGB, noise);
         auto full = fixtures::read_file(path);
         fixtures::write_file(path, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)));
       },
       {dec::StillSize{64, 64}, nullptr, ""},
       {std::nullopt, core::decode_error, ends_early}},
      {"header claiming more than the data holds",
       [&](const std::string& path) {
         // A 16 x 16 baseline file (SOF0, 0xC0) made to claim 2048 x 2048: the probe believes the
         // header and the load runs out of data.
         fixtures::write_jpeg(path, 16, 16, 1, JCS_GRAYSCALE, Bytes(256, 90));
         claim_size(path, 0xC0, 2048, 2048);
       },
       {dec::StillSize{2048, 2048}, nullptr, ""},
       {std::nullopt, core::decode_error, ends_early}},
      // Its coefficients, held whole through its scans, need more than the decoder's working
      // memory, whatever size it is asked at.
      {"progressive picture beyond the working memory",
       [&](const std::string& path) {
         fixtures::write_jpeg(path, 16, 16, 3, JCS_RGB, fixtures::repeat_pixel({10, 200, 30}, 256), true);
         // 0xC2 is the progressive frame header; 16000 is under the 16384 side limit, so only the
         // working-memory bound refuses it.
         claim_size(path, 0xC2, 16000, 16000);
       },
       {dec::StillSize{16000, 16000}, nullptr, ""},
       {std::nullopt, core::decode_error, ": image needs more than 512 MiB to decode at 16000 x 16000"}},
  };
  fixtures::ScratchDir dir;
  for (const auto& c : cases) {
    // Adds the case name to every failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    const auto path = dir.file("refused.jpg");
    // Every case writes the same refused.jpg, so each probe and load sees only the case just
    // written.
    c.write(path);
    auto size = dec::probe_still_image(path);
    if (c.probe.size) {
      ASSERT_TRUE(size.has_value()) << core::format_decode_error(size.error());
      EXPECT_EQ(*size, *c.probe.size);
    } else {
      ASSERT_FALSE(size.has_value());
      EXPECT_EQ(size.error(), c.probe.make(path + c.probe.text));
    }
    auto image = load_image(path);
    if (c.load.size) {
      ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
      EXPECT_EQ(image->width, c.load.size->width);
      EXPECT_EQ(image->height, c.load.size->height);
    } else {
      ASSERT_FALSE(image.has_value());
      EXPECT_EQ(image.error(), c.load.make(path + c.load.text));
    }
  }
}

// ---- Exif orientation

// A 64 x 32 picture of four flat quadrants, on 16-pixel blocks so that the JPEG keeps each
// corner's colour: red top left, green top right, blue bottom left, white bottom right.
constexpr std::uint32_t kQuadWidth = 64, kQuadHeight = 32;
// Straight RGBA of the four quadrant colours; the JPEG is written from their first three bytes.
const Bytes kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

Bytes quadrant_jpeg(const fixtures::ScratchDir& dir, bool progressive = false) {
  // Builds the 64 x 32 RGB rows quadrant by quadrant, dropping each colour's alpha byte with
  // c.begin() + 3.
  Bytes rgb;
  for (std::uint32_t y = 0; y < kQuadHeight; ++y) {
    for (std::uint32_t x = 0; x < kQuadWidth; ++x) {
      const bool right = x >= kQuadWidth / 2, bottom = y >= kQuadHeight / 2;
      const Bytes& c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      rgb.insert(rgb.end(), c.begin(), c.begin() + 3);
    }
  }
  // Writes quadrants.jpg, overwritten on each call, and returns its bytes so that tests can splice
  // segments into them.
  const auto path = dir.file("quadrants.jpg");
  fixtures::write_jpeg(path, kQuadWidth, kQuadHeight, 3, JCS_RGB, rgb, progressive);
  return fixtures::read_file(path);
}

// An APP1 segment around `payload`.
Bytes app1(const Bytes& payload) {
  // A JPEG segment length counts its own two bytes but not the marker: a 30-byte payload gives 32,
  // written 0x00 0x20.
  const std::size_t length = payload.size() + 2;
  Bytes out{0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The JPEG with the segments inserted right after its start-of-image marker.
Bytes with_segments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // Keeps the start-of-image marker FF D8 and inserts the segments right after it, ahead of every
  // other marker of the file.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Exif payload: the prefix, a TIFF header in the byte order and one directory of
// (tag, type, count, value) entries; `ifd` and `count` override the header's directory
// offset and the entry count.
struct ExifEntry {
  // Values are SHORTs only; the writer pads each one to the four-byte value field.
  std::uint16_t tag, type;
  std::uint32_t count;
  std::uint16_t value;
};
Bytes exif(bool big, const std::vector<ExifEntry>& entries, std::optional<std::uint32_t> ifd = std::nullopt,
           std::optional<std::uint16_t> count = std::nullopt, std::uint32_t next_ifd = 0) {
  // Layout: "Exif\0\0" (6 bytes), then the TIFF header at offset 6 (byte order, 42, directory
  // offset), the entry count, twelve bytes an entry and the next directory offset; offsets count
  // from the TIFF header, so the default 8 puts the directory right after it.
  Bytes out = lit("Exif\0\0");
  auto u16 = [&](std::uint16_t v) {
    // Big-endian writes the high byte first, little-endian the low byte first.
    out.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
    out.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    // Splitting into halves in the byte order gives the whole word in order: 8 is 08 00 00 00
    // little-endian and 00 00 00 08 big-endian.
    u16(static_cast<std::uint16_t>(big ? v >> 16 : v));
    u16(static_cast<std::uint16_t>(big ? v : v >> 16));
  };
  out.push_back(big ? 'M' : 'I');
  out.push_back(big ? 'M' : 'I');
  u16(42);
  u32(ifd.value_or(8));
  u16(count.value_or(static_cast<std::uint16_t>(entries.size())));
  for (const auto& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.value);  // a SHORT sits in the first two bytes of the value field
    u16(0);
  }
  u32(next_ifd);
  return out;
}

// Tag 0x0112 is the Exif orientation, type 3 a SHORT, with one value.
ExifEntry orientation_entry(std::uint16_t value) { return {0x0112, 3, 1, value}; }

struct Corners {
  // The expected colour of each displayed corner.
  Bytes top_left, top_right, bottom_left, bottom_right;
};

// For each orientation value, which stored quadrant each displayed corner shows.
const Corners& shown_corners(std::uint16_t orientation) {
  // Rows are indexed by orientation - 1, so only values 1 to 8 are valid; callers pass only those.
  // In row 6 the clockwise quarter turn brings the stored bottom-left blue to the top left.
  static const Corners table[] = {
      {kRed, kGreen, kBlue, kWhite},  // 1: as stored
      {kGreen, kRed, kWhite, kBlue},  // 2: mirrored left to right
      {kWhite, kBlue, kGreen, kRed},  // 3: half turn
      {kBlue, kWhite, kRed, kGreen},  // 4: mirrored top to bottom
      {kRed, kBlue, kGreen, kWhite},  // 5: rows become columns
      {kBlue, kRed, kWhite, kGreen},  // 6: quarter turn clockwise
      {kWhite, kGreen, kBlue, kRed},  // 7: rows become columns, then a half turn
      {kGreen, kWhite, kRed, kBlue},  // 8: quarter turn anticlockwise
  };
  return table[orientation - 1];
}

// The file's probed size, its probed media size and its decoded picture all show the
// picture in the orientation given.
void expect_shown(const std::string& path, std::uint16_t orientation) {
  // Orientations 5 to 8 swap the axes, so the stored 64 x 32 picture shows as 32 x 64.
  const bool turned = orientation >= 5;
  const dec::StillSize shown = turned ? dec::StillSize{kQuadHeight, kQuadWidth} : dec::StillSize{kQuadWidth, kQuadHeight};
  auto size = dec::probe_still_image(path);
  ASSERT_TRUE(size.has_value()) << core::format_decode_error(size.error());
  EXPECT_EQ(*size, shown);
  // probe_media is expected to report the turned size as well.
  auto info = dec::probe_media(path);
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  EXPECT_EQ(info->width, shown.width);
  EXPECT_EQ(info->height, shown.height);
  auto image = load_image(path);
  ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
  ASSERT_TRUE(core::has_exact_size(*image));
  ASSERT_EQ((dec::StillSize{image->width, image->height}), shown);
  const Corners& c = shown_corners(orientation);
  // The last column and row; corners are compared with tolerance 8 because the JPEG is lossy.
  const std::uint32_t r = image->width - 1, b = image->height - 1;
  EXPECT_TRUE(near(pixel_at(*image, 0, 0), c.top_left, 8)) << "top left";
  EXPECT_TRUE(near(pixel_at(*image, r, 0), c.top_right, 8)) << "top right";
  EXPECT_TRUE(near(pixel_at(*image, 0, b), c.bottom_left, 8)) << "bottom left";
  EXPECT_TRUE(near(pixel_at(*image, r, b), c.bottom_right, 8)) << "bottom right";
}

TEST(JpegExifOrientation, EveryValueTurnsProbeAndPicture) {
  fixtures::ScratchDir dir;
  const Bytes plain = quadrant_jpeg(dir);
  // Sixteen files in turn, each value in both byte orders, each overwriting oriented.jpg.
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    for (bool big : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (big ? " big-endian" : " little-endian"));
      const auto path = dir.file("oriented.jpg");
      fixtures::write_file(path, with_segments(plain, {app1(exif(big, {orientation_entry(orientation)}))}));
      expect_shown(path, orientation);
    }
  }
}

// Exif data that is damaged, hostile or beside the point: the picture is shown as stored
// unless a well-formed orientation is found, and nothing is read outside the segment.
TEST(JpegExifOrientation, MalformedSegmentsFallBackToStoredOrientation) {
  // Helpers that return a modified copy of the payload, so good itself stays unchanged.
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto changed = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  // A little-endian payload with orientation 6: 6 prefix + 8 header + 2 count + 12 entry + 4 next
  // offset = 32 bytes.
  const Bytes good = exif(false, {orientation_entry(6)});
  Bytes filler = lit("Exif\0\0");
  // 65533 bytes of payload plus two length bytes make the largest segment length, 0xFFFF; after
  // the prefix all bytes are 0xFF, so no byte order mark is found.
  filler.resize(65533, 0xFF);
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    std::uint16_t shown;
  };
  // Offsets in the cuts: 6 + 8 + 2 + 9 stops inside the entry, while 6 + 8 + 2 + 12 keeps it whole
  // but drops the next-directory offset and is still honoured. A count of 0xFFFF fails unless the
  // orientation comes first, so entries are read one at a time; a directory pointing to itself is
  // not followed back. Only the first Exif APP1 counts, damaged or not, while a non-Exif APP1 is
  // skipped.
  const Case cases[] = {
      {"no Exif", {}, 1},
      {"empty segment", {app1({})}, 1},
      {"length below its own two bytes", {Bytes{0xFF, 0xE1, 0x00, 0x01}}, 1},
      {"prefix only", {app1(lit("Exif\0\0"))}, 1},
      {"cut inside the TIFF header", {app1(cut(good, 10))}, 1},
      {"cut inside the entry", {app1(cut(good, 6 + 8 + 2 + 9))}, 1},
      {"cut right after the entry", {app1(cut(good, 6 + 8 + 2 + 12))}, 6},
      {"prefix misspelt", {app1(changed(good, 0, 'e'))}, 1},
      {"unknown byte order", {app1(changed(changed(good, 6, 'X'), 7, 'X'))}, 1},
      {"mixed byte order marks", {app1(changed(good, 7, 'M'))}, 1},
      {"wrong magic number", {app1(changed(good, 8, 43))}, 1},
      {"directory beyond the segment", {app1(exif(false, {orientation_entry(6)}, 0xFFFFFFF0u))}, 1},
      {"directory at the last byte", {app1(exif(true, {orientation_entry(6)}, 8 + 2 + 12 + 4 - 1))}, 1},
      {"directory inside the header", {app1(exif(false, {orientation_entry(6)}, 0))}, 1},
      {"entry count beyond the data", {app1(exif(true, {{0x0100, 3, 1, 64}}, std::nullopt, 0xFFFF))}, 1},
      {"entry count beyond the data, tag found first", {app1(exif(true, {orientation_entry(8)}, std::nullopt, 0xFFFF))}, 8},
      {"value 0", {app1(exif(false, {orientation_entry(0)}))}, 1},
      {"value 9", {app1(exif(true, {orientation_entry(9)}))}, 1},
      {"value 0xFFFF", {app1(exif(false, {orientation_entry(0xFFFF)}))}, 1},
      {"type LONG", {app1(exif(false, {{0x0112, 4, 1, 6}}))}, 1},
      {"count 2", {app1(exif(true, {{0x0112, 3, 2, 6}}))}, 1},
      {"count 0", {app1(exif(false, {{0x0112, 3, 0, 6}}))}, 1},
      {"tag only in a later directory that points to itself",
       {app1(exif(false, {{0x0100, 3, 1, 64}}, std::nullopt, std::nullopt, 8))}, 1},
      {"other tags around the orientation",
       {app1(exif(true, {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, orientation_entry(3), {0x8769, 4, 1, 0}}))}, 3},
      {"segment of the largest size without a directory", {app1(filler)}, 1},
      {"other APP1 data before the Exif segment", {app1(lit("http://ns.adobe.com/xap/1.0/\0<x/>")), app1(good)}, 6},
      {"a second Exif segment is ignored", {app1(good), app1(exif(true, {orientation_entry(3)}))}, 6},
      {"a damaged first Exif segment hides a later one", {app1(lit("Exif\0\0II")), app1(good)}, 1},
  };
  fixtures::ScratchDir dir;
  const Bytes plain = quadrant_jpeg(dir);
  // Each case overwrites exif.jpg and expects the orientation that should win, 1 when the Exif
  // data is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.file("exif.jpg");
    fixtures::write_file(path, with_segments(plain, c.segments));
    expect_shown(path, c.shown);
  }
}

// The orientation is read with the headers, so a segment between the scans of a progressive
// file turns neither the probed size nor the picture.
TEST(JpegExifOrientation, SegmentAmongTheScansIsIgnored) {
  fixtures::ScratchDir dir;
  Bytes bytes = quadrant_jpeg(dir, true);
  const auto path = dir.file("progressive.jpg");
  // Before the second start-of-scan marker.
  std::size_t at = 0;
  int scans = 0;
  // Scans from index 2, past the start of image, for FF DA; in entropy-coded data a data FF is
  // always followed by a stuffed 00, so FF DA there is a start-of-scan marker.
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++scans == 2) {
      at = i;
      break;
    }
  }
  // A position above zero confirms that the progressive file has a second scan to insert before.
  ASSERT_GT(at, 0u);
  const Bytes segment = app1(exif(false, {orientation_entry(6)}));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  fixtures::write_file(path, bytes);
  expect_shown(path, 1);
}

TEST(JpegExifOrientation, SegmentRunningPastTheFileEndFails) {
  fixtures::ScratchDir dir;
  // The marker and a length of 0xFFFF, then eight bytes and the end of the file.
  const auto path = dir.file("cut.jpg");
  // The APP1 length of 0xFFFF promises more bytes than the file holds, and both the probe and the
  // load are expected to fail; the error kind is not checked.
  fixtures::write_file(path, with_segments(Bytes{0xFF, 0xD8}, {Bytes{0xFF, 0xE1, 0xFF, 0xFF}, lit("Exif\0\0MM")}));
  EXPECT_FALSE(dec::probe_still_image(path).has_value());
  EXPECT_FALSE(load_image(path).has_value());
}

TEST(StillFormatByContent, NameDoesNotMatter) {
  fixtures::ScratchDir dir;
  auto jpeg_named_png = dir.file("photo.png");
  // The 2 x 2 grey file at 128 is expected back exactly, though named .png; the PNG named .jpg
  // likewise.
  fixtures::write_jpeg(jpeg_named_png, 2, 2, 1, JCS_GRAYSCALE, Bytes(4, 128));
  auto png_named_jpeg = dir.file("photo.jpg");
  fixtures::write_file(png_named_jpeg, fixtures::png_file(1, 1, 8, 0, {{50}}));
  EXPECT_EQ(dec::sniff_image_file(jpeg_named_png), StillFormat::Jpeg);
  EXPECT_EQ(dec::sniff_image_file(png_named_jpeg), StillFormat::Png);
  auto a = load_image(jpeg_named_png);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(pixel_at(*a, 1, 1), (Bytes{128, 128, 128, 255}));
  auto b = load_image(png_named_jpeg);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(pixel_at(*b, 0, 0), (Bytes{50, 50, 50, 255}));
}

// Every prefix and many corruptions of valid files either decode or fail cleanly.
TEST(StillHostileInput, TruncationsAndCorruptionsNeverCrash) {
  fixtures::ScratchDir dir;
  auto jpeg_path = dir.file("seed.jpg");
  Bytes noise;
  std::mt19937 rng(11);
  // The same seeded generator later picks the corruptions, so the whole run is reproducible.
  for (int i = 0; i < 24 * 16 * 3; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  fixtures::write_jpeg(jpeg_path, 24, 16, 3, JCS_RGB, noise, true);
  // Seeds: a progressive JPEG, the same with an Exif segment of two entries, a palette PNG with
  // transparency and a 16-bit RGBA PNG.
  std::vector<Bytes> seeds = {
      fixtures::read_file(jpeg_path),
      with_segments(fixtures::read_file(jpeg_path), {app1(exif(true, {{0x010F, 2, 4, 0}, orientation_entry(6)}))}),
      fixtures::png_file(3, 1, 8, 3, {{0, 1, 2}},
                         {fixtures::png_chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}),
                          fixtures::png_chunk("tRNS", {128, 0})}),
      fixtures::png_file(2, 2, 16, 6, {Bytes(16, 0x55), Bytes(16, 0xAA)}),
  };
  auto path = dir.file("hostile");
  // The probe's result is ignored: the check is only that nothing crashes and that any picture
  // that does decode has its exact size.
  auto check = [&](const Bytes& bytes) {
    fixtures::write_file(path, bytes);
    (void)dec::probe_still_image(path);
    auto image = load_image(path);
    if (image.has_value()) {
      EXPECT_TRUE(core::has_exact_size(*image));
    }
  };
  for (const auto& seed : seeds) {
    // Every prefix of seeds up to 400 bytes, every thirteenth of larger ones; n stays below the
    // size, so the whole seed is not checked here.
    for (std::size_t n = 0; n < seed.size(); n += (seed.size() > 400 ? 13 : 1)) {
      check(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    for (int round = 0; round < 60; ++round) {
      Bytes bytes = seed;
      for (int flips = 0; flips < 3; ++flips) {
        // Keep the signature so that the decoders see the damage.
        std::size_t at = 8 + rng() % (bytes.size() - 8);
        // Each seed is longer than 8 bytes, so the modulus is never zero; the position lies in [8,
        // size), and three bytes are overwritten each round.
        bytes[at] = static_cast<std::uint8_t>(rng());
      }
      check(bytes);
    }
  }
}

}  // namespace

// ---- Stills decoded smaller than their size

namespace {

// An interlaced (Adam7) or plain PNG of 8-bit rows of 1, 3 or 4 samples a pixel (grey, RGB,
// RGBA), as libpng writes it; `fast` deflates at the lowest level.
void write_png(const std::string& path, std::uint32_t width, std::uint32_t height, std::size_t channels,
               std::vector<png_bytep> rows, bool interlaced, bool fast = false) {
  // The row pointer array is taken by value and moved in by callers, so it outlives png_write_png,
  // which reads every row through it.
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // One channel gives grey, three RGB and any other count RGBA; callers pass 1, 3 or 4.
  const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, width, height, 8, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 is zlib's fastest, which keeps writing the large flat test pictures short.
  if (fast) png_set_compression_level(png, 1);
  png_set_rows(png, info, rows.data());
  // With PNG_TRANSFORM_IDENTITY the rows are written as given, each of width × channels bytes.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void write_rgba_png(const std::string& path, std::uint32_t width, std::uint32_t height, const Bytes& rgba,
                    bool interlaced) {
  std::vector<png_bytep> rows(height);
  // Each row points into rgba, width × 4 bytes apart; the const_cast only fits libpng's non-const
  // row type, and rgba must outlive the write.
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + std::size_t{y} * width * 4);
  write_png(path, width, height, 4, std::move(rows), interlaced);
}

// The means of `block` x `block` pixels of a straight-alpha picture, colour weighed by alpha,
// worked out pixel by pixel.
core::RgbaImage block_means(const core::RgbaImage& image, std::uint32_t block) {
  // The output is set to its size in blocks by rounding up, 61 in blocks of 9 giving 7; partial
  // blocks at the right and bottom average only the pixels they hold.
  core::RgbaImage out;
  out.width = (image.width + block - 1) / block;
  out.height = (image.height + block - 1) / block;
  for (std::uint32_t by = 0; by < out.height; ++by) {
    for (std::uint32_t bx = 0; bx < out.width; ++bx) {
      std::uint64_t sums[4] = {}, n = 0;
      for (std::uint32_t y = by * block; y < std::min(image.height, (by + 1) * block); ++y) {
        for (std::uint32_t x = bx * block; x < std::min(image.width, (bx + 1) * block); ++x) {
          const Bytes p = pixel_at(image, x, y);
          // Colour is summed weighted by alpha and alpha plainly, with n counting the pixels
          // actually inside the block.
          for (int c = 0; c < 3; ++c) sums[c] += std::uint64_t{p[c]} * p[3];
          sums[3] += p[3];
          ++n;
        }
      }
      // Colour is sum(c × a) / sum(a), rounded, or 0 when every alpha is 0; alpha is sum(a) / n
      // rounded. Red 200, a transparent pixel, opaque green and opaque 100 grey give R = (51000 +
      // 25500) / 765 = 100 and alpha (765 + 2) / 4 = 191.
      for (int c = 0; c < 3; ++c) out.pixels.push_back(sums[3] == 0 ? 0 : (sums[c] + sums[3] / 2) / sums[3]);
      out.pixels.push_back(static_cast<std::uint8_t>((sums[3] + n / 2) / n));
    }
  }
  return out;
}

}  // namespace

TEST(ReducedStill, TheSmallestPictureThatCoversTheAsk) {
  struct Case {
    dec::StillSize size, at_least;
    unsigned eighths;
    std::uint32_t block;
  };
  // At one eighth 16384 gives 2048, which covers 1080; blocks of 15 give 1093 and blocks of 16
  // only 1024. For 11 x 8 of 12000 x 9000, blocks of 1199 give 11 x 8 and blocks of 1200 only 10
  // across. For 51 across of 100, five eighths give 63 (62.5 rounded up) and four only 50.
  const Case cases[] = {
      {{16384, 16384}, {1080, 1080}, 1, 15},   // 2048 by eighths; 1093 by blocks of 15
      {{16384, 16384}, {2049, 2048}, 2, 7},    // one side one pixel past an eighth
      {{12000, 9000}, {1440, 1080}, 1, 8},     // 1500 x 1125; 1500 x 1125
      {{12000, 9000}, {11, 8}, 1, 1199},       // at 0.01: 1500 x 1125; 11 x 8
      {{100, 60}, {100, 60}, 8, 1},            // at its own size: whole
      {{100, 60}, {5000, 3000}, 8, 1},         // larger than itself: whole
      {{100, 60}, {1, 1}, 1, 60},              // a pixel: the smallest picture, 2 x 1 by blocks of 60
      {{100, 60}, {0, 0}, 1, 60},
      {{9, 9}, {2, 2}, 1, 8},                  // the decoder rounds 9 / 8 up
      {{100, 60}, {51, 1}, 5, 1},              // 63 > 51 at five eighths; 51 needs blocks under 2
      {{1, 1}, {7, 7}, 8, 1},
      // Under 8 pixels a side, seven eighths round up to the whole size: that is the whole picture.
      {{4, 4}, {4, 4}, 8, 1},
      {{7, 3}, {7, 3}, 8, 1},
      {{5, 5}, {3, 3}, 4, 2},                  // 3 x 3 is smaller: reduced
      {dec::kWholeStill, dec::kWholeStill, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " for " +
                 std::to_string(c.at_least.width) + "x" + std::to_string(c.at_least.height));
    EXPECT_EQ(dec::jpeg_eighths(c.size, c.at_least), c.eighths);
    EXPECT_EQ(dec::png_block(c.size, c.at_least), c.block);
    // Each answer covers the ask, or is the whole picture, and the next smaller does not.
    const auto side = [](std::uint64_t full, std::uint64_t e) { return (full * e + 7) / 8; };
    // Only reduced answers are checked against the ask; the whole picture is the answer when no
    // reduction covers it.
    if (c.eighths < 8) {
      EXPECT_GE(side(c.size.width, c.eighths), c.at_least.width);
      EXPECT_GE(side(c.size.height, c.eighths), c.at_least.height);
    }
  }
}

// An ask gets the whole picture exactly when it is larger than the largest reduced one on
// either side: every ask around that picture, and every ask at all of small stills.
TEST(ReducedStill, AsksPastTheLargestReducedPictureGetTheWholeOne) {
  struct Case {
    dec::StillSize size, jpeg, png;  // the largest reduced pictures
  };
  // Seven eighths of 100 x 60 are 87.5 x 52.5, rounded up to 88 x 53; blocks of 2 give 50 x 30.
  // For 7 x 3, seven eighths round back up to 7, so six eighths (6 x 3) is the largest reduced.
  const Case cases[] = {
      {{4032, 3024}, {3528, 2646}, {2016, 1512}},  // seven eighths; blocks of 2
      {{16384, 16384}, {14336, 14336}, {8192, 8192}},
      {{100, 60}, {88, 53}, {50, 30}},
      {{61, 37}, {54, 33}, {31, 19}},
      {{9, 9}, {8, 8}, {5, 5}},
      {{5, 5}, {4, 4}, {3, 3}},
      {{4, 4}, {3, 3}, {2, 2}},  // seven and six eighths round up to 4
      {{7, 3}, {6, 3}, {4, 2}},  // six eighths are narrower, as tall
      {{2, 1}, {1, 1}, {0, 0}},  // a row of one pixel has no PNG blocks to take
      {{1, 7}, {1, 6}, {0, 0}},
      {{1, 1}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    EXPECT_EQ(dec::jpeg_largest_reduced(c.size), c.jpeg);
    EXPECT_EQ(dec::png_largest_reduced(c.size), c.png);
    // StillWhole pairs the full size with the largest reduced one, from which gives_whole_still
    // must agree with jpeg_eighths == 8 and png_block == 1.
    const dec::StillWhole jpeg{c.size, c.jpeg}, png{c.size, c.png};
    std::vector<dec::StillSize> asks{{1, 1}, c.size, dec::kWholeStill};
    // Asks just at and one past each side of the largest reduced pictures, where the answer
    // changes.
    for (const dec::StillSize r : {c.jpeg, c.png})
      for (std::uint32_t dx : {0u, 1u})
        for (std::uint32_t dy : {0u, 1u}) asks.push_back({r.width + dx, r.height + dy});
    // Stills under 16 a side are also tried at every ask up to one past their size.
    if (c.size.width < 16 && c.size.height < 16)
      for (std::uint32_t w = 1; w <= c.size.width + 1; ++w)
        for (std::uint32_t h = 1; h <= c.size.height + 1; ++h) asks.push_back({w, h});
    for (const dec::StillSize ask : asks) {
      SCOPED_TRACE("asked " + std::to_string(ask.width) + "x" + std::to_string(ask.height));
      EXPECT_EQ(dec::gives_whole_still(jpeg, ask), dec::jpeg_eighths(c.size, ask) == 8);
      EXPECT_EQ(dec::gives_whole_still(png, ask), dec::png_block(c.size, ask) == 1);
    }
  }
}

TEST(ReducedStill, BlockMeansWeighColourByAlphaAndKeepPartialBlocks) {
  // 3 x 3 in blocks of 2: a whole block, two halves and a corner pixel.
  const Bytes rgba = {
      200, 0, 0, 255,  0, 0, 200, 0,    10, 20, 30, 255,  //
      0, 200, 0, 255,  100, 100, 100, 255, 30, 20, 10, 255,  //
      0, 0, 0, 0,      50, 60, 70, 0,   9, 9, 9, 128,
  };
  // As used here, BlockMeans takes width, height, block side and samples a pixel; a row goes in
  // with add_row and the image comes out with take.
  dec::BlockMeans means(3, 3, 2, 4);
  for (std::uint32_t y = 0; y < 3; ++y) means.add_row(rgba.data() + y * 12);
  const core::RgbaImage out = means.take();
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 2u);
  // The transparent blue lends no colour; alpha is the plain mean of four.
  EXPECT_EQ(pixel_at(out, 0, 0), (Bytes{100, 100, 33, 191}));
  // The two opaque pixels (10, 20, 30) and (30, 20, 10) average to 20 each.
  EXPECT_EQ(pixel_at(out, 1, 0), (Bytes{20, 20, 20, 255}));
  EXPECT_EQ(pixel_at(out, 0, 1), (Bytes{0, 0, 0, 0}));  // all transparent
  // The corner block holds one pixel, which comes out unchanged.
  EXPECT_EQ(pixel_at(out, 1, 1), (Bytes{9, 9, 9, 128}));
  // Grey and grey with alpha count as their three colours.
  dec::BlockMeans grey(2, 1, 2, 2);
  const Bytes grey_alpha = {100, 255, 200, 85};
  grey.add_row(grey_alpha.data());
  // Colour (100 × 255 + 200 × 85) / 340 = 125, alpha (340 + 1) / 2 = 170.
  EXPECT_EQ(grey.take().pixels, (Bytes{125, 125, 125, 170}));
}

TEST(ReducedStill, PngReducedAsItsRowsArriveMatchesTheMeansOfItsWholePicture) {
  fixtures::ScratchDir dir;
  constexpr std::uint32_t kWidth = 61, kHeight = 37;
  std::mt19937 random(7);
  Bytes rgba(std::size_t{kWidth} * kHeight * 4);
  // Random bytes include random alphas, which exercises the alpha weighting.
  for (auto& b : rgba) b = static_cast<std::uint8_t>(random());
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    const auto path = dir.file(interlaced ? "adam7.png" : "plain.png");
    write_rgba_png(path, kWidth, kHeight, rgba, interlaced);
    auto whole = load_image(path);
    ASSERT_TRUE(whole.has_value()) << core::format_decode_error(whole.error());
    // PNG is lossless, so the whole decode must return the written bytes exactly.
    ASSERT_EQ(whole->pixels, rgba);
    // Every decode says which asks get this picture, reduced or not.
    for (dec::StillSize at_least : {dec::kWholeStill, dec::StillSize{1, 1}}) {
      auto decoded = dec::load_still_image(path, at_least);
      ASSERT_TRUE(decoded.has_value());
      // 61 x 37 in blocks of 2 gives a largest reduced 31 x 19, the same whatever the ask.
      EXPECT_EQ(decoded->whole, (dec::StillWhole{{kWidth, kHeight}, {31, 19}}));
    }
    // Asked for its own size or more, the same bytes as ever.
    for (dec::StillSize at_least : {dec::StillSize{kWidth, kHeight}, dec::StillSize{kWidth, 1}, dec::kWholeStill}) {
      auto same = load_image(path, at_least);
      ASSERT_TRUE(same.has_value());
      EXPECT_EQ(same->pixels, rgba);
    }
    for (dec::StillSize at_least : {dec::StillSize{20, 10}, dec::StillSize{7, 5}, dec::StillSize{1, 1}}) {
      // The expected picture is computed again from the whole decode pixel by pixel, for both the
      // plain and the Adam7 file.
      const std::uint32_t block = dec::png_block({kWidth, kHeight}, at_least);
      auto reduced = load_image(path, at_least);
      ASSERT_TRUE(reduced.has_value()) << core::format_decode_error(reduced.error());
      const core::RgbaImage expected = block_means(*whole, block);
      ASSERT_EQ(reduced->width, expected.width);
      ASSERT_EQ(reduced->height, expected.height);
      // The reduced picture still covers the ask on both sides.
      EXPECT_GE(reduced->width, at_least.width);
      EXPECT_GE(reduced->height, at_least.height);
      EXPECT_EQ(reduced->pixels, expected.pixels) << "blocks of " << block;
    }
  }
}

TEST(ReducedStill, JpegScaledByEighthsAsShownAfterItsExifTurn) {
  fixtures::ScratchDir dir;
  const Bytes plain = quadrant_jpeg(dir);  // 64 x 32 stored
  const auto path = dir.file("plain.jpg");
  fixtures::write_file(path, plain);
  auto whole = load_image(path);
  ASSERT_TRUE(whole.has_value());
  // An ask wider than the picture (65 across) or kWholeStill gets the same bytes as the whole
  // decode.
  for (dec::StillSize at_least : {dec::StillSize{64, 32}, dec::StillSize{65, 1}, dec::kWholeStill}) {
    auto same = load_image(path, at_least);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->pixels, whole->pixels);
  }
  // A picture under 8 pixels a side, asked at its own size.
  const auto tiny = dir.file("tiny.jpg");
  Bytes rgb;
  for (std::uint8_t i = 0; i < 4 * 4 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 37));
  fixtures::write_jpeg(tiny, 4, 4, 3, JCS_RGB, rgb, false);
  auto tiny_whole = load_image(tiny);
  // Under 8 pixels a side, an ask at the still's own size gives back the whole picture.
  auto tiny_own = load_image(tiny, {4, 4});
  ASSERT_TRUE(tiny_whole.has_value() && tiny_own.has_value());
  EXPECT_EQ(tiny_own->pixels, tiny_whole->pixels);
  for (std::uint16_t orientation : {1, 6, 8, 3}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const bool turned = orientation >= 5;
    const auto oriented = dir.file("oriented.jpg");
    fixtures::write_file(oriented, with_segments(plain, {app1(exif(false, {orientation_entry(orientation)}))}));
    // Asked as shown: 8 across and 16 down of a turned picture are 16 across and 8 down of the
    // stored one, a quarter of it; unturned, 16 down takes half of it.
    const dec::StillSize ask = turned ? dec::StillSize{8, 16} : dec::StillSize{16, 8};
    auto image = load_image(oriented, ask);
    ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
    // Two eighths of 64 x 32 is exactly 16 x 8, so the shown size matches the ask.
    EXPECT_EQ((dec::StillSize{image->width, image->height}), ask);
    // Which asks get the whole picture, as shown: seven eighths of it is the largest reduced one.
    auto decoded = dec::load_still_image(oriented, ask);
    ASSERT_TRUE(decoded.has_value());
    // Seven eighths of 64 x 32 is 56 x 28, swapped with the axes for turned orientations.
    EXPECT_EQ(decoded->whole, turned ? (dec::StillWhole{{32, 64}, {28, 56}}) : (dec::StillWhole{{64, 32}, {56, 28}}));
    const Corners& c = shown_corners(orientation);
    const std::uint32_t r = image->width - 1, b = image->height - 1;
    // Tolerance 12, above the 8 of whole decodes, because the corners are scaled down as well.
    EXPECT_TRUE(near(pixel_at(*image, 0, 0), c.top_left, 12)) << "top left";
    EXPECT_TRUE(near(pixel_at(*image, r, 0), c.top_right, 12)) << "top right";
    EXPECT_TRUE(near(pixel_at(*image, 0, b), c.bottom_left, 12)) << "bottom left";
    EXPECT_TRUE(near(pixel_at(*image, r, b), c.bottom_right, 12)) << "bottom right";
  }
}

namespace {

// A PNG of one colour (grey, RGB or RGBA bytes), deflated fast: every row is the same one.
void write_flat_png(const std::string& path, std::uint32_t width, std::uint32_t height, const Bytes& colour,
                    bool interlaced) {
  Bytes row;
  for (std::uint32_t x = 0; x < width; ++x) row.insert(row.end(), colour.begin(), colour.end());
  // Every row pointer is the same buffer, so the file holds height copies of one row.
  write_png(path, width, height, colour.size(), std::vector<png_bytep>(height, row.data()), interlaced, true);
}

}  // namespace

// The memory bound is on what a decode holds, not on the picture's size: a picture whose frame
// is far over the bound decodes reduced, and a decode that would hold too much says at what
// size; an interlaced picture is read whole, whatever its reduction.
TEST(PngStill, TheMemoryBoundIsOnWhatTheDecodeHolds) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Bytes colour;
    bool interlaced;
    dec::StillSize ask;
    std::string refusal;  // empty: decodes at the reduction asked
  };
  // The whole wallpaper is 7680 × 4320 × 4 = 132,710,400 bytes, past 64 MiB; fitted to 1920 x 1080
  // it is read in blocks of 4. A grey interlaced frame is held at one byte a pixel, 16 MiB at 4096
  // x 4096, while its RGBA twin is refused with the whole size named.
  const Case cases[] = {
      {"8K wallpaper fitted on 1080p", 7680, 4320, {20, 140, 230}, false, {1920, 1080}, ""},
      {"8K wallpaper whole", 7680, 4320, {20, 140, 230}, false, dec::kWholeStill,
       "image needs more than 64 MiB to decode at 7680 x 4320"},
      {"RGBA texture at 0.05", 4096, 4096, {200, 100, 50, 128}, false, {54, 54}, ""},
      {"RGBA texture whole", 4096, 4096, {200, 100, 50, 128}, false, {4096, 4096},
       "image needs more than 64 MiB to decode at 4096 x 4096"},
      {"RGBA texture interlaced at 0.05", 4096, 4096, {200, 100, 50, 128}, true, {54, 54},
       "image needs more than 64 MiB to decode at 54 x 54 (interlaced, it is read whole at 4096 x 4096)"},
      {"grey interlaced at 0.05, held at its own channels", 4096, 4096, {77}, true, {54, 54}, ""},
  };
  fixtures::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.file("big.png");
    write_flat_png(path, c.width, c.height, c.colour, c.interlaced);
    auto still = dec::load_still_image(path, c.ask);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(still.has_value());
      EXPECT_EQ(still.error(), core::decode_error(path + ": " + c.refusal));
      continue;
    }
    ASSERT_TRUE(still.has_value()) << core::format_decode_error(still.error());
    const std::uint32_t block = dec::png_block({c.width, c.height}, c.ask);
    ASSERT_GT(block, 1u);
    // Reduced sides round up by whole blocks, as in block_means.
    EXPECT_EQ(still->image.width, (c.width + block - 1) / block);
    EXPECT_EQ(still->image.height, (c.height + block - 1) / block);
    Bytes rgba = c.colour;
    // Widens the written colour to RGBA; a flat picture's block means equal its colour, even in
    // the partial last block checked here.
    if (rgba.size() == 1) rgba = {c.colour[0], c.colour[0], c.colour[0]};
    if (rgba.size() == 3) rgba.push_back(255);
    EXPECT_EQ(pixel_at(still->image, still->image.width - 1, still->image.height - 1), rgba);
  }
}

// A picture reduced by whole blocks ends inside its last ones: its edges say where, turned with
// the picture as its Exif data asks.
TEST(ReducedStill, EdgesSayWhereThePictureEndsInItsImage) {
  fixtures::ScratchDir dir;
  const auto plain = dir.file("plain.jpg");
  fixtures::write_jpeg(plain, 60, 28, 3, JCS_RGB, fixtures::repeat_pixel({90, 90, 90}, 60 * 28));
  const Bytes stored = fixtures::read_file(plain);
  // At one eighth, 60 x 28 takes 8 x 4 blocks of 8, 64 x 32 pixels' worth: the picture fills 60/64
  // across and 28/32 down, the padding moves to the left or top when the Exif turn mirrors it, and
  // turned orientations swap the two fractions.
  struct Case {
    std::uint16_t orientation;
    dec::StillSize ask;
    dec::StillEdges edges;
  };
  // At one eighth, 60 x 28 is 8 x 4 blocks of 8: 64 x 32 pixels' worth.
  const Case cases[] = {
      {1, {8, 4}, {0.0f, 0.0f, 60.0f / 64, 28.0f / 32}},
      {2, {8, 4}, {4.0f / 64, 0.0f, 1.0f, 28.0f / 32}},
      {3, {8, 4}, {4.0f / 64, 4.0f / 32, 1.0f, 1.0f}},
      {4, {8, 4}, {0.0f, 4.0f / 32, 60.0f / 64, 1.0f}},
      {5, {4, 8}, {0.0f, 0.0f, 28.0f / 32, 60.0f / 64}},
      {6, {4, 8}, {4.0f / 32, 0.0f, 1.0f, 60.0f / 64}},
      {7, {4, 8}, {4.0f / 32, 4.0f / 64, 1.0f, 1.0f}},
      {8, {4, 8}, {0.0f, 4.0f / 64, 28.0f / 32, 1.0f}},
      {1, {15, 7}, {0.0f, 0.0f, 1.0f, 1.0f}},              // two eighths: 15 x 7 exactly
      {1, {16, 7}, {0.0f, 0.0f, 180.0f / 184, 84.0f / 88}},  // three: 23 (22.5) x 11 (10.5)
      {1, dec::kWholeStill, {0.0f, 0.0f, 1.0f, 1.0f}},
  };
  // Edges are fractions of the reduced image; at three eighths 60 × 3 = 180 of 23 × 8 = 184 across
  // and 28 × 3 = 84 of 11 × 8 = 88 down.
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " at " + std::to_string(c.ask.width) + "x" +
                 std::to_string(c.ask.height));
    const auto path = dir.file("oriented.jpg");
    fixtures::write_file(path, with_segments(stored, {app1(exif(false, {orientation_entry(c.orientation)}))}));
    auto still = dec::load_still_image(path, c.ask);
    ASSERT_TRUE(still.has_value()) << core::format_decode_error(still.error());
    EXPECT_FLOAT_EQ(still->edges.left, c.edges.left);
    EXPECT_FLOAT_EQ(still->edges.top, c.edges.top);
    EXPECT_FLOAT_EQ(still->edges.right, c.edges.right);
    EXPECT_FLOAT_EQ(still->edges.bottom, c.edges.bottom);
  }
  // 61 x 37 in blocks of 9: 7 x 5 blocks, 63 x 45 pixels' worth.
  const auto png = dir.file("reduced.png");
  // 61 x 37 asked at 7 x 5 gets blocks of 9 (blocks of 10 give only 4 down), so the right edge is
  // 61/63 and the bottom 37/45.
  write_flat_png(png, 61, 37, {1, 2, 3}, false);
  auto still = dec::load_still_image(png, {7, 5});
  ASSERT_TRUE(still.has_value()) << core::format_decode_error(still.error());
  EXPECT_EQ((dec::StillSize{still->image.width, still->image.height}), (dec::StillSize{7, 5}));
  EXPECT_FLOAT_EQ(still->edges.right, 61.0f / 63);
  EXPECT_FLOAT_EQ(still->edges.bottom, 37.0f / 45);
  // A PNG carries no Exif turn here, so the padding stays at the right and bottom and the left and
  // top edges are zero.
  EXPECT_EQ(still->edges.left, 0.0f);
  EXPECT_EQ(still->edges.top, 0.0f);
}
