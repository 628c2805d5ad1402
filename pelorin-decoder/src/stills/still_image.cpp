#include "pelorin/decoder/still_image.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
// libjpeg's headers need FILE and size_t declared before them.
#include <jerror.h>
#include <jpeglib.h>

#include "stills/exif_orientation.hpp"
#include "containers/read_only_file.hpp"
#include "stills/still_formats.hpp"

namespace pelorin::decoder {

using core::DecodeError;
using core::RgbaImage;

std::string_view still_format_name(StillFormat format) noexcept {
  switch (format) {
    case StillFormat::Png: return "Png";
    case StillFormat::Jpeg: return "Jpeg";
    case StillFormat::WebP: return "WebP";
    case StillFormat::Heif: return "Heif";
    case StillFormat::Gif: return "Gif";
    case StillFormat::Bmp: return "Bmp";
    case StillFormat::Tiff: return "Tiff";
  }
  return "Unknown";
}

std::optional<StillFormat> sniff_image_format(std::span<const std::uint8_t> b) noexcept {
  auto starts = [&](std::size_t at, std::string_view text) {
    return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
  };
  if (b.size() < 2) return std::nullopt;
  static constexpr std::uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return StillFormat::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return StillFormat::Jpeg;
  if (b.size() >= 12 && starts(0, "RIFF") && starts(8, "WEBP")) return StillFormat::WebP;
  if (starts(0, "GIF87a") || starts(0, "GIF89a")) return StillFormat::Gif;
  if (b.size() >= 4) {
    static constexpr std::uint8_t tiff_le[4] = {0x49, 0x49, 0x2A, 0x00};
    static constexpr std::uint8_t tiff_be[4] = {0x4D, 0x4D, 0x00, 0x2A};
    if (std::memcmp(b.data(), tiff_le, 4) == 0 || std::memcmp(b.data(), tiff_be, 4) == 0) return StillFormat::Tiff;
  }
  if (starts(0, "BM")) return StillFormat::Bmp;
  if (b.size() >= 12 && starts(4, "ftyp")) {
    for (std::string_view brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
      if (starts(8, brand)) return StillFormat::Heif;
    }
  }
  return std::nullopt;
}

std::optional<StillFormat> sniff_image_file(const std::string& path) noexcept {
  try {
    auto file = files::ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    std::uint8_t head[16];
    auto got = file->read_fully(head, sizeof head);
    if (got < 0) return std::nullopt;
    return sniff_image_format(std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)));
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::uint8_t> expand_to_rgba(std::span<const std::uint8_t> in, PackedLayout layout) {
  const std::size_t step = static_cast<std::size_t>(layout);
  const std::size_t count = in.size() / step;
  std::vector<std::uint8_t> out(count * 4);
  const std::uint8_t* s = in.data();
  std::uint8_t* d = out.data();
  for (std::size_t i = 0; i < count; ++i, s += step, d += 4) {
    switch (layout) {
      case PackedLayout::Grey: d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
      case PackedLayout::GreyAlpha: d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; break;
      case PackedLayout::Rgb: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; break;
    }
  }
  return out;
}

namespace {
// The decoder's own rounding of a scaled side: up.
StillSize jpeg_scaled(StillSize stored, unsigned eighths) {
  const auto side = [&](std::uint32_t full) {
    return static_cast<std::uint32_t>((std::uint64_t{full} * eighths + 7) / 8);
  };
  return {side(stored.width), side(stored.height)};
}
}  // namespace

unsigned jpeg_eighths(StillSize stored, StillSize at_least) {
  for (unsigned e = 1; e < 8; ++e) {
    const StillSize scaled = jpeg_scaled(stored, e);
    if (scaled.width >= at_least.width && scaled.height >= at_least.height) {
      // Under 8 pixels a side the rounding can give the whole size: that is the whole picture.
      const bool smaller = scaled.width < stored.width || scaled.height < stored.height;
      return smaller ? e : 8;
    }
  }
  return 8;
}

StillSize jpeg_largest_reduced(StillSize stored) {
  for (unsigned e = 7; e > 0; --e) {
    const StillSize scaled = jpeg_scaled(stored, e);
    if (jpeg_eighths(stored, scaled) < 8) return scaled;
  }
  return {0, 0};
}

StillSize png_largest_reduced(StillSize size) {
  // Blocks of 2 give the largest reduced picture, when the still can be reduced at all.
  const auto half = [](std::uint32_t side) { return static_cast<std::uint32_t>((std::uint64_t{side} + 1) / 2); };
  const StillSize halved{half(size.width), half(size.height)};
  return png_block(size, halved) > 1 ? halved : StillSize{0, 0};
}

std::uint32_t png_block(StillSize size, StillSize at_least) {
  // ceil(side / k) >= wanted holds for every k up to (side - 1) / (wanted - 1), and for any k
  // when one pixel is wanted.
  const auto largest = [](std::uint32_t side, std::uint32_t wanted) -> std::uint32_t {
    if (side == 0 || wanted >= side) return 1;
    if (wanted <= 1) return side;
    return (side - 1) / (wanted - 1);
  };
  return std::max<std::uint32_t>(1, std::min(largest(size.width, at_least.width), largest(size.height, at_least.height)));
}

StillEdges reduced_edges(StillSize whole, StillSize reduced, std::uint32_t num, std::uint32_t den) {
  // The image's side covers reduced * num / den pixels of the still, of which the still's own
  // side is the first part.
  const auto part = [&](std::uint32_t side, std::uint32_t pixels) {
    if (pixels == 0 || num == 0) return 1.0f;
    return static_cast<float>(std::min(1.0, double(side) * den / (double(pixels) * num)));
  };
  return StillEdges{0.0f, 0.0f, part(whole.width, reduced.width), part(whole.height, reduced.height)};
}

BlockMeans::BlockMeans(std::uint32_t width, std::uint32_t height, std::uint32_t block, unsigned channels)
    : width_(width), height_(height), block_(std::max<std::uint32_t>(block, 1)), channels_(channels) {
  out_.width = static_cast<std::uint32_t>((std::uint64_t{width} + block_ - 1) / block_);
  out_.height = static_cast<std::uint32_t>((std::uint64_t{height} + block_ - 1) / block_);
  out_.pixels.assign(std::size_t{out_.width} * out_.height * 4, 0);
  sums_.assign(std::size_t{out_.width} * 4, 0);
}

void BlockMeans::add_row(const std::uint8_t* row) {
  if (rows_in_ >= height_) return;
  std::uint64_t* sum = sums_.data();
  std::uint32_t in_block = 0;
  for (std::uint32_t x = 0; x < width_; ++x, row += channels_) {
    std::uint32_t r, g, b, a;
    switch (channels_) {
      case 1: r = g = b = row[0], a = 255; break;
      case 2: r = g = b = row[0], a = row[1]; break;
      case 3: r = row[0], g = row[1], b = row[2], a = 255; break;
      default: r = row[0], g = row[1], b = row[2], a = row[3]; break;
    }
    sum[0] += std::uint64_t{r} * a;
    sum[1] += std::uint64_t{g} * a;
    sum[2] += std::uint64_t{b} * a;
    sum[3] += a;
    if (++in_block == block_) in_block = 0, sum += 4;
  }
  ++rows_in_;
  if (rows_in_ % block_ == 0 || rows_in_ == height_) flush();
}

void BlockMeans::flush() {
  const std::uint64_t rows = rows_in_ - std::uint64_t{out_row_} * block_;
  std::uint8_t* out = out_.pixels.data() + std::size_t{out_row_} * out_.width * 4;
  for (std::uint32_t c = 0; c < out_.width; ++c, out += 4) {
    std::uint64_t* sum = sums_.data() + std::size_t{c} * 4;
    const std::uint64_t cols = std::min<std::uint64_t>(block_, width_ - std::uint64_t{c} * block_);
    const std::uint64_t n = rows * cols;
    const std::uint64_t a = sum[3];
    out[3] = static_cast<std::uint8_t>((a + n / 2) / n);
    for (int i = 0; i < 3; ++i) out[i] = a == 0 ? 0 : static_cast<std::uint8_t>((sum[i] + a / 2) / a);
    sum[0] = sum[1] = sum[2] = sum[3] = 0;
  }
  ++out_row_;
}

namespace {

DecodeError with_path(DecodeError (*make)(std::string), const std::string& path, std::string_view text) {
  std::string message = path;
  message += ": ";
  message += text;
  return make(std::move(message));
}

DecodeError unsupported_format(const std::string& path, StillFormat format) {
  return core::unsupported_error(path + ": no portable decoder for " + std::string(still_format_name(format)) +
                                 " stills on this platform");
}

// ---------------------------------------------------------------- PNG
//
// libpng reports errors by longjmp. Everything between a setjmp and the libpng calls it guards
// lives in the plain functions below, which hold no object with a destructor; C++ objects are
// made only between those calls.

constexpr std::size_t kPngReadBuffer = 8192;

// The open file behind its read buffer, and the last error, for libpng's callbacks.
struct PngContext {
  int fd = -1;
  unsigned char buffer[kPngReadBuffer];
  std::size_t pos = 0;
  std::size_t len = 0;
  char message[256] = {};
};

void png_on_error(png_structp png, png_const_charp text) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", text != nullptr ? text : "PNG decoder error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_on_read(png_structp png, png_bytep out, size_t count) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  while (count > 0) {
    if (ctx->pos == ctx->len) {
      ssize_t got;
      do {
        got = ::read(ctx->fd, ctx->buffer, kPngReadBuffer);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        char text[200];
        const char* reason = strerror_r(errno, text, sizeof text);
        std::snprintf(ctx->message, sizeof ctx->message, "read failed: %s", reason);
        png_longjmp(png, 1);
      }
      if (got == 0) png_error(png, "unexpected end of file");
      ctx->pos = 0;
      ctx->len = static_cast<std::size_t>(got);
    }
    std::size_t take = ctx->len - ctx->pos < count ? ctx->len - ctx->pos : count;
    std::memcpy(out, ctx->buffer + ctx->pos, take);
    ctx->pos += take;
    out += take;
    count -= take;
  }
}

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandles() = default;
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  ~PngHandles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// The header, with the memory limits set. False on a libpng error.
bool png_read_header(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Only the memory rule limits the size; the decoder's own default caps are lifted.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kMaxPngDecodeBytes);
  // Only the header, palette, transparency and image data are used: text, colour profiles
  // and the rest are skipped unread, so no number of them can take memory.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  return true;
}

// Palettes, low-bit grey and transparency chunks expanded to 8-bit channels, 16-bit samples
// reduced to their high byte; with `rgba`, grey made three equal colours and a missing alpha
// opaque as well, so that the rows arrive as the picture's.
bool png_set_expansions(png_structp png, png_infop info, bool rgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (rgba && (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)) png_set_gray_to_rgb(png);
  if (rgba) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  return true;
}

// Applies the expansions to the output description; libpng sizes its row buffers here.
bool png_update_info(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_update_info(png, info);
  return true;
}

bool png_read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool png_read_one_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

struct PngOpen {
  files::ReadOnlyFile file;
  std::unique_ptr<PngContext> ctx;
  std::unique_ptr<PngHandles> handles;
};

// Opens the file and the decoder and reads the header.
std::expected<PngOpen, DecodeError> png_open(const std::string& path) {
  auto file = files::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(with_path(core::io_error, path, files::errno_text(file.error())));
  PngOpen open{std::move(*file), std::make_unique<PngContext>(), std::make_unique<PngHandles>()};
  auto& ctx = *open.ctx;
  auto& handles = *open.handles;
  ctx.fd = open.file.fd();
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_on_error, png_on_warning);
  if (handles.png != nullptr) handles.info = png_create_info_struct(handles.png);
  if (handles.png == nullptr || handles.info == nullptr) {
    return std::unexpected(with_path(core::open_error, path, "PNG decoder could not be created"));
  }
  png_set_read_fn(handles.png, &ctx, png_on_read);
  if (!png_read_header(handles.png, handles.info)) return std::unexpected(with_path(core::open_error, path, ctx.message));
  return open;
}

std::expected<StillSize, DecodeError> png_dimensions(const std::string& path) {
  auto open = png_open(path);
  if (!open) return std::unexpected(std::move(open.error()));
  const auto& h = *open->handles;
  return StillSize{png_get_image_width(h.png, h.info), png_get_image_height(h.png, h.info)};
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The 8-bit channels a PNG's rows have once expanded: grey, grey and alpha, RGB or RGBA; 0 for
// a colour type there is no such thing as.
unsigned png_expanded_channels(png_structp png, png_infop info) {
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: return transparency ? 2 : 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB: return transparency ? 4 : 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

// How a PNG is decoded: in blocks of `block` pixels a side into a picture of `out`, from rows
// of `channels` bytes a pixel, and the bytes that holds at its peak.
struct PngPlan {
  std::uint32_t block = 1;
  StillSize out;
  bool interlaced = false;
  unsigned channels = 4;
  std::uint64_t bytes = 0;
};

// A picture kept whole is read as RGBA rows straight into its place; a reduced one keeps its
// own channels, fewer to sum. An interlaced picture arrives in passes over the whole of it, so
// its frame (with the row table it is read through) is held whole whatever the reduction; any
// other is read a row at a time. Besides: libpng's two row buffers, at most 8 bytes a pixel
// each, and for a reduction a row of block sums (32 bytes a block).
PngPlan png_plan(StillSize size, StillSize at_least, bool interlaced, unsigned channels) {
  PngPlan plan;
  plan.block = png_block(size, at_least);
  plan.interlaced = interlaced;
  plan.channels = plan.block == 1 ? 4 : channels;
  const std::uint64_t w = size.width, h = size.height, b = plan.block, c = plan.channels;
  const std::uint64_t out_w = (w + b - 1) / b, out_h = (h + b - 1) / b;  // below 2^31 each
  plan.out = {static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h)};
  // Each term is below 2^64 (both sides are below 2^31); their sum is held at the largest.
  const auto add = [](std::uint64_t x, std::uint64_t y) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(x, y, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
  };
  std::uint64_t bytes = 2 * (w * 8 + 64);
  if (interlaced) bytes = add(add(bytes, w * h * c), h * sizeof(png_bytep));
  if (!interlaced || b > 1) bytes = add(bytes, out_w * out_h * 4);  // else the frame is the picture
  if (b > 1) bytes = add(bytes, out_w * 32 + (interlaced ? 0 : w * c));
  plan.bytes = bytes;
  return plan;
}

DecodeError png_too_large(const std::string& path, StillSize size, const PngPlan& plan) {
  std::string text = "image needs more than " + std::to_string(kMaxPngDecodeBytes >> 20) + " MiB to decode at " +
                     size_text(plan.out.width, plan.out.height);
  if (plan.interlaced && plan.block > 1) text += " (interlaced, it is read whole at " + size_text(size.width, size.height) + ")";
  return with_path(core::decode_error, path, text);
}

// Row by row, each one reduced as it arrives or read into its place in the picture.
std::expected<RgbaImage, DecodeError> png_read_in_turn(png_structp png, const PngContext& ctx, const std::string& path,
                                                       StillSize size, const PngPlan& plan) {
  const std::size_t row_bytes = std::size_t{size.width} * plan.channels;
  if (plan.block == 1) {
    RgbaImage image = core::new_rgba_image(size.width, size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      if (!png_read_one_row(png, image.pixels.data() + row_bytes * y)) {
        return std::unexpected(with_path(core::decode_error, path, ctx.message));
      }
    }
    return image;
  }
  BlockMeans means(size.width, size.height, plan.block, plan.channels);
  std::vector<std::uint8_t> row(row_bytes, 0);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    if (!png_read_one_row(png, row.data())) return std::unexpected(with_path(core::decode_error, path, ctx.message));
    means.add_row(row.data());
  }
  return means.take();
}

// The whole frame at once, as an interlaced picture needs, reduced after.
std::expected<RgbaImage, DecodeError> png_read_whole(png_structp png, const PngContext& ctx, const std::string& path,
                                                     StillSize size, const PngPlan& plan) {
  const std::size_t row_bytes = std::size_t{size.width} * plan.channels;
  std::vector<std::uint8_t> frame(row_bytes * size.height, 0);
  std::vector<png_bytep> rows(size.height);
  for (std::uint32_t y = 0; y < size.height; ++y) rows[y] = frame.data() + row_bytes * y;
  if (!png_read_rows(png, rows.data())) return std::unexpected(with_path(core::decode_error, path, ctx.message));
  if (plan.block == 1) return RgbaImage{std::move(frame), size.width, size.height};
  BlockMeans means(size.width, size.height, plan.block, plan.channels);
  for (std::uint32_t y = 0; y < size.height; ++y) means.add_row(rows[y]);
  return means.take();
}

std::expected<DecodedStill, DecodeError> png_decode(const std::string& path, StillSize at_least) {
  auto open = png_open(path);
  if (!open) return std::unexpected(std::move(open.error()));
  png_structp png = open->handles->png;
  png_infop info = open->handles->info;
  const PngContext& ctx = *open->ctx;
  const StillSize size{png_get_image_width(png, info), png_get_image_height(png, info)};
  const unsigned channels = png_expanded_channels(png, info);
  if (channels == 0) return std::unexpected(with_path(core::decode_error, path, "unexpected PNG colour type"));
  // Worked out from the header, before libpng allocates anything for the rows.
  const PngPlan plan = png_plan(size, at_least, png_get_interlace_type(png, info) != PNG_INTERLACE_NONE, channels);
  if (plan.bytes > kMaxPngDecodeBytes) return std::unexpected(png_too_large(path, size, plan));
  if (!png_set_expansions(png, info, plan.block == 1) || !png_update_info(png, info)) {
    return std::unexpected(with_path(core::decode_error, path, ctx.message));
  }
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    return std::unexpected(with_path(core::decode_error, path, "palette not expanded"));
  }
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != plan.channels ||
      png_get_rowbytes(png, info) != std::size_t{size.width} * plan.channels ||
      png_get_image_width(png, info) != size.width || png_get_image_height(png, info) != size.height) {
    return std::unexpected(with_path(core::decode_error, path, "unexpected PNG output layout"));
  }
  auto image = plan.interlaced ? png_read_whole(png, ctx, path, size, plan) : png_read_in_turn(png, ctx, path, size, plan);
  if (!image) return std::unexpected(std::move(image.error()));
  return DecodedStill{std::move(*image), reduced_edges(size, plan.out, plan.block, 1),
                      StillWhole{size, png_largest_reduced(size)}};
}

// ---------------------------------------------------------------- JPEG
//
// Same rule as for PNG: libjpeg's errors longjmp back into the plain functions below.

constexpr std::size_t kJpegReadBuffer = 65536;
// Working memory of the decoder itself (progressive coefficient buffers), besides the output.
constexpr long kJpegWorkingMemory = 512L << 20;
// A progressive file can ask for any number of scans over the whole picture.
constexpr int kMaxJpegScans = 1000;
// A segment's length field counts itself, so a payload holds at most 65533 bytes.
constexpr std::size_t kMaxJpegSegment = 65533;

struct JpegContext {
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  std::jmp_buf jump;
  int fd = -1;
  bool started = false;      // some bytes were read
  bool ended_early = false;  // the data ended before the decoder was done
  int read_errno = 0;        // a failed read of the file
  char message[JMSG_LENGTH_MAX + 64] = {};
  JOCTET buffer[kJpegReadBuffer];
  // The payload of the first APP1 segment that holds Exif data; later ones are skipped unread.
  std::uint8_t exif[kMaxJpegSegment];
  std::size_t exif_size = 0;
};

JpegContext* jpeg_context(j_common_ptr cinfo) {
  // err is the first member, so the context starts where the error manager does.
  return reinterpret_cast<JpegContext*>(cinfo->err);
}

ExifOrientation jpeg_orientation(const JpegContext& ctx) {
  return exif_orientation(std::span<const std::uint8_t>(ctx.exif, ctx.exif_size));
}

void jpeg_on_error(j_common_ptr cinfo) {
  auto* ctx = jpeg_context(cinfo);
  if (ctx->message[0] == '\0' && cinfo->err->msg_code == JERR_NO_BACKING_STORE && cinfo->is_decompressor) {
    // The decoder spills to a temporary file only past its working memory, and has none: a
    // picture whose whole coefficients (a progressive one's) exceed that bound asks for one.
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const bool swap = swaps_sides(jpeg_orientation(*ctx));
    std::snprintf(ctx->message, sizeof ctx->message, "image needs more than %ld MiB to decode at %u x %u",
                  kJpegWorkingMemory >> 20, swap ? d->image_height : d->image_width,
                  swap ? d->image_width : d->image_height);
  }
  if (ctx->message[0] == '\0') (*cinfo->err->format_message)(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}

void jpeg_on_message(j_common_ptr cinfo, int level) {
  // Both mean that the entropy-coded data stops before the picture does; the decoder would
  // fill the rest with grey.
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
    jpeg_context(cinfo)->ended_early = true;
  }
}

void jpeg_on_output(j_common_ptr) {}

void jpeg_source_init(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr cinfo) {
  auto* ctx = jpeg_context(reinterpret_cast<j_common_ptr>(cinfo));
  ssize_t got;
  do {
    got = ::read(ctx->fd, ctx->buffer, kJpegReadBuffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    ctx->read_errno = errno;
    std::snprintf(ctx->message, sizeof ctx->message, "read failed");
    std::longjmp(ctx->jump, 1);
  }
  if (got == 0) {
    if (!ctx->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // An end-of-image marker lets the decoder stop cleanly; the early end is reported after.
    ctx->buffer[0] = 0xFF;
    ctx->buffer[1] = JPEG_EOI;
    got = 2;
  }
  ctx->started = true;
  cinfo->src->next_input_byte = ctx->buffer;
  cinfo->src->bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void jpeg_source_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  while (count > static_cast<long>(cinfo->src->bytes_in_buffer)) {
    count -= static_cast<long>(cinfo->src->bytes_in_buffer);
    jpeg_source_fill(cinfo);
  }
  cinfo->src->next_input_byte += count;
  cinfo->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void jpeg_source_term(j_decompress_ptr) {}

// Copies up to `count` bytes of the current segment; our source never suspends.
void jpeg_source_read(j_decompress_ptr cinfo, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    if (cinfo->src->bytes_in_buffer == 0) jpeg_source_fill(cinfo);
    const std::size_t take = std::min(count, cinfo->src->bytes_in_buffer);
    std::memcpy(out, cinfo->src->next_input_byte, take);
    cinfo->src->next_input_byte += take;
    cinfo->src->bytes_in_buffer -= take;
    out += take;
    count -= take;
  }
}

// APP1 segments: the first one that begins with the Exif prefix is kept (it carries the
// picture's orientation), every other one skipped, so no number of them costs memory.
boolean jpeg_read_app1(j_decompress_ptr cinfo) {
  auto* ctx = jpeg_context(reinterpret_cast<j_common_ptr>(cinfo));
  std::uint8_t head[2];
  jpeg_source_read(cinfo, head, 2);
  const std::size_t length = std::size_t{head[0]} << 8 | head[1];
  // A length below its own two bytes is passed over, as the decoder does for other segments.
  const std::size_t left = length >= 2 ? length - 2 : 0;
  static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (ctx->exif_size == 0 && left >= sizeof kPrefix) {
    jpeg_source_read(cinfo, ctx->exif, left);
    if (std::memcmp(ctx->exif, kPrefix, sizeof kPrefix) == 0) ctx->exif_size = left;
    return TRUE;
  }
  jpeg_source_skip(cinfo, static_cast<long>(left));
  return TRUE;
}

void jpeg_on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* ctx = jpeg_context(cinfo);
    std::snprintf(ctx->message, sizeof ctx->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(ctx->jump, 1);
  }
}

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_progress_mgr progress{};
  bool created = false;
  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool jpeg_create(JpegDecoder& dec, JpegContext& ctx) {
  dec.cinfo.err = jpeg_std_error(&ctx.err);
  ctx.err.error_exit = jpeg_on_error;
  ctx.err.emit_message = jpeg_on_message;
  ctx.err.output_message = jpeg_on_output;
  if (setjmp(ctx.jump)) return false;
  jpeg_create_decompress(&dec.cinfo);
  dec.created = true;
  dec.cinfo.mem->max_memory_to_use = kJpegWorkingMemory;
  ctx.src.init_source = jpeg_source_init;
  ctx.src.fill_input_buffer = jpeg_source_fill;
  ctx.src.skip_input_data = jpeg_source_skip;
  ctx.src.resync_to_restart = jpeg_resync_to_restart;
  ctx.src.term_source = jpeg_source_term;
  ctx.src.next_input_byte = nullptr;
  ctx.src.bytes_in_buffer = 0;
  dec.cinfo.src = &ctx.src;
  dec.progress.progress_monitor = jpeg_on_progress;
  dec.cinfo.progress = &dec.progress;
  jpeg_set_marker_processor(&dec.cinfo, JPEG_APP0 + 1, jpeg_read_app1);
  return true;
}

bool jpeg_header(JpegDecoder& dec, JpegContext& ctx) {
  if (setjmp(ctx.jump)) return false;
  jpeg_read_header(&dec.cinfo, TRUE);
  return true;
}

bool jpeg_start(JpegDecoder& dec, JpegContext& ctx, unsigned eighths) {
  if (setjmp(ctx.jump)) return false;
  dec.cinfo.out_color_space = JCS_EXT_RGBA;
  // The inverse transform makes the smaller picture from each block's lowest frequencies.
  dec.cinfo.scale_num = eighths;
  dec.cinfo.scale_denom = 8;
  jpeg_start_decompress(&dec.cinfo);
  return true;
}

bool jpeg_read_all(JpegDecoder& dec, JpegContext& ctx, unsigned char* out, std::size_t row_bytes) {
  if (setjmp(ctx.jump)) return false;
  // Rows after the file's end would be made up: stop at once instead of filling them in.
  while (dec.cinfo.output_scanline < dec.cinfo.output_height && !ctx.ended_early) {
    JSAMPROW row = out + row_bytes * dec.cinfo.output_scanline;
    if (jpeg_read_scanlines(&dec.cinfo, &row, 1) != 1) break;
  }
  return true;
}

// The failure after a libjpeg call returned false: a failed read is an i/o error.
DecodeError jpeg_failure(const std::string& path, const JpegContext& ctx, DecodeError (*make)(std::string)) {
  if (ctx.read_errno != 0) return with_path(core::io_error, path, files::errno_text(ctx.read_errno));
  return with_path(make, path, ctx.message);
}

struct JpegOpen {
  files::ReadOnlyFile file;
  std::unique_ptr<JpegContext> ctx;
  std::unique_ptr<JpegDecoder> dec;
};

// Opens the file and reads the headers; failures of the headers are made with `make`.
std::expected<JpegOpen, DecodeError> jpeg_open(const std::string& path, DecodeError (*make)(std::string)) {
  auto file = files::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(with_path(core::io_error, path, files::errno_text(file.error())));
  JpegOpen open{std::move(*file), std::make_unique<JpegContext>(), std::make_unique<JpegDecoder>()};
  open.ctx->fd = open.file.fd();
  if (!jpeg_create(*open.dec, *open.ctx)) return std::unexpected(jpeg_failure(path, *open.ctx, make));
  if (!jpeg_header(*open.dec, *open.ctx)) return std::unexpected(jpeg_failure(path, *open.ctx, make));
  const auto& c = open.dec->cinfo;
  if (c.image_width > kMaxJpegDimension || c.image_height > kMaxJpegDimension) {
    return std::unexpected(with_path(make, path,
                                     "image of " + std::to_string(c.image_width) + " x " +
                                         std::to_string(c.image_height) + " exceeds the limit of 16384 x 16384"));
  }
  return open;
}

std::expected<StillSize, DecodeError> jpeg_dimensions(const std::string& path) {
  auto open = jpeg_open(path, core::open_error);
  if (!open) return std::unexpected(std::move(open.error()));
  const auto& c = open->dec->cinfo;
  if (c.image_width == 0 || c.image_height == 0) return std::unexpected(with_path(core::open_error, path, "no dimensions"));
  if (swaps_sides(jpeg_orientation(*open->ctx))) return StillSize{c.image_height, c.image_width};
  return StillSize{c.image_width, c.image_height};
}

std::expected<DecodedStill, DecodeError> jpeg_decode(const std::string& path, StillSize at_least) {
  auto open = jpeg_open(path, core::decode_error);
  if (!open) return std::unexpected(std::move(open.error()));
  auto& dec = *open->dec;
  auto& ctx = *open->ctx;
  // As the probe reads it: from the segments before the picture, not from any among its scans.
  const ExifOrientation orientation = jpeg_orientation(ctx);
  switch (dec.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: break;
    case JCS_CMYK:
    case JCS_YCCK:
      return std::unexpected(with_path(core::unsupported_error, path, "jpeg decoded to unsupported colorspace Some(CMYK)"));
    default:
      return std::unexpected(
          with_path(core::unsupported_error, path, "jpeg decoded to unsupported colorspace Some(Unknown)"));
  }
  // The picture is scaled as stored, before it is turned.
  const StillSize stored_at_least =
      swaps_sides(orientation) ? StillSize{at_least.height, at_least.width} : at_least;
  const unsigned eighths = jpeg_eighths({dec.cinfo.image_width, dec.cinfo.image_height}, stored_at_least);
  if (!jpeg_start(dec, ctx, eighths)) return std::unexpected(jpeg_failure(path, ctx, core::decode_error));
  const std::uint32_t width = dec.cinfo.output_width;
  const std::uint32_t height = dec.cinfo.output_height;
  if (width == 0 || height == 0) return std::unexpected(with_path(core::decode_error, path, "no dimensions"));
  if (dec.cinfo.output_components != 4 || width > kMaxJpegDimension || height > kMaxJpegDimension) {
    return std::unexpected(
        with_path(core::unsupported_error, path, "jpeg decoded to unsupported colorspace None"));
  }
  const std::size_t expected = std::size_t{width} * height * 4;
  std::vector<std::uint8_t> pixels(expected, 0);
  if (!jpeg_read_all(dec, ctx, pixels.data(), std::size_t{width} * 4)) {
    return std::unexpected(jpeg_failure(path, ctx, core::decode_error));
  }
  if (ctx.ended_early || dec.cinfo.output_scanline < height) {
    return std::unexpected(with_path(core::decode_error, path, "file ends before the picture is complete"));
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  const StillEdges stored = reduced_edges({dec.cinfo.image_width, dec.cinfo.image_height}, {width, height}, 8, eighths);
  const StillSize whole{dec.cinfo.image_width, dec.cinfo.image_height};
  const StillSize reduced = jpeg_largest_reduced(whole);
  const auto shown = [&](StillSize s) { return swaps_sides(orientation) ? StillSize{s.height, s.width} : s; };
  return DecodedStill{orient_image(std::move(image), orientation), orient_edges(stored, orientation),
                      StillWhole{shown(whole), shown(reduced)}};
}

}  // namespace

std::expected<StillSize, DecodeError> probe_still_dimensions(const std::string& path, StillFormat format) {
  switch (format) {
    case StillFormat::Png: return png_dimensions(path);
    case StillFormat::Jpeg: return jpeg_dimensions(path);
    default: return std::unexpected(unsupported_format(path, format));
  }
}

std::expected<DecodedStill, DecodeError> decode_still_rgba(const std::string& path, StillFormat format,
                                                           StillSize at_least) {
  switch (format) {
    case StillFormat::Png: return png_decode(path, at_least);
    case StillFormat::Jpeg: return jpeg_decode(path, at_least);
    default: return std::unexpected(unsupported_format(path, format));
  }
}

std::expected<StillSize, DecodeError> probe_still_image(const std::string& path) {
  auto format = sniff_image_file(path);
  if (!format) return std::unexpected(core::open_error(path + ": not a recognized still image"));
  auto size = probe_still_dimensions(path, *format);
  if (!size) return size;
  if (size->width == 0 || size->height == 0) {
    return std::unexpected(core::decode_error(path + ": image reports zero dimensions"));
  }
  return size;
}

std::expected<DecodedStill, DecodeError> load_still_image(const std::string& path, StillSize at_least) {
  auto format = sniff_image_file(path);
  if (!format) return std::unexpected(core::open_error(path + ": not a recognized still image"));
  auto still = decode_still_rgba(path, *format, at_least);
  if (!still) return still;
  if (still->image.width == 0 || still->image.height == 0) {
    return std::unexpected(core::decode_error(path + ": image decoded to zero pixels"));
  }
  return still;
}

}  // namespace pelorin::decoder
