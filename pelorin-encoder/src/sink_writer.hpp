#pragma once
// The encoder's sink writer: one output file with an H.264 stream and an optional AAC
// stream, fed NV12 pictures and 16-bit PCM blocks stamped in 100 ns units. Built over
// libavformat and libavcodec (libx264 for H.264, FFmpeg's own AAC encoder).
//
// Order of use: create, add the video stream, optionally the audio stream, begin_writing,
// write_sample (or video_picture and send_video) any number of times, finalize once. The file is complete only after
// finalize succeeded; destroying the writer earlier leaves whatever was written.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "yuv_kernels.hpp"

namespace pelorin::encoder {

// A failed library call or a refused use of the writer, as text: "{message} (0xXXXXXXXX)"
// for library failures, "{call}: {reason}" for uses the writer refuses.
struct SinkError {
  std::string text;
};

// A failed system call (an errno value) in the same form as a library failure.
SinkError system_failure(int code);

template <class T>
using SinkResult = std::expected<T, SinkError>;

struct VideoStreamConfig {
  std::uint32_t width = 0;  // even, at least 2
  std::uint32_t height = 0;
  std::int32_t frame_rate_num = 0;  // both at least 1
  std::int32_t frame_rate_den = 1;
  std::int64_t bit_rate = 0;                          // bits per second
  std::optional<std::uint32_t> max_keyframe_spacing;  // frames; at least 1 when present
  bool bt709 = true;                                  // else BT.601 (SMPTE 170M) matrix and primaries
};

struct AudioStreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// The container muxer for an output path, chosen by its extension (ASCII case ignored):
// .mp4 and .m4v give "mp4", .mov gives "mov"; any other gives none.
std::optional<std::string_view> container_for_path(std::string_view path);

class SinkWriter {
 public:
  // Creates (or truncates) the file; `path` is always a local file name, never a URL.
  static SinkResult<std::unique_ptr<SinkWriter>> create(const std::string& path);

  ~SinkWriter();
  SinkWriter(const SinkWriter&) = delete;
  SinkWriter& operator=(const SinkWriter&) = delete;

  // The stream index of the new stream. Only before begin_writing; one video stream and at
  // most one audio stream.
  SinkResult<std::uint32_t> add_video_stream(const VideoStreamConfig& config);
  SinkResult<std::uint32_t> add_audio_stream(const AudioStreamConfig& config);

  SinkResult<void> begin_writing();

  // Video: exactly one NV12 picture (the Y plane, then interleaved U/V pairs), times
  // increasing. Audio: interleaved little-endian 16-bit PCM, whole sample frames; blocks are
  // expected back to back: a gap is filled with silence, an overlap dropped. Times and
  // durations are in 100 ns units.
  SinkResult<void> write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                    std::int64_t time, std::int64_t duration);

  // Video without the copy of write_sample: the planes of the picture the next send_video
  // takes, in a buffer no encoder still holds, whose every luma and chroma byte the caller
  // writes. Only for the video stream.
  SinkResult<detail::Nv12Planes> video_picture(std::uint32_t stream);
  SinkResult<void> send_video(std::uint32_t stream, std::int64_t time);

  // Video without any copy of ours: a whole NV12 picture of the stream's size, checked to lie
  // inside its spans, in memory that `owner` keeps alive and nobody writes while it lives.
  // The encoder holds `owner` for as long as it reads the rows.
  SinkResult<void> send_video_held(std::uint32_t stream, std::span<const std::uint8_t> luma,
                                   std::span<const std::uint8_t> chroma, std::size_t stride,
                                   std::shared_ptr<const void> owner, std::int64_t time);

  // Flushes the encoders, writes the container's index and closes the file. Once only.
  SinkResult<void> finalize();

 private:
  struct Impl;
  explicit SinkWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelorin::encoder
