#pragma once
// The audio track of an export: 48000 Hz, two interleaved f32 channels, one block per video
// frame, mixed from the media clips that are heard.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/decoder/audio_decoder.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::render {

inline constexpr std::uint32_t kMixSampleRate = 48000;
inline constexpr std::uint16_t kMixChannels = 2;

// An audio decoder delivering interleaved stereo f32 at 48000 Hz.
using MixSource = decoder::AudioSource;

using MixSourceOpener = std::function<std::expected<std::unique_ptr<MixSource>, core::DecodeError>(const std::string& path)>;

// One heard clip; positions in samples at 48000 Hz.
struct AudioSegment {
  std::string path;
  models::ScalarParam volume;  // keyframe times in clip-local samples
  std::int64_t start = 0;      // timeline sample of the clip's first sample
  std::int64_t end = 0;        // one past its last
  std::int64_t source_start = 0;
  std::int64_t fade_in = 0;
  std::int64_t fade_out = 0;
  std::unique_ptr<MixSource> source;  // opened on the first block that needs it
  bool exhausted = false;             // the source ended before the clip did
};

struct AudioMixdown {
  std::vector<AudioSegment> segments;  // tracks in order, clips of a track by start
  std::vector<float> scratch;
  MixSourceOpener open;  // opens a path at 48000 Hz stereo
};

// Ticks at `rate` to samples at 48000 Hz: exact, truncated toward zero, saturated to the
// 64-bit range; 0 when either part of the rate is 0 or negative.
std::int64_t ticks_to_samples(std::int64_t ticks, models::Rational rate) noexcept;

// The heard clips of the project, or none when nothing is heard (the export then has no
// audio stream). `open` defaults to the media decoder.
std::optional<AudioMixdown> collect_audio_segments(const models::Project& project, MixSourceOpener open = {});

// Mixes timeline samples [first, first + buffer.size() / 2) into `buffer` (interleaved
// stereo), clamped to [-1, 1].
std::expected<void, core::DecodeError> mix_audio_block(AudioMixdown& mixdown, std::int64_t first,
                                                       std::span<float> buffer);

// The media decoder behind the mixdown, at 48000 Hz stereo.
std::expected<std::unique_ptr<MixSource>, core::DecodeError> open_mix_source(const std::string& path);

}  // namespace pelorin::render
