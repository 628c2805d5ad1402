#pragma once
// Sampling and editing of keyframed parameters.
//
// Sampling holds the first value before the first keyframe and the last value after the
// last one, and eases each segment with the easing of its earlier keyframe. A keyframe
// list read from a file may be empty or unsorted: an empty list samples as `fallback` (the
// parameter's own default), and an unsorted one is sampled without reading out of bounds.

#include <cstdint>

#include "pelorin/models/error.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

// Per channel round((b - a) * t + a) in f32, halves away from zero, clamped to 0..255.
Color lerp_rgba(Color a, Color b, float t) noexcept;

// `local` is a clip-local time in ticks and may be fractional.
float sample_scalar_param(const Param<float>& param, double local, float fallback) noexcept;
Vec2 sample_vec2_param(const Param<Vec2>& param, double local, Vec2 fallback) noexcept;
Color sample_color_param(const Param<Color>& param, double local, Color fallback) noexcept;

// Sets the keyframe at `tick`, replacing value and easing of one already there; a constant
// becomes a one-keyframe list. The list stays sorted. Never fails.
void set_keyframe(Param<float>& param, std::int64_t tick, float value, Easing easing);
void set_keyframe(Param<Vec2>& param, std::int64_t tick, Vec2 value, Easing easing);
void set_keyframe(Param<Color>& param, std::int64_t tick, Color value, Easing easing);

// Removes the keyframe at exactly `tick`; true when one was removed. Removing the only
// keyframe leaves a constant of its value.
bool remove_keyframe_at(Param<float>& param, std::int64_t tick);
bool remove_keyframe_at(Param<Vec2>& param, std::int64_t tick);
bool remove_keyframe_at(Param<Color>& param, std::int64_t tick);

// The Param becomes a constant; its keyframes are dropped.
void set_param_constant(Param<float>& param, float value);
void set_param_constant(Param<Vec2>& param, Vec2 value);
void set_param_constant(Param<Color>& param, Color value);

// InvalidParameter for an empty keyframe list, ticks not strictly increasing, or the first
// keyframe whose easing fails check_bezier, in that order. Constants pass.
ModelResult<void> check_keyframes(const Param<float>& param);
ModelResult<void> check_keyframes(const Param<Vec2>& param);
ModelResult<void> check_keyframes(const Param<Color>& param);

}  // namespace pelorin::models
