/*
 * Checks and edits the parameters of a shape generator clip. address resolves a ShapeParam to the
 * single scalar or color Param it names and refuses generators, shapes or strokes that lack it.
 * check_value then tests the value's kind and, for scalars, its range, before any write is made.
 * set_shape_param stores a constant, animate_shape_param adds a keyframe with a checked easing,
 * and remove_shape_keyframe drops the keyframe at a tick. The range checks are public.
 */
#include "shape_edits.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "content_checks.hpp"
#include "pelorin/models/easing.hpp"
#include "pelorin/models/format.hpp"
#include "pelorin/models/generated.hpp"
#include "pelorin/models/keyframes.hpp"

namespace pelorin::models {

namespace {

// Upper bounds in reference pixels; both ranges start at 0 and include the bound.
constexpr float kMaxStrokeWidth = 512.0f;
constexpr float kMaxCornerRadius = 8192.0f;

// NaN and infinities fail isfinite, so they are out of every range.
bool within(float v, float lo, float hi) noexcept {
  return std::isfinite(v) && v >= lo && v <= hi;
}

// The Param a shape parameter addresses: exactly one of the two is set.
struct Addressed {
  ScalarParam* scalar = nullptr;
  ColorParam* color = nullptr;
};

// Fails unless the generator holds a shape; inner_ratio also needs a star.
ModelResult<Addressed> address(Generator& generator, ShapeParam param) {
  auto* shape = std::get_if<Generator::Shape>(&generator.value);
  if (shape == nullptr) return invalid_parameter("shape parameters apply only to shape generator clips");
  switch (param) {
    case ShapeParam::Width: return Addressed{&shape->width, nullptr};
    case ShapeParam::Height: return Addressed{&shape->height, nullptr};
    case ShapeParam::CornerRadius: return Addressed{&shape->corner_radius, nullptr};
    case ShapeParam::InnerRatio: {
      auto* star = std::get_if<Shape::Star>(&shape->shape.value);
      if (star == nullptr) return invalid_parameter("inner_ratio applies only to star shapes");
      return Addressed{&star->inner_ratio, nullptr};
    }
    case ShapeParam::Fill: return Addressed{nullptr, &shape->rgba};
    case ShapeParam::StrokeColor:
    case ShapeParam::StrokeWidth:
      // A missing stroke is refused rather than created.
      if (!shape->stroke) {
        return invalid_parameter("shape has no stroke \u2014 set one via SetGenerator first");
      }
      if (param == ShapeParam::StrokeColor) return Addressed{nullptr, &shape->stroke->rgba};
      return Addressed{&shape->stroke->width, nullptr};
  }
  // Reached only for a ShapeParam value that the switch does not list.
  return invalid_parameter("shape parameters apply only to shape generator clips");
}

// The value's kind, then its range.
ModelResult<void> check_value(const Addressed& target, ShapeParam param, const ParamValue& value) {
  // A color value is only tested for its kind; no range applies to it.
  if (target.color != nullptr) {
    if (value.as_color() == nullptr) return invalid_parameter("expected a color value");
    return {};
  }
  const float* v = value.as_scalar();
  if (v == nullptr) return invalid_parameter("expected a scalar value");
  switch (param) {
    case ShapeParam::Width:
    case ShapeParam::Height: return check_shape_size(*v);
    case ShapeParam::CornerRadius: return check_corner_radius(*v);
    case ShapeParam::InnerRatio: return check_inner_ratio(*v);
    case ShapeParam::StrokeWidth: return check_stroke_width(*v);
    // Color parameters return earlier, so nothing is checked here for them.
    case ShapeParam::Fill:
    case ShapeParam::StrokeColor: break;
  }
  return {};
}

}  // namespace

ModelResult<void> check_stroke_width(float value) {
  if (within(value, 0.0f, kMaxStrokeWidth)) return {};
  return invalid_parameter("stroke width must be in 0..=" + format_f32(kMaxStrokeWidth) + " reference px");
}

ModelResult<void> check_corner_radius(float value) {
  if (within(value, 0.0f, kMaxCornerRadius)) return {};
  return invalid_parameter("corner radius must be in 0..=" + format_f32(kMaxCornerRadius) +
                           " reference px");
}

ModelResult<void> check_inner_ratio(float value) {
  if (within(value, 0.0f, 1.0f)) return {};
  return invalid_parameter("star inner_ratio must be in 0..=1");
}

// The address and the value are both checked before the write, so a refused value leaves the
// generator unchanged.
ModelResult<void> set_shape_param(Generator& generator, ShapeParam param,
                                  const ParamValue& value) {
  auto target = address(generator, param);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto ok = check_value(*target, param, value); !ok) return ok;
  if (target->color != nullptr) {
    set_param_constant(*target->color, *value.as_color());
  } else {
    set_param_constant(*target->scalar, *value.as_scalar());
  }
  return {};
}

ModelResult<void> animate_shape_param(Generator& generator, ShapeParam param, std::int64_t tick,
                                      const ParamValue& value, Easing easing) {
  // The easing is checked first, so a bad easing is reported even for a parameter that cannot be
  // addressed.
  if (auto ok = check_bezier(easing); !ok) return ok;
  auto target = address(generator, param);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto ok = check_value(*target, param, value); !ok) return ok;
  if (target->color != nullptr) {
    set_keyframe(*target->color, tick, *value.as_color(), easing);
  } else {
    set_keyframe(*target->scalar, tick, *value.as_scalar(), easing);
  }
  return {};
}

ModelResult<void> remove_shape_keyframe(Generator& generator, ShapeParam param,
                                        std::int64_t tick) {
  auto target = address(generator, param);
  if (!target) return std::unexpected(std::move(target.error()));
  const bool removed = target->color != nullptr ? remove_keyframe_at(*target->color, tick)
                                                : remove_keyframe_at(*target->scalar, tick);
  if (removed) return {};
  // The error names the parameter and the tick when no keyframe was there.
  return invalid_parameter("no " + std::string(shape_param_name(param)) + " keyframe at tick " +
                           std::to_string(tick));
}

}  // namespace pelorin::models
