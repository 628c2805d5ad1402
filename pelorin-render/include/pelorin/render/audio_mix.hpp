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
  // Opened on the first block that needs it, closed on the first that starts past the clip's
  // end (or once the source ran out); a block asking for earlier samples opens it again.
  std::unique_ptr<MixSource> source;
  bool exhausted = false;             // the source ended before the clip did
};

struct AudioMixdown {
  std::vector<AudioSegment> segments;  // tracks in order, clips of a track by start
  std::vector<float> scratch;
  MixSourceOpener open;  // opens a path at 48000 Hz stereo
};

// Mixes timeline samples [first, first + buffer.size() / 2) into `buffer` (interleaved
// stereo), clamped to [-1, 1].
std::expected<void, core::DecodeError> mix_audio_block(AudioMixdown& mixdown, std::int64_t first,
                                                       std::span<float> buffer);

}  // namespace pelorin::render
