#pragma once
// The arithmetic the encoder applies to bit rates, times and samples.

#include <cstdint>
#include <span>
#include <vector>

#include "pelorin/models/time.hpp"

namespace pelorin::encoder {

// width x height x (num / den) x 0.1 bits per second in double precision, clamped to
// 1000000 ... 60000000 and truncated.
std::int64_t video_bit_rate(std::uint32_t width, std::uint32_t height, models::Rational frame_rate);

// value x den x 10000000 / num, rounded to the nearest (halves away from zero) as the writer
// rounds it back to the codec's ticks, saturated to 64 bits; 0 when num or den is 0 or less.
std::int64_t time_to_hundred_ns(models::RationalTime time);

// One frame: den x 10000000 / num, rounded down; 0 when num or den is 0 or less.
std::int64_t frame_duration_hundred_ns(models::Rational frame_rate);

// frames x 10000000 / sample_rate, rounded down and saturated; 0 for a zero rate.
std::int64_t audio_duration_hundred_ns(std::uint64_t frames, std::uint32_t sample_rate);

// trunc(clamp(x, -1, 1) x 32767) as 16-bit little-endian; NaN becomes 0.
std::vector<std::uint8_t> f32_to_pcm16(std::span<const float> samples);

}  // namespace pelorin::encoder
