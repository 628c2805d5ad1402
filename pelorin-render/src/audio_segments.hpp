#pragma once
// The rate and layout of the mixed audio, and the heard clips of a project gathered into a
// mixdown.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/audio_mix.hpp"

namespace pelorin::render {

inline constexpr std::uint32_t kMixSampleRate = 48000;
inline constexpr std::uint16_t kMixChannels = 2;

// Ticks at `rate` to samples at 48000 Hz: exact, truncated toward zero, saturated to the
// 64-bit range; 0 when either part of the rate is 0 or negative.
std::int64_t ticks_to_samples(std::int64_t ticks, models::Rational rate) noexcept;

// The heard clips of the project, or none when nothing is heard (the export then has no
// audio stream). `open` defaults to the media decoder.
std::optional<AudioMixdown> collect_audio_segments(const models::Project& project, MixSourceOpener open = {});

// The media decoder behind the mixdown, at 48000 Hz stereo.
std::expected<std::unique_ptr<MixSource>, core::DecodeError> open_mix_source(const std::string& path);

}  // namespace pelorin::render
