#pragma once
// The video decoder: the first video stream of a local media file as a sequence of NV12
// frames stamped in 100 ns ticks (rate 10000000/1); pictures coded as RGB samples or palette
// indices come as Rgba8 CPU frames (one plane, opaque) in either mode, so that no pixel shares
// its colour with a neighbour.
//
// Delivery: in OutputMode::Gpu a decoder that opened on the process-wide decode device hands
// out zero-copy GPU surfaces leased from its frame pool (pelorin/decoder/frame_pool.hpp); the
// first failure of that road (no device, pool exhausted, ...) switches the decoder to CPU
// planes for good. OutputMode::Cpu always delivers CPU planes (luma plane, then interleaved
// chroma, one stride).
//
// Typical use (one thread at a time per decoder):
//   auto decoder = open_video_decoder(path, OutputMode::Gpu);
//   auto frame = (*decoder)->frame_at(source_time);  // frame, none at end of stream, or error

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

// Text form is the variant name ("Gpu", "Cpu").
enum class OutputMode : std::uint8_t { Gpu = 0, Cpu = 1 };

std::string_view output_mode_name(OutputMode mode) noexcept;

// The rate of decoded frame timestamps: 100 ns ticks.
inline constexpr models::Rational kHundredNanoseconds{10000000, 1};

struct VideoInfo {
  std::optional<models::RationalTime> duration;  // at 10000000/1; none when unknown
  std::uint32_t coded_width = 0;                 // decoded picture buffer size
  std::uint32_t coded_height = 0;
  std::uint32_t visible_width = 0;               // size of the visible rectangle
  std::uint32_t visible_height = 0;
  std::uint32_t display_width = 0;               // visible width as shown: see display_width()
  models::Rational frame_rate{30, 1};            // neither part 0; 30/1 when the stream states none
  models::Rational time_base = kHundredNanoseconds;
  core::ColorSpace color;
  core::Orientation orientation = core::Orientation::Deg0;
  bool ten_bit = false;                          // frames are P010 rather than NV12

  friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

using SeekResult = std::expected<void, core::DecodeError>;

// How the renderer uses any video decoder.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual const VideoInfo& info() const = 0;
  // Moves the read position to the key frame at or before `time`; decodes nothing.
  virtual SeekResult seek(models::RationalTime time) = 0;
  // The next frame in presentation order; none at the end of the stream (until a seek).
  virtual core::FrameResult next_frame() = 0;
  // The frame shown at `time` (a time in any positive rate): the last one stamped at or before
  // `time` plus half a frame of the stream's rate, or the first frame when none is; decoding
  // forward or seeking, whichever the decoder has measured to be cheaper.
  virtual core::FrameResult frame_at(models::RationalTime time) = 0;
  // As frame_at, but when it has to seek it returns the first frame the seek gives.
  virtual core::FrameResult frame_near(models::RationalTime time) = 0;
};

class SourceReader;
enum class RecentPicture : std::uint8_t;
struct HeldFrames;
class GpuFramePool;
class DecodeDevice;
class Nv12Texture;
namespace test_hooks {
struct VideoDecoderAccess;
}

// The decoder over the library reader. Made only by open_video_decoder.
class VideoDecoder final : public VideoSource {
 public:
  ~VideoDecoder() override;
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  const VideoInfo& info() const override { return info_; }
  SeekResult seek(models::RationalTime time) override;
  core::FrameResult next_frame() override;
  core::FrameResult frame_at(models::RationalTime time) override;
  core::FrameResult frame_near(models::RationalTime time) override;

  // The shown part of the coded picture, as stamped on every frame.
  const core::VisibleRect& visible() const noexcept { return visible_; }
  OutputMode mode() const noexcept { return mode_; }
  // The file also holds sound that can be heard: an audio stream whose decoder opens.
  bool has_audio_stream() const;
  // The length of the media as its sound and picture streams hold it, at 10000000/1: the
  // stated duration of `info()` when the streams bear it out, else where they end by their
  // sample tables or their last packets; none when unknown. May read the file's last packets,
  // then starts again from the first picture.
  std::optional<models::RationalTime> held_duration();
  // Opened on the decode device (the hardware road).
  bool hardware() const noexcept { return device_ != nullptr; }
  // Set by the first zero-copy failure; never cleared.
  bool zero_copy_failed() const noexcept { return zero_copy_failed_; }
  bool end_of_stream() const noexcept { return end_of_stream_; }
  // Timestamp of the last frame delivered since the last seek.
  const std::optional<models::RationalTime>& last_position() const noexcept { return last_position_; }
  // Running estimates of the cost of one seek and of one forward frame, in milliseconds.
  double seek_cost_ms() const noexcept { return seek_cost_ms_; }
  double frame_cost_ms() const noexcept { return frame_cost_ms_; }
  // The pool of the zero-copy road, once its first frame was made.
  const std::shared_ptr<GpuFramePool>& pool() const noexcept { return pool_; }

 private:
  friend struct test_hooks::VideoDecoderAccess;
  friend std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(
      const std::string& path, OutputMode mode);
  friend std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(
      const std::string& path, OutputMode mode, std::unique_ptr<SourceReader>* without_pictures);
  VideoDecoder() = default;
  core::FrameResult decode_frame_at(models::RationalTime target);
  // Whether reaching `target` from the pictures held is cheaper forward than by a seek.
  bool goes_forward_to(models::RationalTime target) const noexcept;
  // The latest picture read is due by `target`: shown at that time unless a later one is.
  bool latest_is_due(models::RationalTime target) const noexcept;
  // Reads until the latest picture is past `target`'s deadline or the stream ends; the number
  // of pictures read.
  std::expected<std::uint64_t, core::DecodeError> read_past(models::RationalTime target);
  // Updates the cost estimate of the way just taken, which took `ms` for `decoded` pictures.
  void learn_costs(bool forward, std::uint64_t decoded, double ms) noexcept;
  // Reads the next picture into the reader; false at the end of the stream.
  std::expected<bool, core::DecodeError> read_picture();
  // A frame of a picture the reader keeps, which becomes the one shown.
  core::FrameResult deliver(RecentPicture which);
  // The times of the pictures the reader keeps.
  std::optional<HeldFrames> held_frames() const noexcept;
  // The one RGBA plane of a kept RGB or palette picture of the coded size given.
  std::expected<std::vector<core::Plane>, core::DecodeError> rgba_planes(RecentPicture which, std::uint32_t width,
                                                                         std::uint32_t height);
  // Converts a kept picture straight into a pool texture; a conversion that fails leaves its
  // library code in `conversion_error`.
  std::expected<core::GpuSurface, core::DecodeError> zero_copy_surface(RecentPicture which,
                                                                       std::optional<int>& conversion_error);

  VideoInfo info_;
  std::optional<models::RationalTime> last_position_;
  std::unique_ptr<SourceReader> reader_;
  // Times of the two pictures the reader keeps (the one read last, the one before it), and
  // which of them, if either, was delivered last. A picture read past the one delivered waits
  // there for the next request, so that playing forward decodes each picture once.
  std::optional<std::int64_t> latest_time_;
  std::optional<std::int64_t> previous_time_;
  std::optional<RecentPicture> shown_;
  std::uint64_t pictures_decoded_ = 0;
  std::vector<std::uint8_t> converted_;  // a CPU frame's picture before its planes are cut
  core::VisibleRect visible_;
  const DecodeDevice* device_ = nullptr;
  std::shared_ptr<Nv12Texture> device_texture_;  // the device's decode texture, made at open
  std::shared_ptr<GpuFramePool> pool_;
  double seek_cost_ms_ = 300.0;
  double frame_cost_ms_ = 10.0;
  OutputMode mode_ = OutputMode::Cpu;
  bool zero_copy_failed_ = false;
  bool end_of_stream_ = false;
};

// Opens the first video stream of the local file `path` (UTF-8; never read as a URL). On the
// decode device when there is one, else (or when that fails) in software.
std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(const std::string& path,
                                                                                   OutputMode mode);

// The duration of the sound the file is heard through (its first audio stream whose decoder
// opens) at 10000000/1, or none when the file cannot be opened, has no such sound or states no
// duration.
std::optional<models::RationalTime> probe_audio_stream(const std::string& path);

// The largest coded picture the decoder accepts, per side and in total.
inline constexpr std::uint32_t kMaxCodedDimension = 16384;
inline constexpr std::uint64_t kMaxCodedPixels = std::uint64_t{8192} * 8192;

// Copies a biplanar picture (luma rows, then (rows + 1) / 2 rows of interleaved chroma, one
// pitch) out of `base` into two planes. `length`, when given, is how many bytes `base` holds.
std::expected<std::vector<core::Plane>, core::DecodeError> copy_biplanar_planes(
    const std::uint8_t* base, std::uint64_t pitch, std::uint32_t rows, std::optional<std::uint64_t> length);

// A stated display area {x, y, width, height} (negative parts allowed) clipped into the coded
// picture; the whole picture when there is none, or it is negative or empty after clipping.
struct DisplayAperture {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const DisplayAperture&, const DisplayAperture&) = default;
};
core::VisibleRect visible_rect_from_aperture(std::uint32_t coded_width, std::uint32_t coded_height,
                                             std::optional<DisplayAperture> aperture) noexcept;

// The width at which a visible picture of samples `sample_aspect` (width : height of one
// sample) is shown, as players show it: the height times the display aspect ratio (reduced
// with terms up to 2^20, as the library's tools report it), rounded to the nearest pixel.
// Square, unknown or unusable ratios (a part 0 or negative), and ratios that would show the
// picture less than 1 pixel wide or larger than a coded picture may be (kMaxCodedDimension
// wide, kMaxCodedPixels in all), give `visible_width`.
std::uint32_t display_width(std::uint32_t visible_width, std::uint32_t visible_height,
                            std::optional<models::Rational> sample_aspect) noexcept;

// A stated frame rate with a 0 part made 1; 30/1 when none is stated (or a part is negative).
models::Rational frame_rate_from_stream(std::optional<models::Rational> stated) noexcept;

// time.value x max(den, 1) x 10000000 / max(num, 1), rounded down (a seek lands at or before
// the time), saturated to 64 bits.
std::int64_t seek_position_100ns(models::RationalTime time) noexcept;

}  // namespace pelorin::decoder
