#pragma once
// The audio decoder: a local media file's first audio stream whose decoder opens, as interleaved
// 32-bit float frames at the sample rate and channel count the caller asks for, whatever the
// file's own.
//
// Channel mapping from S source channels to O output channels: S = O as is; S = 1 copied into
// every channel; O = 1 the average of all source channels; otherwise output channel j takes
// source channel min(j, S - 1) (so 5.1 read as stereo keeps its front left and right).
//
// Typical use by the export mixdown (one thread at a time per source):
//   auto source = open_audio_source(path, 48000, 2);
//   (*source)->seek(first_frame);          // a seek to the current position costs nothing,
//   auto reached = (*source)->position();  // one up to a second ahead is decoded through
//   auto frames = (*source)->read(block);  // fewer frames than asked only at the end

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pelorin/core/decode_error.hpp"

namespace pelorin::decoder {

// Output frame indexes count frames at the caller's rate from the start of the media (frame
// n starts at n / rate seconds). The sound of an audio-only file starts at its first sample as
// the decoder delivers it, once the encoder's priming announced by the container or codec is
// dropped, so frame k is sample k of the decoded sound; in a file with pictures it keeps the
// clock of the pictures.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills whole interleaved frames from the start of `out` (a remainder of samples shorter than
  // a frame is left untouched) and returns how many frames it wrote. A failure leaves the
  // position as it was.
  virtual std::expected<std::size_t, core::DecodeError> read(std::span<float> out) = 0;
  // Moves to an output frame index; negative indexes mean 0.
  virtual std::expected<void, core::DecodeError> seek(std::int64_t frame) = 0;
  // The index of the next frame that read delivers; none before anything is known.
  virtual std::optional<std::int64_t> position() const = 0;
};

class AudioStreamReader;

class AudioDecoder final : public AudioSource {
 public:
  ~AudioDecoder() override;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  std::expected<std::size_t, core::DecodeError> read(std::span<float> out) override;
  std::expected<void, core::DecodeError> seek(std::int64_t frame) override;
  std::optional<std::int64_t> position() const override { return position_; }

  std::uint32_t out_rate() const noexcept { return out_rate_; }
  std::size_t out_channels() const noexcept { return out_channels_; }
  // The length of the media in output frames, when the file states its duration.
  std::optional<std::int64_t> total() const noexcept { return total_; }

 private:
  friend std::unique_ptr<AudioDecoder> make_audio_decoder(std::unique_ptr<AudioStreamReader> reader,
                                                          std::uint32_t out_rate, std::size_t out_channels,
                                                          std::optional<std::int64_t> total);
  AudioDecoder() = default;

  std::size_t unconsumed() const noexcept;
  std::expected<bool, core::DecodeError> decode_chunk();
  std::expected<void, core::DecodeError> anchor(bool exact, std::int64_t target);
  std::expected<std::size_t, core::DecodeError> read_equal_rates(std::span<float> out, std::size_t frames,
                                                                 std::int64_t& pos);
  std::expected<std::size_t, core::DecodeError> read_resampling(std::span<float> out, std::size_t frames,
                                                                std::int64_t& pos);

  std::unique_ptr<AudioStreamReader> reader_;
  std::uint32_t out_rate_ = 0;
  std::size_t out_channels_ = 0;
  std::uint32_t src_rate_ = 0;
  std::size_t src_channels_ = 0;
  std::vector<float> queue_;       // frames at src_rate_, already mapped to out_channels_
  std::size_t consumed_ = 0;       // frames at the front of queue_ used and not yet removed
  std::int64_t anchor_frame_ = 0;  // source frame index of the first unconsumed frame
  std::optional<std::int64_t> position_;
  std::optional<std::int64_t> total_;
  std::vector<float> previous_;    // the last frame consumed while resampling
  std::optional<std::int64_t> previous_index_;
  bool at_end_ = false;
};

// Opens the first audio stream whose decoder opens in the local file `path` (never read as a
// URL).
std::expected<std::unique_ptr<AudioDecoder>, core::DecodeError> open_audio_decoder(const std::string& path,
                                                                                   std::uint32_t sample_rate,
                                                                                   std::uint16_t channels);

// The decoder above, owned through its interface.
std::expected<std::unique_ptr<AudioSource>, core::DecodeError> open_audio_source(const std::string& path,
                                                                                 std::uint32_t sample_rate,
                                                                                 std::uint16_t channels);

}  // namespace pelorin::decoder
