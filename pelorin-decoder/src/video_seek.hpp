#pragma once
// The choice between decoding forward and seeking, and which frame answers a request. All
// time comparisons are exact (cross-multiplied in 128 bits), never through floating point.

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

// True to decode forward from `last` to `target`: the target lies after the last delivered
// frame, within the window, and that frame does not answer it (by `slack`): only a seek can
// deliver that frame again.
bool choose_forward(std::optional<models::RationalTime> last, models::RationalTime target,
                    models::Rational frame_rate, std::int64_t window_us,
                    StampSlack slack = StampSlack::OneTick) noexcept;

// True when a frame stamped `frame_time` answers a request for `target`: at or after it, or
// before it by no more than `slack` allows. Without a valid frame rate the slack is one tick.
bool accept_frame(models::RationalTime frame_time, models::RationalTime target, models::Rational frame_rate,
                  StampSlack slack = StampSlack::OneTick) noexcept;

// The estimate moved 30 % of the way toward a new measurement.
double updated_cost_ms(double estimate, double measured) noexcept;

}  // namespace pelorin::decoder
