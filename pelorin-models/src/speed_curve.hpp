#pragma once
// The speed a clip plays at and the progress its speed curve makes.

#include "pelorin/models/param.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// The speed a clip plays at: its own when both parts are at least 1, else 1/1.
Rational effective_speed(Rational speed) noexcept;

// True when the speed curve changes anything: keyframed (with at least one keyframe), or
// a constant other than 1.0.
bool has_speed_curve(const Param<float>& curve) noexcept;

// The area under the speed curve from progress 0 to x (clamped to 0..1); keyframe ticks
// count thousandths of the clip. At x = 1 it is the clip's mean speed factor.
double speed_curve_progress(const Param<float>& curve, double x) noexcept;

}  // namespace pelorin::models
