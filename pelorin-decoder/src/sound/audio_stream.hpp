#pragma once
// What the audio decoder reads from: decoded chunks of one audio stream as interleaved f32
// frames at a fixed rate, each chunk placed by the source frame index of its first frame.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/decoder/audio_decoder.hpp"

namespace pelorin::decoder {

struct AudioChunk {
  std::int64_t first_frame = 0;    // at rate(), may be negative; only looked at when nothing is queued
  std::span<const float> samples;  // interleaved, channels() a frame; valid until the next call
};

struct AudioRead {
  bool end_of_stream = false;  // nothing comes after this read (it may still carry a chunk)
  std::optional<AudioChunk> chunk;
};

class AudioStreamReader {
 public:
  virtual ~AudioStreamReader() = default;
  virtual std::uint32_t rate() const = 0;
  virtual std::size_t channels() const = 0;
  // One read step; a step that yields no chunk is not an error.
  virtual std::expected<AudioRead, core::DecodeError> read() = 0;
  // Repositions at or before `position_100ns`; nothing is decoded.
  virtual std::expected<void, core::DecodeError> seek(std::int64_t position_100ns) = 0;
};

// Reads that yield no chunk before a read fails.
inline constexpr int kAudioReadBudget = 1024;

std::unique_ptr<AudioDecoder> make_audio_decoder(std::unique_ptr<AudioStreamReader> reader, std::uint32_t out_rate,
                                                 std::size_t out_channels, std::optional<std::int64_t> total);

// Output sample j of a frame of `in` (S samples) mapped to `out` (O samples).
void map_audio_channels(std::span<const float> in, std::span<float> out) noexcept;

// Drops the media libraries' own log lines, which would otherwise go to stderr: their failures
// reach callers as results. Process-wide, installed once.
void silence_library_log();

// While one lives, the last line the libraries log on its thread is kept rather than dropped:
// their own account of why a call failed, where a result code says little.
class LibraryLogCapture {
 public:
  LibraryLogCapture();
  ~LibraryLogCapture();
  LibraryLogCapture(const LibraryLogCapture&) = delete;
  LibraryLogCapture& operator=(const LibraryLogCapture&) = delete;
  // The last line, without its trailing white space; empty when none came.
  const std::string& last() const noexcept { return last_; }

 private:
  friend struct LibraryLogSink;
  LibraryLogCapture* outer_ = nullptr;
  std::string last_;
};

// The sound a file is heard through (open_sound_stream), decoded, mapped to `channels` and
// resampled to `rate`.
// `total` receives the media's duration in 100 ns ticks when the file states one.
std::expected<std::unique_ptr<AudioStreamReader>, core::DecodeError> open_audio_stream_reader(
    const std::string& path, std::uint32_t rate, std::size_t channels, std::optional<std::int64_t>& duration_100ns);

}  // namespace pelorin::decoder
