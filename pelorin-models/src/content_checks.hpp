#pragma once
// The checks generated content passes before it enters a clip or one of its values changes.

#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

// The checks of shape content, in a fixed order (geometry, fill, width, height, corner
// radius, stroke); the first failure is returned. Every other kind of content passes.
ModelResult<void> check_generator(const Generator& generator);

// At least 2 points; every coordinate finite with |v| <= 8192.
ModelResult<void> check_shape_path(const ShapePath& path);

// Finite, greater than 0 and at most 8192 reference px.
ModelResult<void> check_shape_size(float value);

// A constant's value, or every keyframe's value in order, must be finite and within
// 0..=512 (stroke width), 0..=8192 (corner radius) or 0..=1 (star inner ratio).
ModelResult<void> check_stroke_width_param(const Param<float>& param);
ModelResult<void> check_corner_radius_param(const Param<float>& param);
ModelResult<void> check_inner_ratio_param(const Param<float>& param);

}  // namespace pelorin::models
