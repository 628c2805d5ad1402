/*
 * Builds the H.264 file writer behind create_encoder, plus the time and sample conversions it
 * uses. new_sink_writer_encoder checks settings and path, opens a replacement temporary file,
 * creates a SinkWriter on it, adds the video stream and any audio stream, begins writing and hands
 * writer and file to a SinkWriterEncoder. Each picture call checks its input against the output
 * size and its spans. It then fills the writer's picture by RGBA conversion, NV12 laying or
 * overlay, or hands held rows over, and sends it stamped in 100 ns units. finalize runs once,
 * finish then commits, and both repeat a stored failure.
 */
#include "pelorin/encoder/encoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "encoder_arithmetic.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/encoder/nv12_turn.hpp"
#include "pelorin/encoder/yuv.hpp"
#include "pelorin/models/file_replace.hpp"
#include "pelorin/models/time.hpp"
#include "sink_writer.hpp"
#include "yuv_kernels.hpp"
#include "yuv_layout.hpp"

namespace pelorin::encoder {
namespace {

// Each helper only sets the kind; format_encode_error adds the kind's prefix when the error is
// shown.
EncodeError init_error(std::string message) { return {EncodeErrorKind::Init, std::move(message)}; }
EncodeError encode_error(std::string message) { return {EncodeErrorKind::Encode, std::move(message)}; }
EncodeError unsupported(std::string message) { return {EncodeErrorKind::Unsupported, std::move(message)}; }

// The writer's failures concern the file being written: they name the path the user gave.
EncodeError init_error_from_platform(const std::string& path, const SinkError& e) {
  // For a path "out.mp4" the message reads "out.mp4: " followed by the writer's own text.
  return init_error(path + ": " + e.text);
}
EncodeError encode_error_from_platform(const std::string& path, const SinkError& e) {
  return encode_error(path + ": " + e.text);
}

// std::unexpected converts to any std::expected whose error type is EncodeError, so one helper
// serves EncodeResult and the factory results alike.
std::unexpected<EncodeError> fail(EncodeError e) { return std::unexpected(std::move(e)); }

std::string size_text(std::uint64_t w, std::uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// The file writer behind VideoEncoder: converts frames and audio blocks and hands them to the
// sink writer.
class SinkWriterEncoder final : public VideoEncoder {
 public:
  // bt709_ is true for every matrix other than Bt601, the same choice new_sink_writer_encoder
  // gives the video stream.
  SinkWriterEncoder(std::unique_ptr<SinkWriter> writer, models::ReplacementFile output, std::string path,
                    const EncoderSettings& settings, std::uint32_t video_stream,
                    std::optional<std::uint32_t> audio_stream)
      : output_(std::move(output)),
        path_(std::move(path)),
        audio_stream_(audio_stream),
        writer_(std::move(writer)),
        width_(settings.width),
        height_(settings.height),
        frame_rate_(settings.frame_rate),
        audio_(settings.audio),
        video_stream_(video_stream),
        bt709_(settings.color.matrix != core::ColorMatrix::Bt601) {}

  // Checks run in order: visible size, then pixel format, then CPU storage, then a coarse plane
  // size. write_video_rows then repeats the stride and layout checks on the plane.
  EncodeResult write_video(const core::Frame& frame) override {
    if (frame.visible.width != width_ || frame.visible.height != height_) {
      return fail(encode_error("frame " + size_text(frame.visible.width, frame.visible.height) +
                               " does not match output " + size_text(width_, height_)));
    }
    if (frame.format != core::PixelFormat::Rgba8) {
      return fail(unsupported("encoder expects Rgba8 frames, got " +
                              std::string(core::pixel_format_name(frame.format))));
    }
    const std::vector<core::Plane>* planes = frame.planes();
    if (planes == nullptr) return fail(unsupported("encoder needs CPU frames"));
    if (planes->empty()) return fail(encode_error("frame has no plane"));
    const core::Plane& plane = planes->front();
    // The product is taken in 128 bits, so a large stride cannot wrap it into a small value that
    // passes the size test.
    const av::i128 needed = av::i128{height_} * plane.stride;
    if (plane.data.size() < needed) return fail(encode_error("frame plane is too small"));
    return write_video_rows(core::RgbaRows{plane.data, static_cast<std::size_t>(plane.stride), width_, height_},
                            frame.timestamp);
  }

  // No copy is made here: the rows are converted by the fastest available kernel straight into the
  // picture buffer the writer supplies for this stream, and send then submits that picture.
  EncodeResult write_video_rows(const core::RgbaRows& rows, models::RationalTime timestamp) override {
    if (auto checked = check_rows(rows); !checked) return checked;
    // Converted straight into the picture the encoder takes: no buffer in between.
    auto planes = writer_->video_picture(video_stream_);
    if (!planes) return fail(encode_error_from_platform(path_, planes.error()));
    detail::rgba_to_nv12_into(detail::best_nv12_kernel(), rows.bytes.data(), width_, height_, rows.stride, bt709_,
                              *planes);
    return send(timestamp);
  }

  EncodeResult write_video_nv12(const Nv12Rows& rows, models::RationalTime timestamp) override {
    if (auto checked = check_nv12(rows); !checked) return checked;
    auto planes = writer_->video_picture(video_stream_);
    if (!planes) return fail(encode_error_from_platform(path_, planes.error()));
    // lay_nv12 applies the rows' turn while copying, so a turned picture arrives upright in the
    // writer's planes.
    copy_nv12(rows, *planes);
    return send(timestamp);
  }

  EncodeResult write_video_nv12_held(const Nv12Rows& rows, std::shared_ptr<const void> owner,
                                     models::RationalTime timestamp) override {
    // Only unturned rows with a non-null owner can be held. Turned rows must be laid into new
    // planes, and a null owner keeps no memory alive, so both go through the copying path.
    if (rows.turn != PictureTurn{} || !owner) return write_video_nv12(rows, timestamp);
    if (auto checked = check_nv12(rows); !checked) return checked;
    return send_held(rows, std::move(owner), timestamp);
  }

  EncodeResult write_video_overlaid(const Nv12Rows& base, const core::RgbaRows& rows,
                                    std::span<const PictureRect> rects, models::RationalTime timestamp) override {
    // All checks, rectangles included, come before the writer's picture is requested, so a bad
    // call writes nothing.
    if (auto checked = check_overlaid(base, rows, rects); !checked) return checked;
    auto planes = writer_->video_picture(video_stream_);
    if (!planes) return fail(encode_error_from_platform(path_, planes.error()));
    copy_nv12(base, *planes);
    // The base is laid first and the rectangles are converted over it, so their pixels replace the
    // base's.
    overlay(rows, rects, *planes);
    return send(timestamp);
  }

  EncodeResult write_video_overlaid_held(const WritableNv12Rows& base, const core::RgbaRows& rows,
                                         std::span<const PictureRect> rects, std::shared_ptr<const void> owner,
                                         models::RationalTime timestamp) override {
    const Nv12Rows view = read_only(base);
    // Without an owner the base is copied into the writer's picture and left unwritten.
    if (!owner) return write_video_overlaid(view, rows, rects, timestamp);
    // Checking before overlaying means an invalid call leaves the caller's base untouched.
    if (auto checked = check_overlaid(view, rows, rects); !checked) return checked;
    // The same stride serves luma and chroma: an NV12 chroma row holds width / 2 pairs, width
    // bytes, just like a luma row.
    overlay(rows, rects, {base.luma.data(), base.stride, base.chroma.data(), base.stride});
    return send_held(view, std::move(owner), timestamp);
  }

  EncodeResult write_audio(std::span<const float> samples, models::RationalTime timestamp) override {
    // The Unsupported kind lets the export stop sending audio instead of ending.
    if (!audio_stream_ || !audio_) return fail(unsupported("this encoder has no audio track"));
    // Returning before the modulo also skips dividing an empty block into frames.
    if (samples.empty()) return {};
    // channels is never zero here: add_audio_stream refused a zero channel count when the encoder
    // was created.
    if (samples.size() % audio_->channels != 0) {
      return fail(encode_error("audio block length is not a frame multiple"));
    }
    const std::vector<std::uint8_t> pcm = f32_to_pcm16(samples);
    // Example: 1024 stereo samples at 48000 Hz are 512 frames, lasting 512 x 10^7 / 48000 =
    // 106666.7 units, written down as 106666.
    const std::uint64_t frames = samples.size() / audio_->channels;
    return write_sample(*audio_stream_, pcm, time_to_hundred_ns(timestamp),
                        audio_duration_hundred_ns(frames, audio_->sample_rate));
  }

  EncodeResult finalize() override {
    // Finalising is never retried; a later call repeats a failure rather than reporting an
    // unfinished file as complete.
    if (finalized_) {
      if (finish_error_) return fail(*finish_error_);
      return {};
    }
    // The flag is set before the writer is called, so a failing finalize is attempted only once.
    finalized_ = true;
    if (auto done = writer_->finalize(); !done) {
      finish_error_ = encode_error("Finalize failed: " + path_ + ": " + done.error().text);
      return fail(*finish_error_);
    }
    return {};
  }

  EncodeResult finish() override {
    // A second finish returns through here: committed_ stops a repeat commit. After a failed
    // commit, finalize returns the stored error, so that failure is repeated too.
    if (auto done = finalize(); !done || committed_) return done;
    // Set before the commit, so the replacement is attempted once whatever its result.
    committed_ = true;
    if (auto replaced = output_.commit(); !replaced) {
      finish_error_ = encode_error(path_ + ": " + system_failure(replaced.error()).text);
      return fail(*finish_error_);
    }
    return {};
  }

 private:
  EncodeResult check_rows(const core::RgbaRows& rows) const {
    if (rows.width != width_ || rows.height != height_) {
      return fail(encode_error("frame " + size_text(rows.width, rows.height) + " does not match output " +
                               size_text(width_, height_)));
    }
    // Rows shorter than the picture would make the conversion read past the plane's end.
    if (rows.stride < std::uint64_t{width_} * 4) {
      return fail(encode_error("frame plane stride " + std::to_string(rows.stride) + " is below 4 x width " +
                               std::to_string(width_)));
    }
    if (!rgba_layout_fits(rows.bytes.size(), width_, height_, rows.stride))
      return fail(encode_error("frame plane is too small"));
    return {};
  }

  EncodeResult check_nv12(const Nv12Rows& rows) const {
    // The turned picture is compared with the output: rows 1080 wide and 1920 high with one
    // quarter turn match a 1920x1080 output. The stride, though, is compared with the rows' own
    // width.
    const PictureSize shown = picture_size(rows);
    if (shown != PictureSize{width_, height_}) {
      return fail(encode_error("frame " + size_text(shown.width, shown.height) + " does not match output " +
                               size_text(width_, height_)));
    }
    if (rows.stride < rows.width) {
      return fail(encode_error("frame plane stride " + std::to_string(rows.stride) + " is below width " +
                               std::to_string(rows.width)));
    }
    if (!nv12_layout_fits(rows.luma.size(), rows.chroma.size(), rows.width, rows.height, rows.stride))
      return fail(encode_error("frame plane is too small"));
    return {};
  }

  EncodeResult check_overlaid(const Nv12Rows& base, const core::RgbaRows& rows,
                              std::span<const PictureRect> rects) const {
    if (auto checked = check_nv12(base); !checked) return checked;
    if (auto checked = check_rows(rows); !checked) return checked;
    for (const PictureRect& r : rects) {
      // The OR of the four values is even only when each one is. Comparing r.width with width_ -
      // r.x rather than adding r.x + r.width keeps the test from wrapping in 32 bits. Empty
      // rectangles pass and are skipped by overlay.
      if ((r.x | r.y | r.width | r.height) % 2 != 0 || r.x > width_ || r.width > width_ - r.x || r.y > height_ ||
          r.height > height_ - r.y)
        return fail(encode_error("rectangle " + size_text(r.width, r.height) + " at " + std::to_string(r.x) + "," +
                                 std::to_string(r.y) + " is not an even part of the picture"));
    }
    return {};
  }

  // The rectangles of `rows`, converted into the picture's planes.
  void overlay(const core::RgbaRows& rows, std::span<const PictureRect> rects, const detail::Nv12Planes& planes) const {
    const detail::Nv12Kernel kernel = detail::best_nv12_kernel();
    for (const PictureRect& r : rects) {
      // A rectangle of zero width or height converts nothing.
      if (r.width == 0 || r.height == 0) continue;
      // Each 2 x 2 block's samples come from its own four pixels alone: a part converts to
      // the bytes that the whole picture's conversion gives there.
      const detail::Nv12Planes part{planes.y + std::size_t{r.y} * planes.y_stride + r.x, planes.y_stride,
                                    planes.uv + std::size_t{r.y / 2} * planes.uv_stride + r.x, planes.uv_stride};
      // The RGBA source starts at the same pixel, 4 bytes per pixel, and keeps the full picture's
      // stride.
      detail::rgba_to_nv12_into(kernel, rows.bytes.data() + std::size_t{r.y} * rows.stride + std::size_t{r.x} * 4,
                                r.width, r.height, rows.stride, bt709_, part);
    }
  }

  // Checked, unturned rows handed to the writer with what keeps them.
  EncodeResult send_held(const Nv12Rows& rows, std::shared_ptr<const void> owner, models::RationalTime timestamp) {
    // The owner goes to the writer with the rows, which is what lets their memory outlive this
    // call.
    auto sent = writer_->send_video_held(video_stream_, rows.luma, rows.chroma, rows.stride, std::move(owner),
                                         time_to_hundred_ns(timestamp));
    if (!sent) return fail(encode_error_from_platform(path_, sent.error()));
    return {};
  }

  static void copy_nv12(const Nv12Rows& rows, const detail::Nv12Planes& planes) {
    lay_nv12(rows, planes.y, planes.y_stride, planes.uv, planes.uv_stride);
  }

  EncodeResult send(models::RationalTime timestamp) {
    auto sent = writer_->send_video(video_stream_, time_to_hundred_ns(timestamp));
    if (!sent) return fail(encode_error_from_platform(path_, sent.error()));
    return {};
  }

  EncodeResult write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes, std::int64_t time,
                            std::int64_t duration) {
    // The block's byte count must fit in 32 bits before it goes to the writer.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
      return fail(encode_error("sample exceeds u32 bytes"));
    }
    auto written = writer_->write_sample(stream, bytes, time, duration);
    if (!written) return fail(encode_error_from_platform(path_, written.error()));
    return {};
  }

  // Declared first, so destroyed last: the writer has closed the temporary file before an
  // unfinished one is removed.
  models::ReplacementFile output_;
  std::string path_;
  std::optional<std::uint32_t> audio_stream_;
  std::unique_ptr<SinkWriter> writer_;
  std::uint32_t width_;
  std::uint32_t height_;
  models::Rational frame_rate_;
  std::optional<AudioConfig> audio_;
  std::uint32_t video_stream_;
  bool bt709_;
  bool finalized_ = false;
  bool committed_ = false;
  std::optional<EncodeError> finish_error_;
};

// The temporary file that takes the output until it is finished. Its name ends in the
// target's own extension, so the container is the one the target's name asks for.
std::expected<models::ReplacementFile, EncodeError> open_replacement(const std::string& path) {
  // The name is the part after the last '/', or the whole path when there is none, since npos + 1
  // wraps to 0. Searching for the dot inside the name alone keeps "dir.v2/clip.mov" from yielding
  // ".v2/clip.mov".
  const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
  auto file = models::ReplacementFile::create(path, name.substr(name.find_last_of('.')));
  if (!file) return fail(init_error(path + ": " + system_failure(file.error()).text));
  return std::move(*file);
}

std::expected<std::uint32_t, EncodeError> add_audio_stream(const std::string& path, SinkWriter& writer,
                                                           std::uint32_t sample_rate,
                                                           std::uint16_t channels) {
  // A zero rate or channel count is refused before any stream is added, which is also what keeps
  // write_audio's divisions by channels and rate nonzero.
  if (sample_rate == 0 || channels == 0) return fail(unsupported("invalid audio config"));
  auto index = writer.add_audio_stream(AudioStreamConfig{sample_rate, channels});
  if (!index) return fail(init_error_from_platform(path, index.error()));
  return *index;
}

std::expected<std::unique_ptr<SinkWriterEncoder>, EncodeError> new_sink_writer_encoder(
    const std::string& path, const EncoderSettings& settings) {
  // Every check up to the extension runs before a temporary file exists, so a refused setting
  // leaves nothing behind.
  if (settings.width == 0 || settings.height == 0) return fail(unsupported("zero output dimensions"));
  // Even sides keep every 2 x 2 chroma block whole.
  if (settings.width % 2 != 0 || settings.height % 2 != 0) {
    return fail(
        unsupported("H.264 output size must be even, got " + size_text(settings.width, settings.height)));
  }
  if (settings.frame_rate.num < 1 || settings.frame_rate.den < 1) {
    return fail(unsupported("invalid frame rate"));
  }
  // A name the writer cannot take is refused before a temporary file is made for it; the
  // user's file at that name is only ever replaced by a finished export.
  if (path.find('\0') != std::string::npos) return fail(init_error("output path holds a NUL character"));
  if (!container_for_path(path)) {
    return fail(init_error(path + ": no output container for this file name's extension "
                                  "(use .mp4, .m4v or .mov)"));
  }
  auto replacement = open_replacement(path);
  if (!replacement) return fail(replacement.error());

  auto writer = SinkWriter::create(replacement->temp_path());
  if (!writer) return fail(init_error_from_platform(path, writer.error()));

  VideoStreamConfig video;
  video.width = settings.width;
  video.height = settings.height;
  video.frame_rate_num = settings.frame_rate.num;
  video.frame_rate_den = settings.frame_rate.den;
  // Example: 1920 x 1080 at 30/1 gives 2073600 x 30 x 0.1 = 6220800 bits per second, inside the
  // clamp range.
  video.bit_rate = video_bit_rate(settings.width, settings.height, settings.frame_rate);
  if (settings.max_keyframe_spacing)
    video.max_keyframe_spacing = std::max<std::uint32_t>(*settings.max_keyframe_spacing, 1);
  video.bt709 = settings.color.matrix != core::ColorMatrix::Bt601;
  auto video_stream = (*writer)->add_video_stream(video);
  if (!video_stream) return fail(init_error_from_platform(path, video_stream.error()));

  std::optional<std::uint32_t> audio_stream;
  if (settings.audio) {
    auto index = add_audio_stream(path, **writer, settings.audio->sample_rate, settings.audio->channels);
    if (!index) return fail(index.error());
    audio_stream = *index;
  }

  // Writing begins only after every stream has been added.
  auto began = (*writer)->begin_writing();
  if (!began) return fail(init_error_from_platform(path, began.error()));
  return std::make_unique<SinkWriterEncoder>(std::move(*writer), std::move(*replacement), path, settings,
                                             *video_stream, audio_stream);
}

}  // namespace

EncodeResult VideoEncoder::write_video_rows(const core::RgbaRows& rows, models::RationalTime timestamp) {
  // Every row is copied whole, odd last column and row included.
  const std::size_t row = std::size_t{rows.width} * 4;
  // The last row needs only its row bytes, not a whole stride: width 3, height 2 and stride 16
  // give row 12 and end 16 + 12 = 28. An empty picture needs 0.
  const av::i128 end = rows.height == 0 ? 0 : av::i128{rows.height - 1} * rows.stride + row;
  if (rows.stride < row || end > rows.bytes.size()) return fail(encode_error("frame plane is too small"));
  core::Frame frame;
  core::Plane plane;
  // The copy is packed, stride equal to the row length, so the frame that write_video receives
  // passes its own checks.
  plane.data.resize(row * rows.height);
  for (std::uint32_t y = 0; y < rows.height; ++y)
    std::copy_n(rows.bytes.data() + y * rows.stride, row, plane.data.data() + y * row);
  plane.stride = row;
  plane.rows = rows.height;
  frame.storage = std::vector<core::Plane>{std::move(plane)};
  frame.format = core::PixelFormat::Rgba8;
  frame.coded_width = rows.width;
  frame.coded_height = rows.height;
  frame.visible = core::VisibleRect{0, 0, rows.width, rows.height};
  frame.timestamp = timestamp;
  return write_video(frame);
}

// Every kind has a case, so the prefix is set for each defined value.
std::string format_encode_error(const EncodeError& error) {
  std::string_view prefix;
  switch (error.kind) {
    case EncodeErrorKind::Init:
      prefix = "failed to start encoder: ";
      break;
    case EncodeErrorKind::Encode:
      prefix = "encode failed: ";
      break;
    case EncodeErrorKind::Unsupported:
      prefix = "unsupported: ";
      break;
  }
  std::string text(prefix);
  text += error.message;
  return text;
}

void PrintTo(const EncodeError& error, std::ostream* os) { *os << format_encode_error(error); }

std::expected<std::unique_ptr<VideoEncoder>, EncodeError> create_encoder(const std::string& path,
                                                                         const EncoderSettings& settings) {
  auto encoder = new_sink_writer_encoder(path, settings);
  if (!encoder) return fail(encoder.error());
  // The concrete encoder is returned through its VideoEncoder base.
  return std::unique_ptr<VideoEncoder>(std::move(*encoder));
}

std::int64_t video_bit_rate(std::uint32_t width, std::uint32_t height, models::Rational frame_rate) {
  const double fps = static_cast<double>(frame_rate.num) / static_cast<double>(frame_rate.den);
  // 0.1 bit per pixel per frame, clamped to between 1 and 60 Mbit/s.
  const double bits = static_cast<double>(width) * static_cast<double>(height) * fps * 0.1;
  // The clamp also maps NaN (a zero denominator) and negatives onto the range.
  const double clamped = std::isnan(bits) ? 1000000.0 : std::clamp(bits, 1000000.0, 60000000.0);
  return static_cast<std::int64_t>(clamped);
}

std::int64_t time_to_hundred_ns(models::RationalTime time) {
  // A non-positive rate cannot be turned into seconds and gives 0.
  if (time.rate.num <= 0 || time.rate.den <= 0) return 0;
  // The rate counts ticks per second, so its den and num swap into the tick's length. Value 3 at
  // 30/1 is 3 x 10^7 / 30 = 1000000, rounded to the nearest and clamped to 64 bits.
  return models::saturate_i64(av::ticks_to_100ns(time.value, time.rate.den, time.rate.num, av::Rounding::Nearest));
}

std::int64_t frame_duration_hundred_ns(models::Rational frame_rate) {
  if (frame_rate.num <= 0 || frame_rate.den <= 0) return 0;
  // One frame at 30000/1001 lasts 1001 x 10^7 / 30000 = 333666.7 units, rounded down to 333666.
  return models::saturate_i64(av::ticks_to_100ns(1, frame_rate.den, frame_rate.num, av::Rounding::Down));
}

std::int64_t audio_duration_hundred_ns(std::uint64_t frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return 0;
  // Rounding down keeps a block's duration from reaching past the exact time of its last sample.
  return models::saturate_i64(av::ticks_to_100ns(frames, 1, sample_rate, av::Rounding::Down));
}

// Each sample becomes two bytes, low byte first. NaN gives silence and values beyond ±1 are
// clamped.
std::vector<std::uint8_t> f32_to_pcm16(std::span<const float> samples) {
  std::vector<std::uint8_t> pcm(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    // Truncation toward zero: -1.0 gives -32767, never -32768.
    const auto v =
        std::isnan(x) ? std::int16_t{0} : static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    // Reading the value as unsigned gives its two's complement bits for the shift. -0.5 becomes
    // -16383, 0xC001, written as 0x01 then 0xC0.
    const auto u = static_cast<std::uint16_t>(v);
    pcm[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return pcm;
}

}  // namespace pelorin::encoder
