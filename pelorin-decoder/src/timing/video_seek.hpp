#pragma once
// The choice between decoding forward and seeking, and which frame is shown at a requested
// time. All time comparisons are exact (cross-multiplied in 128 bits), never through floating
// point.

#include <cstdint>
#include <optional>

#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

// Frames per second of `frame_rate`, or 30 when a part is not positive.
double seek_fps(models::Rational frame_rate) noexcept;

// The span, in microseconds, whose forward decoding costs about one seek: ratio / fps seconds
// with ratio = seek / frame cost, at least two frames, at most ten seconds (unless two frames
// last longer, then two frames).
std::int64_t seek_window_us(double fps, double seek_cost_ms, double frame_cost_ms) noexcept;

// True when a frame stamped `frame_time` may be the one shown at `target`: stamped at or
// before the target plus half a frame of `frame_rate` (30/1 when a part is not positive). The
// shown frame is the last such frame. Half a frame lets stamps that the container rounds (to
// Matroska's whole milliseconds) land on their own frame, while in a gap between frames the
// earlier one stays. A target rate that is not positive is read as the seek reads it: each
// part at least 1.
bool shown_by(models::RationalTime frame_time, models::RationalTime target, models::Rational frame_rate) noexcept;

// The target plus half a frame, in 100 ns ticks rounded down, saturated: where a seek for the
// frame shown at `target` lands at or before.
std::int64_t picture_deadline_100ns(models::RationalTime target, models::Rational frame_rate) noexcept;

// The times of the first and the last of the frames a decoder holds (the same frame when it
// holds one), in the order read.
struct HeldFrames {
  models::RationalTime first;
  models::RationalTime last;
};

// True to go on from the frames the decoder holds rather than seek: the first it holds may be
// shown at the target (or precede the one shown), so the one shown is held or further on; and
// either the last held lies beyond the target's frame, so the one shown is held, or the target
// lies within the window past it, which forward decoding covers.
bool choose_forward(std::optional<HeldFrames> held, models::RationalTime target, models::Rational frame_rate,
                    std::int64_t window_us) noexcept;

// The estimate moved 30 % of the way toward a new measurement.
double updated_cost_ms(double estimate, double measured) noexcept;

}  // namespace pelorin::decoder
