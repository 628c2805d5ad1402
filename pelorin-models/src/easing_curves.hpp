#pragma once
// The easing curves themselves, in 32-bit floats. Results are fixed to the bit: keep the
// evaluation order.

#include "pelorin/models/param.hpp"

namespace pelorin::models {

// The eased progress of p: linear p, ease_in p*p, ease_out p*(2-p),
// ease_in_out (3-2p)*p*p, Bezier bezier_ease.
float apply_easing(const Easing& e, float p) noexcept;

// The cubic Bezier from (0, 0) through (x1, y1), (x2, y2) to (1, 1), read as y over x:
// exactly 0 for x <= 0 and 1 for x >= 1; otherwise at most 8 Newton rounds, then at most 20
// bisection rounds. y may overshoot 0..1 but is always finite for finite control values.
float bezier_ease(float x, float x1, float y1, float x2, float y2) noexcept;

// The integral of the eased progress from 0 to x (x clamped to 0..1); Bezier curves by the
// composite Simpson rule over 32 intervals. Always finite for finite control values.
float ease_integral(const Easing& e, float x) noexcept;

}  // namespace pelorin::models
