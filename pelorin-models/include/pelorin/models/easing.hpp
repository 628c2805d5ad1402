#pragma once
// The check an easing passes before a keyframe takes it; the curves are evaluated inside.

#include "pelorin/models/error.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

// InvalidParameter for a Bezier easing with a non-finite control value or with x1 or x2
// outside 0..1; every other easing passes.
ModelResult<void> check_bezier(const Easing& e);

}  // namespace pelorin::models
