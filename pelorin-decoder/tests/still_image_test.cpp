#include "pelorin/decoder/still_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "still_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
using fixtures::Bytes;
using dec::StillFormat;

namespace {

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
// A literal with its embedded NULs, without the final one.
template <std::size_t N>
Bytes lit(const char (&text)[N]) {
  return Bytes(text, text + N - 1);
}

// The pixel at (x, y) of an image, as four bytes.
Bytes pixel_at(const core::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  auto at = (std::size_t{y} * image.width + x) * 4;
  return Bytes(image.pixels.begin() + static_cast<std::ptrdiff_t>(at), image.pixels.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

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
  const Bytes png_sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto iso = [](std::string_view brand) {
    Bytes b{0, 0, 0, 0x18};
    auto tail = text_bytes(std::string("ftyp") + std::string(brand));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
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
  for (const auto& c : cases) {
    EXPECT_EQ(dec::sniff_image_format(c.bytes), c.expected) << c.name;
  }
}

TEST(SniffImageFormat, DisplayNames) {
  const std::vector<std::pair<StillFormat, std::string_view>> names = {
      {StillFormat::Png, "Png"}, {StillFormat::Jpeg, "Jpeg"}, {StillFormat::WebP, "WebP"}, {StillFormat::Heif, "Heif"},
      {StillFormat::Gif, "Gif"}, {StillFormat::Bmp, "Bmp"},   {StillFormat::Tiff, "Tiff"}};
  for (auto [format, name] : names) EXPECT_EQ(dec::still_format_name(format), name);
}

TEST(SniffImageFile, ReadsAtMostTheHeadAndNeverFails) {
  fixtures::ScratchDir dir;
  fixtures::write_file(dir.file("bm"), text_bytes("BM"));
  fixtures::write_file(dir.file("empty"), {});
  fixtures::write_file(dir.file("one"), text_bytes("B"));
  Bytes heif = text_bytes("\x01\x02\x03\x04" "ftypavif");
  fixtures::write_file(dir.file("heif"), heif);
  EXPECT_EQ(dec::sniff_image_file(dir.file("bm")), StillFormat::Bmp);
  EXPECT_EQ(dec::sniff_image_file(dir.file("heif")), StillFormat::Heif);
  EXPECT_EQ(dec::sniff_image_file(dir.file("empty")), std::nullopt);
  EXPECT_EQ(dec::sniff_image_file(dir.file("one")), std::nullopt);
  EXPECT_EQ(dec::sniff_image_file(dir.file("missing")), std::nullopt);
  EXPECT_EQ(dec::sniff_image_file(dir.file("")), std::nullopt);  // the directory itself
  EXPECT_EQ(dec::sniff_image_file(std::string("a\0b", 3)), std::nullopt);
}

TEST(SniffImageFile, FifoIsNotOpenedForReading) {
  fixtures::ScratchDir dir;
  auto path = dir.file("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A blocking open would hang here: nobody writes to the FIFO.
  EXPECT_EQ(dec::sniff_image_file(path), std::nullopt);
  auto image = dec::load_still_image(path);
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
    auto expected = core::unsupported_error(path + ": no portable decoder for " + c.format + " stills on this platform");
    auto size = dec::probe_still_image(path);
    ASSERT_FALSE(size.has_value()) << c.file;
    EXPECT_EQ(size.error(), expected);
    auto image = dec::load_still_image(path);
    ASSERT_FALSE(image.has_value()) << c.file;
    EXPECT_EQ(image.error(), expected);
  }

  auto text = dir.file("notes.png");
  fixtures::write_file(text, text_bytes("not an image at all"));
  for (const auto& path : {text, dir.file("missing.png")}) {
    auto expected = core::open_error(path + ": not a recognized still image");
    EXPECT_EQ(dec::probe_still_image(path).error(), expected);
    EXPECT_EQ(dec::load_still_image(path).error(), expected);
  }
}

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
  EXPECT_EQ(dec::expand_to_rgba(Bytes{7, 9}, dec::PackedLayout::Grey), (Bytes{7, 7, 7, 255, 9, 9, 9, 255}));
  EXPECT_EQ(dec::expand_to_rgba(Bytes{7, 100, 9}, dec::PackedLayout::GreyAlpha), (Bytes{7, 7, 7, 100}));
  EXPECT_EQ(dec::expand_to_rgba(Bytes{1, 2, 3, 4, 5}, dec::PackedLayout::Rgb), (Bytes{1, 2, 3, 255}));
  EXPECT_TRUE(dec::expand_to_rgba(Bytes{1, 2}, dec::PackedLayout::Rgb).empty());
}

// ---- PNG

struct PngCase {
  const char* name;
  Bytes file;
  std::uint32_t width, height;
  std::vector<Bytes> expected_pixels;  // in raster order
};

std::vector<PngCase> png_cases() {
  using fixtures::png_chunk;
  using fixtures::png_file;
  std::vector<PngCase> cases;
  cases.push_back({"rgb8", png_file(2, 1, 8, 2, {{10, 20, 30, 40, 50, 60}}), 2, 1, {{10, 20, 30, 255}, {40, 50, 60, 255}}});
  cases.push_back({"rgba8", png_file(1, 2, 8, 6, {{1, 2, 3, 4}, {5, 6, 7, 8}}), 1, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}});
  cases.push_back({"grey8", png_file(2, 1, 8, 0, {{0, 200}}), 2, 1, {{0, 0, 0, 255}, {200, 200, 200, 255}}});
  cases.push_back({"grey1", png_file(3, 1, 1, 0, {{0b10100000}}), 3, 1,
                   {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
  cases.push_back({"grey4", png_file(2, 1, 4, 0, {{0x0F}}), 2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}});
  cases.push_back({"grey alpha 8", png_file(1, 1, 8, 4, {{90, 33}}), 1, 1, {{90, 90, 90, 33}}});
  cases.push_back({"grey with transparent value",
                   png_file(2, 1, 8, 0, {{5, 6}}, {png_chunk("tRNS", {0, 6})}), 2, 1,
                   {{5, 5, 5, 255}, {6, 6, 6, 0}}});
  cases.push_back({"palette with transparency",
                   png_file(3, 1, 8, 3, {{0, 1, 2}},
                            {png_chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}), png_chunk("tRNS", {128, 0})}),
                   3, 1, {{255, 0, 0, 128}, {0, 255, 0, 0}, {0, 0, 255, 255}}});
  cases.push_back({"palette 2-bit", png_file(2, 1, 2, 3, {{0b01000000}}, {png_chunk("PLTE", {9, 8, 7, 1, 2, 3})}), 2, 1,
                   {{1, 2, 3, 255}, {9, 8, 7, 255}}});
  cases.push_back({"rgba16 keeps the high bytes", png_file(1, 1, 16, 6, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x01}}),
                   1, 1, {{0x12, 0x56, 0x9A, 0xFF}}});
  cases.push_back({"ancillary chunks are skipped, damaged or not",
                   png_file(1, 1, 8, 2, {{4, 5, 6}},
                            {png_chunk("tEXt", {'C', 0, 'x'}), png_chunk("zTXt", {'C', 0, 0, 1, 2, 3}),
                             png_chunk("iCCP", {'p', 0, 0, 9, 9, 9}), png_chunk("gAMA", {0, 0, 0, 0}),
                             png_chunk("prVt", {1, 2, 3})}),
                   1, 1, {{4, 5, 6, 255}}});
  cases.push_back({"grey16", png_file(1, 1, 16, 0, {{0xAB, 0xCD}}), 1, 1, {{0xAB, 0xAB, 0xAB, 255}}});
  return cases;
}

TEST(PngStill, DecodesEveryLayoutToStraightRgba8) {
  fixtures::ScratchDir dir;
  for (const auto& c : png_cases()) {
    auto path = dir.file("still.png");
    fixtures::write_file(path, c.file);
    auto size = dec::probe_still_image(path);
    ASSERT_TRUE(size.has_value()) << c.name << ": " << core::format_decode_error(size.error());
    EXPECT_EQ(*size, (dec::StillSize{c.width, c.height})) << c.name;
    auto image = dec::load_still_image(path);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << core::format_decode_error(image.error());
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    ASSERT_TRUE(core::has_exact_size(*image)) << c.name;
    for (std::size_t i = 0; i < c.expected_pixels.size(); ++i) {
      EXPECT_EQ(pixel_at(*image, static_cast<std::uint32_t>(i % c.width), static_cast<std::uint32_t>(i / c.width)),
                c.expected_pixels[i])
          << c.name << " pixel " << i;
    }
  }
}

TEST(PngStill, FfmpegWrittenStillsOfKnownColour) {
  fixtures::ScratchDir dir;
  struct Case {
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
  for (const auto& c : cases) {
    outputs += std::string(" -frames:v 1 -pix_fmt ") + c.pix_fmt + " " + dir.file(std::string(c.pix_fmt) + ".png");
  }
  ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i color=c=0x33669980:s=6x4,format=rgba" + outputs));
  for (const auto& c : cases) {
    auto path = dir.file(std::string(c.pix_fmt) + ".png");
    auto image = dec::load_still_image(path);
    ASSERT_TRUE(image.has_value()) << c.pix_fmt << ": " << core::format_decode_error(image.error());
    EXPECT_EQ(image->width, 6u);
    EXPECT_EQ(image->height, 4u);
    EXPECT_TRUE(near(pixel_at(*image, 5, 3), c.pixel, c.tolerance)) << c.pix_fmt;
  }
}

TEST(PngStill, PaletteStillFromFfmpeg) {
  fixtures::ScratchDir dir;
  // Left half red, right half blue; a palette keeps both colours exactly.
  auto path = dir.file("pal.png");
  ASSERT_TRUE(fixtures::run_ffmpeg(
      "-f lavfi -i color=c=red:s=4x4 -f lavfi -i color=c=blue:s=4x4 -filter_complex hstack,format=pal8 "
      "-frames:v 1 " + path));
  auto image = dec::load_still_image(path);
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
  Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& chunk : {fixtures::png_ihdr(2, 2, 8, 2, 1), fixtures::png_chunk("IDAT", fixtures::zlib_stored(raw)),
                            fixtures::png_chunk("IEND", {})}) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  auto path = dir.file("adam7.png");
  fixtures::write_file(path, file);
  auto image = dec::load_still_image(path);
  ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
  EXPECT_EQ(image->pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST(PngStill, MemoryLimitRefusesLargeFramesButNotTheirSize) {
  fixtures::ScratchDir dir;
  // 4097 x 4096 RGBA needs just over 64 MiB; 4096 x 4095 fits.
  auto big = dir.file("big.png");
  Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto ihdr = fixtures::png_ihdr(4097, 4096, 8, 6);
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  auto idat = fixtures::png_chunk("IDAT", fixtures::zlib_stored({0}));
  file.insert(file.end(), idat.begin(), idat.end());
  auto iend = fixtures::png_chunk("IEND", {});
  file.insert(file.end(), iend.begin(), iend.end());
  fixtures::write_file(big, file);
  auto size = dec::probe_still_image(big);
  ASSERT_TRUE(size.has_value()) << core::format_decode_error(size.error());
  EXPECT_EQ(*size, (dec::StillSize{4097, 4096}));
  auto image = dec::load_still_image(big);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::decode_error(big + ": image needs more than 64 MiB to decode"));

  // The largest width a header may state is still only a header.
  auto wide = dir.file("wide.png");
  Bytes wide_file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto wide_ihdr = fixtures::png_ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6);
  wide_file.insert(wide_file.end(), wide_ihdr.begin(), wide_ihdr.end());
  wide_file.insert(wide_file.end(), idat.begin(), idat.end());
  wide_file.insert(wide_file.end(), iend.begin(), iend.end());
  fixtures::write_file(wide, wide_file);
  EXPECT_TRUE(dec::probe_still_image(wide).has_value());
  auto wide_image = dec::load_still_image(wide);
  ASSERT_FALSE(wide_image.has_value());
  EXPECT_EQ(wide_image.error().kind, core::DecodeErrorKind::Decode);
}

TEST(PngStill, BrokenFilesFailWithThePathAndTheDecodersText) {
  fixtures::ScratchDir dir;
  auto good = fixtures::png_file(2, 2, 8, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  auto path = dir.file("cut.png");

  // Cut inside the header: the header is refused (Open).
  fixtures::write_file(path, Bytes(good.begin(), good.begin() + 20));
  auto header = dec::probe_still_image(path);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().kind, core::DecodeErrorKind::Open);
  EXPECT_EQ(header.error().message.rfind(path + ": ", 0), 0u) << header.error().message;

  // Cut inside the image data: the header is fine, the frame is refused (Decode).
  Bytes cut(good.begin(), good.end() - 20);
  fixtures::write_file(path, cut);
  EXPECT_TRUE(dec::probe_still_image(path).has_value());
  auto image = dec::load_still_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind, core::DecodeErrorKind::Decode);
  EXPECT_EQ(image.error().message.rfind(path + ": ", 0), 0u) << image.error().message;

  // A zero-sized header is refused by the decoder before any size check.
  Bytes zero{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto zero_ihdr = fixtures::png_ihdr(0, 5, 8, 2);
  zero.insert(zero.end(), zero_ihdr.begin(), zero_ihdr.end());
  fixtures::write_file(path, zero);
  auto zero_size = dec::probe_still_image(path);
  ASSERT_FALSE(zero_size.has_value());
  EXPECT_EQ(zero_size.error().kind, core::DecodeErrorKind::Open);
}

// ---- JPEG

TEST(JpegStill, ColourGreyAndProgressiveFiles) {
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
    auto image = dec::load_still_image(c.path);
    ASSERT_TRUE(image.has_value()) << core::format_decode_error(image.error());
    ASSERT_TRUE(core::has_exact_size(*image));
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        auto p = pixel_at(*image, x, y);
        ASSERT_TRUE(near(p, c.pixel, c.tolerance)) << c.path << " at " << x << "," << y;
        if (c.tolerance == 0) {
          EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        }
      }
    }
  }
}

TEST(JpegStill, CmykIsRefused) {
  fixtures::ScratchDir dir;
  auto path = dir.file("cmyk.jpg");
  fixtures::write_jpeg(path, 4, 4, 4, JCS_CMYK, fixtures::repeat_pixel({10, 20, 30, 40}, 16));
  EXPECT_EQ(*dec::probe_still_image(path), (dec::StillSize{4, 4}));
  auto image = dec::load_still_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::unsupported_error(path + ": jpeg decoded to unsupported colorspace Some(CMYK)"));
}

TEST(JpegStill, SidesAbove16384AreRefusedFromTheHeader) {
  fixtures::ScratchDir dir;
  auto path = dir.file("wide.jpg");
  fixtures::write_jpeg(path, 16385, 1, 1, JCS_GRAYSCALE, Bytes(16385, 9));
  auto size = dec::probe_still_image(path);
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error(), core::open_error(path + ": image of 16385 x 1 exceeds the limit of 16384 x 16384"));
  auto image = dec::load_still_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::decode_error(path + ": image of 16385 x 1 exceeds the limit of 16384 x 16384"));

  auto edge = dir.file("edge.jpg");
  fixtures::write_jpeg(edge, 16384, 1, 1, JCS_GRAYSCALE, Bytes(16384, 9));
  auto edge_image = dec::load_still_image(edge);
  ASSERT_TRUE(edge_image.has_value()) << core::format_decode_error(edge_image.error());
  EXPECT_EQ(edge_image->width, 16384u);
}

TEST(JpegStill, TruncatedFileIsAnErrorNotAGreyPicture) {
  fixtures::ScratchDir dir;
  auto path = dir.file("full.jpg");
  Bytes noise;
  std::mt19937 rng(7);
  for (int i = 0; i < 64 * 64 * 3; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  fixtures::write_jpeg(path, 64, 64, 3, JCS_RGB, noise);
  auto full = fixtures::read_file(path);
  auto cut_path = dir.file("cut.jpg");
  fixtures::write_file(cut_path, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)));
  EXPECT_TRUE(dec::probe_still_image(cut_path).has_value());
  auto image = dec::load_still_image(cut_path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::decode_error(cut_path + ": file ends before the picture is complete"));
}

TEST(JpegStill, HeaderClaimingMoreThanTheDataHoldsIsAnError) {
  fixtures::ScratchDir dir;
  auto path = dir.file("small.jpg");
  fixtures::write_jpeg(path, 16, 16, 1, JCS_GRAYSCALE, Bytes(256, 90));
  auto bytes = fixtures::read_file(path);
  // The frame header (FF C0, length, precision, height, width) now claims 2048 x 2048.
  std::size_t sof = 0;
  while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, bytes.size());
  bytes[sof + 5] = 0x08;
  bytes[sof + 6] = 0x00;
  bytes[sof + 7] = 0x08;
  bytes[sof + 8] = 0x00;
  fixtures::write_file(path, bytes);
  EXPECT_EQ(*dec::probe_still_image(path), (dec::StillSize{2048, 2048}));
  auto image = dec::load_still_image(path);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), core::decode_error(path + ": file ends before the picture is complete"));
}

TEST(StillFormatByContent, NameDoesNotMatter) {
  fixtures::ScratchDir dir;
  auto jpeg_named_png = dir.file("photo.png");
  fixtures::write_jpeg(jpeg_named_png, 2, 2, 1, JCS_GRAYSCALE, Bytes(4, 128));
  auto png_named_jpeg = dir.file("photo.jpg");
  fixtures::write_file(png_named_jpeg, fixtures::png_file(1, 1, 8, 0, {{50}}));
  EXPECT_EQ(dec::sniff_image_file(jpeg_named_png), StillFormat::Jpeg);
  EXPECT_EQ(dec::sniff_image_file(png_named_jpeg), StillFormat::Png);
  auto a = dec::load_still_image(jpeg_named_png);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(pixel_at(*a, 1, 1), (Bytes{128, 128, 128, 255}));
  auto b = dec::load_still_image(png_named_jpeg);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(pixel_at(*b, 0, 0), (Bytes{50, 50, 50, 255}));
}

// Every prefix and many corruptions of valid files either decode or fail cleanly.
TEST(StillHostileInput, TruncationsAndCorruptionsNeverCrash) {
  fixtures::ScratchDir dir;
  auto jpeg_path = dir.file("seed.jpg");
  Bytes noise;
  std::mt19937 rng(11);
  for (int i = 0; i < 24 * 16 * 3; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  fixtures::write_jpeg(jpeg_path, 24, 16, 3, JCS_RGB, noise, true);
  std::vector<Bytes> seeds = {
      fixtures::read_file(jpeg_path),
      fixtures::png_file(3, 1, 8, 3, {{0, 1, 2}},
                         {fixtures::png_chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}),
                          fixtures::png_chunk("tRNS", {128, 0})}),
      fixtures::png_file(2, 2, 16, 6, {Bytes(16, 0x55), Bytes(16, 0xAA)}),
  };
  auto path = dir.file("hostile");
  auto check = [&](const Bytes& bytes) {
    fixtures::write_file(path, bytes);
    (void)dec::probe_still_image(path);
    auto image = dec::load_still_image(path);
    if (image.has_value()) {
      EXPECT_TRUE(core::has_exact_size(*image));
    }
  };
  for (const auto& seed : seeds) {
    for (std::size_t n = 0; n < seed.size(); n += (seed.size() > 400 ? 13 : 1)) {
      check(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    for (int round = 0; round < 60; ++round) {
      Bytes bytes = seed;
      for (int flips = 0; flips < 3; ++flips) {
        // Keep the signature so that the decoders see the damage.
        std::size_t at = 8 + rng() % (bytes.size() - 8);
        bytes[at] = static_cast<std::uint8_t>(rng());
      }
      check(bytes);
    }
  }
}

}  // namespace
