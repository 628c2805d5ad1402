#pragma once
// Edits of one animatable parameter of a shape generator, and the bounds of shape values.

#include <cstdint>

#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

// Finite and within 0..=512 reference px.
ModelResult<void> check_stroke_width(float value);
// Finite and within 0..=8192 reference px.
ModelResult<void> check_corner_radius(float value);
// Finite and within 0..=1.
ModelResult<void> check_inner_ratio(float value);

// Each checks, in order, that the content is a shape, that the shape has what the parameter
// needs (a star for InnerRatio, a stroke for the stroke parameters), the value's kind and its
// range; the generator changes only when every check passes.

// The parameter becomes a constant; its keyframes are dropped.
ModelResult<void> set_shape_param(Generator& generator, ShapeParam param, const ParamValue& value);

// Sets a keyframe at a clip-local tick; the easing is checked before anything else.
ModelResult<void> animate_shape_param(Generator& generator, ShapeParam param, std::int64_t tick,
                                      const ParamValue& value, Easing easing);

// Removes the keyframe at a clip-local tick; "no {} keyframe at tick {}" when none is there.
ModelResult<void> remove_shape_keyframe(Generator& generator, ShapeParam param,
                                        std::int64_t tick);

}  // namespace pelorin::models
