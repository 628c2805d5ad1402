/*
 * Opens a video file through SourceReader, first with the shared decode device and otherwise in
 * software, and wraps the reader in a VideoDecoder that hands out frames stamped in 100 ns ticks.
 * read_picture pulls samples from the reader and tracks the times of the latest and previous kept
 * pictures, plus which of them was delivered last (shown_). deliver converts one kept picture into
 * RGBA planes, a zero-copy surface from the frame pool, or CPU NV12 planes. decode_frame_at either
 * reads forward or seeks to the key frame before the target, then reads until the picture after
 * the target is known. It times that work to learn the seek and per-frame costs that steer the
 * next choice.
 */
#include "pelorin/decoder/video_decoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include "pelorin/core/events.hpp"
#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/decoder/frame_pool.hpp"
#include "pelorin/av/error_text.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/decoder/platform_error.hpp"
#include "containers/mp4_duration.hpp"
#include "pictures/source_reader.hpp"
#include "timing/video_seek.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/rational.h>
}

namespace pelorin::decoder {

namespace {

// Target name given to every event this file emits.
constexpr std::string_view kTarget = "pelorin_decoder::wmf";
// Reads without a picture before a frame request gives up.
constexpr int kReadBudget = 1024;

// Turns a library error code into a decode error carrying that code's text.
core::DecodeError decode_failure(int code) { return core::decode_error(av::error_text(code)); }

// The file's duration: the container's when it states one, else the MP4 boxes'.
std::optional<models::RationalTime> read_media_duration(const SourceReader& reader,
                                                        const std::optional<std::string>& path) {
  // A zero or negative duration falls through to the MP4 boxes. Those are read only when a path is
  // given, and read_video_info passes none after a media type change.
  if (auto d = reader.duration_100ns(); d && *d > 0) return models::RationalTime{*d, kHundredNanoseconds};
  if (path) return read_mp4_duration(*path);
  return std::nullopt;
}

std::expected<std::unique_ptr<SourceReader>, core::DecodeError> open_source_reader(const std::string& path) {
  return SourceReader::open(path);
}

// The reader on the first video stream with NV12 output. On the decode device the decoded
// picture is placed in a device texture of the coded size, which the device must be able to
// make; that texture is returned with the reader.
struct OpenedReader {
  // Owns the reader, which is already on its first video stream with NV12 negotiated.
  std::unique_ptr<SourceReader> reader;
  // Null when no device was given.
  std::shared_ptr<Nv12Texture> texture;
};

// A file found to hold no picture stream is left open in `without_pictures` when that is given.
std::expected<OpenedReader, core::DecodeError> create_video_reader(const std::string& path, const DecodeDevice* device,
                                                                   std::unique_ptr<SourceReader>* without_pictures) {
  auto reader = open_source_reader(path);
  if (!reader) return std::unexpected(reader.error());
  // Failure here is a library code. It becomes an open error carrying that code's text.
  if (auto selected = (*reader)->select_first_video_stream(); !selected) {
    // Only a missing video stream hands the open reader to the caller. On any other failure the
    // reader is dropped with this result.
    if (without_pictures != nullptr && selected.error() == AVERROR_STREAM_NOT_FOUND) *without_pictures = std::move(*reader);
    return std::unexpected(core::open_error(av::error_text(selected.error())));
  }
  // A negotiation failure is already a DecodeError and is passed on unchanged.
  if (auto negotiated = (*reader)->negotiate_nv12(); !negotiated) return std::unexpected(negotiated.error());
  OpenedReader opened{std::move(*reader), nullptr};
  if (device != nullptr) {
    const MediaType& type = opened.reader->current_media_type();
    // Each side is at least 2, so the device is never asked for an empty texture. A type reporting
    // 0x0 gets a 2x2 texture here, but describe_type later refuses it.
    auto texture = device->create_nv12_texture(std::max(type.coded_width, 2u), std::max(type.coded_height, 2u));
    if (!texture) return std::unexpected(core::open_error(platform_error_text(texture.error())));
    opened.texture = std::move(*texture);
  }
  return opened;
}

struct StreamDescription {
  VideoInfo info;
  core::VisibleRect visible;
};

// What a picture's type says about the stream, without its duration. A stream whose picture
// size is unknown cannot be described.
std::expected<StreamDescription, core::DecodeError> describe_type(const MediaType& type) {
  // Zero width or height is refused as invalid data before any derived size is computed.
  if (type.coded_width == 0 || type.coded_height == 0)
    return std::unexpected(core::open_error(av::error_text(AVERROR_INVALIDDATA)));
  StreamDescription d;
  d.info.coded_width = type.coded_width;
  d.info.coded_height = type.coded_height;
  d.visible = visible_rect_from_aperture(type.coded_width, type.coded_height, type.aperture);
  d.info.visible_width = d.visible.width;
  d.info.visible_height = d.visible.height;
  d.info.display_width = display_width(d.visible.width, d.visible.height, type.sample_aspect);
  d.info.frame_rate = frame_rate_from_stream(type.frame_rate);
  d.info.time_base = kHundredNanoseconds;
  d.info.color = type.color;
  // A rotation that rotation_from_degrees does not accept is shown unrotated, as is a stream
  // stating none.
  d.info.orientation = type.rotation_degrees
                           ? core::rotation_from_degrees(*type.rotation_degrees).value_or(core::Orientation::Deg0)
                           : core::Orientation::Deg0;
  d.info.ten_bit = type.p010;
  return d;
}

// What the reader's current output says about the stream; the duration only when a path is
// given (at open).
std::expected<StreamDescription, core::DecodeError> read_video_info(const SourceReader& reader,
                                                                    const std::optional<std::string>& path) {
  auto d = describe_type(reader.current_media_type());
  // The duration is filled only when describing succeeded and a path was given.
  if (d && path) d->info.duration = read_media_duration(reader, path);
  return d;
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  // Steady-clock nanoseconds divided by 1e6, so 2,500,000 ns gives 2.5 ms.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<double>(ns.count()) / 1e6;
}

}  // namespace

std::string_view output_mode_name(OutputMode mode) noexcept {
  switch (mode) {
    case OutputMode::Gpu: return "Gpu";
    case OutputMode::Cpu: return "Cpu";
  }
  // Reached only for a value outside the enum's named cases; it reports the GPU name.
  return "Gpu";
}

core::VisibleRect visible_rect_from_aperture(std::uint32_t coded_width, std::uint32_t coded_height,
                                             std::optional<DisplayAperture> aperture) noexcept {
  const core::VisibleRect whole{0, 0, coded_width, coded_height};
  // Any negative aperture field makes the whole coded picture visible.
  if (!aperture || aperture->x < 0 || aperture->y < 0 || aperture->width < 0 || aperture->height < 0) return whole;
  // The origin is clamped into the picture, and the width and height to what lies beyond it. With
  // 1920x1088 coded and aperture {0,0,1920,1080}, the result is {0,0,1920,1080}. An x of 2000
  // clamps to 1920 and leaves width 0, so the whole picture is used.
  const std::uint32_t x = std::min(static_cast<std::uint32_t>(aperture->x), coded_width);
  const std::uint32_t y = std::min(static_cast<std::uint32_t>(aperture->y), coded_height);
  const std::uint32_t w = std::min(coded_width - x, static_cast<std::uint32_t>(aperture->width));
  const std::uint32_t h = std::min(coded_height - y, static_cast<std::uint32_t>(aperture->height));
  if (w == 0 || h == 0) return whole;
  return {x, y, w, h};
}

std::uint32_t display_width(std::uint32_t visible_width, std::uint32_t visible_height,
                            std::optional<models::Rational> sample_aspect) noexcept {
  // A missing, non-positive or square sample aspect, or an empty picture, leaves the display width
  // equal to the visible width.
  if (!sample_aspect || sample_aspect->num <= 0 || sample_aspect->den <= 0 ||
      sample_aspect->num == sample_aspect->den || visible_width == 0 || visible_height == 0)
    return visible_width;
  // Below 2^14 x 2^31 each: no overflow.
  int dar_num = 0, dar_den = 0;
  // Reduces the display aspect (visible width x sample num) : (visible height x sample den) to
  // terms no larger than 1024 x 1024.
  av_reduce(&dar_num, &dar_den, std::int64_t{visible_width} * sample_aspect->num,
            std::int64_t{visible_height} * sample_aspect->den, 1024 * 1024);
  if (dar_num <= 0 || dar_den <= 0) return visible_width;
  // Height times display aspect, rounded half up. For 720x480 with sample aspect 8:9, the ratio
  // 5760:4320 reduces to 4:3, and (480*4*2+3)/6 = 640.
  const av::i128 shown = (av::i128{visible_height} * dar_num * 2 + dar_den) / (av::i128{dar_den} * 2);
  // A result below 1, wider than the largest coded dimension, or too many pixels at this height
  // keeps the visible width.
  if (shown < 1 || shown > kMaxCodedDimension || shown * visible_height > av::i128{kMaxCodedPixels}) return visible_width;
  return static_cast<std::uint32_t>(shown);
}

models::Rational frame_rate_from_stream(std::optional<models::Rational> stated) noexcept {
  // A missing or negative rate becomes 30/1.
  if (!stated || stated->num < 0 || stated->den < 0) return {30, 1};
  // A zero part is replaced by 1, so 0/0 gives 1/1 and 25/0 gives 25/1.
  return {stated->num == 0 ? 1 : stated->num, stated->den == 0 ? 1 : stated->den};
}

std::int64_t seek_position_100ns(models::RationalTime time) noexcept {
  // Rate parts below 1 are taken as 1. The conversion rounds down, and the result saturates to the
  // int64 range.
  return models::saturate_i64(
      av::ticks_to_100ns(time.value, std::max(time.rate.den, 1), std::max(time.rate.num, 1), av::Rounding::Down));
}

std::expected<std::vector<core::Plane>, core::DecodeError> copy_biplanar_planes(
    const std::uint8_t* base, std::uint64_t pitch, std::uint32_t rows, std::optional<std::uint64_t> length) {
  // Chroma takes the upper half of the rows, so 1081 rows give 541 chroma rows.
  const std::uint64_t chroma_rows = rows - rows / 2;
  std::uint64_t luma_bytes = 0;
  std::uint64_t chroma_bytes = 0;
  std::uint64_t total = 0;
  // Every size product and sum is overflow-checked before any byte is touched.
  if (__builtin_mul_overflow(pitch, std::uint64_t{rows}, &luma_bytes) ||
      __builtin_mul_overflow(pitch, chroma_rows, &chroma_bytes) ||
      __builtin_add_overflow(luma_bytes, chroma_bytes, &total))
    return std::unexpected(core::decode_error("plane size overflow"));
  // The length check is skipped when no length is given.
  if (length && *length < total) {
    return std::unexpected(core::decode_error("buffer too small for " + std::to_string(rows) +
                                              "-row biplanar frame: " + std::to_string(*length) + " < " +
                                              std::to_string(total) + " bytes"));
  }
  // A null base is accepted only when there is nothing to copy.
  if (total > 0 && base == nullptr) return std::unexpected(core::decode_error("locked buffer is null"));
  std::vector<core::Plane> planes(2);
  // Both planes are copied out of `base`, so the result does not refer to the caller's buffer.
  planes[0].data.assign(base, base + luma_bytes);
  planes[0].stride = pitch;
  planes[0].rows = rows;
  planes[1].data.assign(base + luma_bytes, base + total);
  planes[1].stride = pitch;
  planes[1].rows = chroma_rows;
  return planes;
}

VideoDecoder::~VideoDecoder() = default;

std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(const std::string& path,
                                                                                   OutputMode mode) {
  // The two-argument form never keeps a reader for a file without pictures.
  return open_video_decoder(path, mode, nullptr);
}

std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(
    const std::string& path, OutputMode mode, std::unique_ptr<SourceReader>* without_pictures) {
  // With no shared device, the hardware attempt is skipped and the software path is tried
  // directly.
  const DecodeDevice* device = init_shared_decode_device();
  std::optional<OpenedReader> opened;
  if (device != nullptr) {
    auto hardware = create_video_reader(path, device, without_pictures);
    // Software decoding would find no picture stream either.
    if (!hardware && without_pictures != nullptr && *without_pictures) return std::unexpected(hardware.error());
    if (hardware) {
      opened = std::move(*hardware);
    } else {
      // Any other hardware failure is logged at debug level and retried in software. Clearing
      // `device` records that the decoder runs without the device.
      const std::string error = core::format_decode_error(hardware.error());
      events::emit(kTarget, events::Level::Debug, "hardware decode path failed; retrying in software",
                   {{"error", std::string_view(error)}});
      device = nullptr;
    }
  }
  if (!opened) {
    auto software = create_video_reader(path, nullptr, without_pictures);
    if (!software) return std::unexpected(software.error());
    opened = std::move(*software);
  }
  // Described with the path, so the container or MP4 duration is read once, here.
  auto described = read_video_info(*opened->reader, path);
  if (!described) return std::unexpected(described.error());
  auto decoder = std::unique_ptr<VideoDecoder>(new VideoDecoder());
  decoder->info_ = described->info;
  decoder->visible_ = described->visible;
  decoder->reader_ = std::move(opened->reader);
  // Only the zero-copy road uses the device texture again.
  if (mode == OutputMode::Gpu) decoder->device_texture_ = std::move(opened->texture);
  // Null on the software path, which makes zero_copy_surface refuse.
  decoder->device_ = device;
  decoder->mode_ = mode;
  events::emit(kTarget, events::Level::Info, "opened video decoder",
               {{"path", std::string_view(path)},
                {"hardware", device != nullptr},
                {"mode", output_mode_name(mode)},
                {"width", std::uint64_t{decoder->info_.coded_width}},
                {"height", std::uint64_t{decoder->info_.coded_height}}});
  return decoder;
}

std::expected<std::optional<models::RationalTime>, core::DecodeError> probe_audio_stream(SourceReader& reader,
                                                                                        const std::string& path) {
  // Sound that no decoder opens is not sound; without pictures, the file holds nothing to place.
  const auto sound = reader.sound();
  // The file holds audio streams and none of their decoders opens.
  if (!sound) return std::unexpected(core::unsupported_error(path + ": " + sound.error()));
  // No audio stream at all: no duration and no error.
  if (!*sound) return std::nullopt;
  // Reads the stream, so this runs before any stream is selected on this reader.
  const auto d = reader.audio_duration_100ns();
  if (!d) return std::unexpected(d.error());
  // A stated positive audio length wins. Otherwise the container's duration or the MP4 boxes are
  // used.
  if (*d && **d > 0) return models::RationalTime{**d, kHundredNanoseconds};
  return read_media_duration(reader, path);
}

std::optional<models::RationalTime> probe_audio_stream(const std::string& path) {
  // Open failures and probe errors alike become "no audio duration" here.
  auto reader = open_source_reader(path);
  if (!reader) return std::nullopt;
  return probe_audio_stream(**reader, path).value_or(std::nullopt);
}

bool VideoDecoder::has_audio_stream() const { return reader_->has_audio_stream(); }

std::optional<models::RationalTime> VideoDecoder::held_duration() {
  bool moved = false;
  const auto held = reader_->held_duration_100ns(moved);
  // Back to the first picture, as after opening; a failed seek leaves the next frame request
  // to seek again.
  if (moved && !seek(models::RationalTime{0, kHundredNanoseconds})) last_position_.reset();
  // An absent or non-positive held length falls back to the duration read at open.
  if (held && *held > 0) return models::RationalTime{*held, kHundredNanoseconds};
  return info_.duration;
}

SeekResult VideoDecoder::seek(models::RationalTime time) {
  // A seek that fails part way may have let the kept pictures go.
  previous_time_.reset();
  latest_time_.reset();
  shown_.reset();
  const std::int64_t position = seek_position_100ns(time);
  // Seeks cost a decode from the key frame before: the event lets them be counted.
  events::emit(kTarget, events::Level::Trace, "video seek", {{"position_100ns", position}});
  // On failure, end_of_stream_ and last_position_ keep their old values.
  if (auto moved = reader_->set_current_position(position); !moved)
    return std::unexpected(core::seek_error(av::error_text(moved.error())));
  end_of_stream_ = false;
  last_position_.reset();
  return {};
}

std::expected<core::GpuSurface, core::DecodeError> VideoDecoder::zero_copy_surface(RecentPicture which,
                                                                                   std::optional<int>& conversion_error) {
  // Only a decoder opened with the device can fill pool textures.
  if (device_ == nullptr) return std::unexpected(core::unsupported_error("decoder is on the software path"));
  const MediaType& type = reader_->kept_type(which);
  const std::uint32_t width = type.coded_width;
  const std::uint32_t height = type.coded_height;
  // The pool is rebuilt whenever the kept picture's coded size differs from its textures, for
  // example after a media type change.
  if (!pool_ || pool_->width() != width || pool_->height() != height) {
    auto pool = create_frame_pool(*device_, width, height);
    if (!pool) return std::unexpected(pool.error());
    pool_ = std::move(*pool);
  }
  // The decoder's picture is converted once, straight into the shared texture, as a hardware
  // decoder's output would be copied there.
  auto lease = acquire_frame_slot(pool_, [&](Nv12Texture& texture) -> std::expected<void, core::DecodeError> {
    // A size mismatch fails without setting conversion_error, so deliver falls back to CPU planes
    // instead of failing the read.
    if (texture.width() != width || texture.height() != height)
      return std::unexpected(core::decode_error("decoded picture does not match its device texture"));
    auto written = reader_->write_sample(which, texture.plane(0, 0), texture.plane(0, 1), texture.stride());
    if (!written) {
      // Only a failed conversion sets conversion_error. deliver then fails the frame instead of
      // falling back.
      conversion_error = written.error();
      return std::unexpected(decode_failure(written.error()));
    }
    return {};
  });
  if (!lease) return std::unexpected(lease.error());
  return into_gpu_surface(std::move(*lease));
}

std::expected<std::vector<core::Plane>, core::DecodeError> VideoDecoder::rgba_planes(RecentPicture which,
                                                                                     std::uint32_t width,
                                                                                     std::uint32_t height) {
  std::vector<core::Plane> planes(1);
  core::Plane& plane = planes[0];
  // Rows are packed with no padding: 4 bytes per pixel, so 1920 wide gives a 7680-byte stride.
  plane.stride = std::uint64_t{4} * width;
  plane.rows = height;
  plane.data.resize(plane.stride * height);
  auto written = reader_->write_rgba(which, plane.data, plane.stride);
  if (!written) return std::unexpected(decode_failure(written.error()));
  return planes;
}

std::expected<bool, core::DecodeError> VideoDecoder::read_picture() {
  // Once the end is reached, nothing more is read until seek clears the flag.
  if (end_of_stream_) return false;
  for (int reads = 0; reads < kReadBudget; ++reads) {
    auto outcome = reader_->read_sample();
    if (!outcome) return std::unexpected(decode_failure(outcome.error()));
    // The flag is set as well, so later requests report the end instead of retrying the broken
    // stream.
    if (outcome->stream_error) {
      end_of_stream_ = true;
      return std::unexpected(core::decode_error("source reader reported an unrecoverable stream error"));
    }
    if (outcome->media_type_changed) {
      // Re-described without a path, so the duration learnt at open is kept.
      auto described = read_video_info(*reader_, std::nullopt);
      if (!described) return std::unexpected(described.error());
      if (!described->info.duration) described->info.duration = info_.duration;
      info_ = described->info;
      visible_ = described->visible;
    }
    // A sample may arrive with the end marker. It is still returned, and the next call returns
    // false.
    if (outcome->end_of_stream) end_of_stream_ = true;
    if (outcome->sample) {
      // The latest time moves into the previous slot, mirroring the reader's own kept pair.
      previous_time_ = latest_time_;
      latest_time_ = outcome->sample->time;
      // The picture shown last moves with its place, and is let go from the previous one.
      shown_ = shown_ == RecentPicture::Latest ? std::optional(RecentPicture::Previous) : std::nullopt;
      ++pictures_decoded_;
      return true;
    }
    // An end with no sample reports that nothing was read.
    if (end_of_stream_) return false;
  }
  return std::unexpected(core::decode_error("source reader produced no frame within the read budget"));
}

core::FrameResult VideoDecoder::deliver(RecentPicture which) {
  // Without a time, nothing is kept in that slot, for example just after a seek.
  const std::optional<std::int64_t>& time = which == RecentPicture::Latest ? latest_time_ : previous_time_;
  if (!time) return std::unexpected(core::decode_error("no decoded picture to deliver"));
  // Described from the kept picture's own type, not the current one. Sizes then stay right for a
  // previous picture read before a type change.
  auto described = describe_type(reader_->kept_type(which));
  if (!described) return std::unexpected(described.error());
  const VideoInfo& picture = described->info;

  core::Frame frame;
  bool delivered = false;
  // RGB and palette pictures keep every pixel's colour: they travel as RGBA planes, which the
  // NV12 pool textures cannot hold.
  const bool rgba = reader_->kept_type(which).rgba;
  if (rgba) {
    auto planes = rgba_planes(which, picture.coded_width, picture.coded_height);
    if (!planes) return std::unexpected(planes.error());
    frame.storage = std::move(*planes);
    delivered = true;
  }
  // zero_copy_failed_ never resets. After one non-conversion failure, this decoder delivers CPU
  // planes for the rest of its life.
  if (!delivered && mode_ == OutputMode::Gpu && !zero_copy_failed_) {
    std::optional<int> conversion_error;
    auto surface = zero_copy_surface(which, conversion_error);
    // A picture that cannot be converted fails the read, as on the CPU path.
    if (conversion_error) return std::unexpected(decode_failure(*conversion_error));
    if (surface) {
      frame.storage = std::move(*surface);
      delivered = true;
    } else {
      zero_copy_failed_ = true;
      const std::string error = core::format_decode_error(surface.error());
      events::emit(kTarget, events::Level::Info, "zero-copy GPU output unavailable; delivering CPU planes",
                   {{"error", std::string_view(error)}});
    }
  }
  if (!delivered) {
    // NV12 layout: a full-height luma plane, then interleaved chroma rows at half height.
    // 1920x1080 gives 2,073,600 luma bytes and 3,110,400 in total.
    const std::uint64_t pitch = picture.coded_width;
    const std::uint64_t luma = pitch * picture.coded_height;
    const std::uint64_t size = luma + pitch * (picture.coded_height / 2);
    // The conversion buffer is reused between frames and reallocated only when the size changes.
    if (converted_.size() != size) converted_.assign(size, 0);
    auto written = reader_->write_sample(which, std::span(converted_).first(luma), std::span(converted_).subspan(luma),
                                         pitch);
    if (!written) return std::unexpected(decode_failure(written.error()));
    auto planes = copy_biplanar_planes(converted_.data(), pitch, picture.coded_height, converted_.size());
    if (!planes) return std::unexpected(planes.error());
    frame.storage = std::move(*planes);
  }
  // Stamped in the stream's time base, which describe_type sets to 100 ns ticks.
  frame.timestamp = models::RationalTime{*time, info_.time_base};
  frame.coded_width = picture.coded_width;
  frame.coded_height = picture.coded_height;
  frame.visible = described->visible;
  frame.color = picture.color;
  frame.orientation = picture.orientation;
  frame.format = rgba ? core::PixelFormat::Rgba8 : picture.ten_bit ? core::PixelFormat::P010 : core::PixelFormat::Nv12;
  // Recording the delivered slot lets next_frame read a new picture before delivering again.
  last_position_ = frame.timestamp;
  shown_ = which;
  return std::optional<core::Frame>(std::move(frame));
}

core::FrameResult VideoDecoder::next_frame() {
  // A picture read ahead and not yet delivered comes first.
  if (!latest_time_ || shown_ == RecentPicture::Latest) {
    auto read = read_picture();
    if (!read) return std::unexpected(read.error());
    // The end of the stream yields an empty frame, not an error.
    if (!*read) return std::optional<core::Frame>{};
  }
  return deliver(RecentPicture::Latest);
}

std::optional<HeldFrames> VideoDecoder::held_frames() const noexcept {
  if (!latest_time_) return std::nullopt;
  const models::RationalTime latest{*latest_time_, info_.time_base};
  // With a single picture read, both held ends are that picture.
  return HeldFrames{previous_time_ ? models::RationalTime{*previous_time_, info_.time_base} : latest, latest};
}

bool VideoDecoder::goes_forward_to(models::RationalTime target) const noexcept {
  const double fps = seek_fps(info_.frame_rate);
  // The window to read forward instead of seeking comes from the learned seek and per-frame costs.
  const std::int64_t window = seek_window_us(fps, seek_cost_ms_, frame_cost_ms_);
  return choose_forward(held_frames(), target, info_.frame_rate, window);
}

bool VideoDecoder::latest_is_due(models::RationalTime target) const noexcept {
  return latest_time_ && shown_by({*latest_time_, info_.time_base}, target, info_.frame_rate);
}

// A picture is the one shown only once the picture after it is known to lie beyond the
// deadline, or the stream to end: that next picture stays read, for the next request.
std::expected<std::uint64_t, core::DecodeError> VideoDecoder::read_past(models::RationalTime target) {
  std::uint64_t decoded = 0;
  // Reads until the latest picture is no longer due at the target, or until the stream ends.
  while (!latest_time_ || latest_is_due(target)) {
    auto read = read_picture();
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    ++decoded;
  }
  return decoded;
}

void VideoDecoder::learn_costs(bool forward, std::uint64_t decoded, double ms) noexcept {
  // A seeking request feeds the whole elapsed time into the seek cost.
  if (!forward) {
    seek_cost_ms_ = updated_cost_ms(seek_cost_ms_, ms);
  } else if (decoded > 0) {
    // A forward request feeds the average per picture. 40 ms over 8 pictures gives 5 ms, and a
    // request that decoded nothing teaches nothing.
    frame_cost_ms_ = updated_cost_ms(frame_cost_ms_, ms / static_cast<double>(decoded));
  }
}

core::FrameResult VideoDecoder::decode_frame_at(models::RationalTime target) {
  const auto start = std::chrono::steady_clock::now();
  // The choice is made from the pictures held before this request reads anything.
  const bool forward = goes_forward_to(target);
  if (!forward) {
    // The picture shown lies at or before the deadline, so at or after its key frame.
    const models::RationalTime deadline{picture_deadline_100ns(target, info_.frame_rate), kHundredNanoseconds};
    if (auto moved = seek(deadline); !moved) return std::unexpected(moved.error());
  }
  auto decoded = read_past(target);
  if (!decoded) return std::unexpected(decoded.error());
  // Nothing could be read at all, even after a seek: an empty frame.
  if (!latest_time_) return std::optional<core::Frame>{};
  // Beyond the deadline the latest picture is shown only when nothing was read before it: the
  // target lies before the stream's first picture.
  auto frame = deliver(latest_is_due(target) || !previous_time_ ? RecentPicture::Latest : RecentPicture::Previous);
  // Failed or empty deliveries return before any cost is learnt.
  if (!frame || !*frame) return frame;
  // The timed span includes the seek, the reads and the conversion of the delivered picture.
  learn_costs(forward, *decoded, elapsed_ms(start));
  return frame;
}

// Exact access: the picture due at `time`, found by reading forward or seeking.
core::FrameResult VideoDecoder::frame_at(models::RationalTime time) { return decode_frame_at(time); }

core::FrameResult VideoDecoder::frame_near(models::RationalTime time) {
  // Within reading distance this is the exact frame.
  if (goes_forward_to(time)) return decode_frame_at(time);
  // Otherwise it seeks to `time` itself and returns the first picture read from there. That is
  // usually the key frame at or before `time`, not the picture due at it.
  if (auto moved = seek(time); !moved) return std::unexpected(moved.error());
  return next_frame();
}

}  // namespace pelorin::decoder
