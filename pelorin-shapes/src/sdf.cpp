/*
 * Builds the parameters of the SDF shape kinds and packs a layer into the uniform block handed to
 * the shader: a clip-space transform, colours, stroke width, opacity, shape kind and per-kind
 * parameters. sdf_params_for maps a model shape to those parameters and returns none for a path.
 * sdf_padding gives the margin that is drawn around a shape.
 */
#include "pelorin/shapes/sdf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "pelorin/models/keyframes.hpp"

namespace pelorin::shapes {

namespace {

constexpr float kAntiAliasPad = 2.0f;
// What a star's inner ratio reads as when a stored keyframe list is empty: the ratio a new
// star is made with.
constexpr float kDefaultInnerRatio = 0.5f;

// Channels go from 0 to 255 onto 0 to 1, so 255 becomes 1.0 and 128 becomes about 0.502.
UniformVec4 unit_rgba(const models::Color& c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// Merges the lambdas' call operators into one visitor, so std::visit picks the lambda by the
// shape's alternative type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

SdfParams SdfParams::round_rect(float radius) {
  SdfParams p;
  p.kind = SdfShapeKind::RoundRect;
  p.radius = radius;
  return p;
}

SdfParams SdfParams::ellipse() {
  SdfParams p;
  p.kind = SdfShapeKind::Ellipse;
  return p;
}

SdfParams SdfParams::star(std::uint32_t points, float inner, float rounding) {
  SdfParams p;
  p.kind = SdfShapeKind::Star;
  p.points = points;
  p.inner = inner;
  p.rounding = rounding;
  return p;
}

SdfParams SdfParams::line() {
  SdfParams p;
  p.kind = SdfShapeKind::Line;
  return p;
}

SdfParams SdfParams::arrow() {
  SdfParams p;
  p.kind = SdfShapeKind::Arrow;
  return p;
}

SdfParams SdfParams::heart() {
  SdfParams p;
  p.kind = SdfShapeKind::Heart;
  return p;
}

SdfParams SdfParams::polygon(std::uint32_t sides, float rounding) {
  // Fewer than three sides, zero included, draws a triangle.
  const std::uint32_t points = std::max<std::uint32_t>(sides, 3);
  // Single precision throughout: the inner vertices must land on the edge midpoints
  // exactly as the shader will place them.
  const float inner = std::cos(std::numbers::pi_v<float> / static_cast<float>(points));
  return star(points, inner, rounding);
}

Sdf sdf_uniform(const SdfLayer& layer, std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const float cw = static_cast<float>(canvas_width);
  const float ch = static_cast<float>(canvas_height);
  const float w = layer.width;
  const float h = layer.height;
  const float c = std::cos(layer.rotation);
  const float s = std::sin(layer.rotation);

  Sdf u;
  u.fill = unit_rgba(layer.fill);
  // A stroke of width 0 (or NaN) draws nothing, so it must not tint the fill either.
  if (layer.stroke && layer.stroke->width > 0.0f) {
    u.stroke_color = unit_rgba(layer.stroke->rgba);
    u.trans_opacity.w = layer.stroke->width;
  }
  // Size and rotation are scaled into clip space. The factors 2 / cw and 2 / ch turn canvas pixels
  // into the [-1, 1] range, and the y terms are negated because canvas y runs downward. At
  // rotation 0 this is {2w / cw, 0, 0, -2h / ch}.
  u.linear = {2.0f * w * c / cw, -2.0f * w * s / ch, -2.0f * h * s / cw, -2.0f * h * c / ch};
  // Centre in clip space: with cw = 200, a centre x of 50 gives -0.5; centre y of 0 gives 1, the
  // top edge.
  u.trans_opacity.x = 2.0f * layer.center_x / cw - 1.0f;
  u.trans_opacity.y = 1.0f - 2.0f * layer.center_y / ch;
  u.trans_opacity.z = layer.opacity;

  const SdfParams& p = layer.params;
  float corner = 0.0f;
  float spikes = 0.0f;
  float inner = 0.0f;
  // Only round rects and stars carry parameters; every other kind leaves corner, spikes and inner
  // at 0.
  switch (p.kind) {
    case SdfShapeKind::RoundRect:
      corner = p.radius;
      break;
    case SdfShapeKind::Star:
      corner = p.rounding;
      spikes = static_cast<float>(p.points);
      inner = p.inner;
      break;
    case SdfShapeKind::Ellipse:
    case SdfShapeKind::Line:
    case SdfShapeKind::Arrow:
    case SdfShapeKind::Heart:
      break;
  }
  // The kind crosses as the float of its enumerator's integer value, so reordering SdfShapeKind
  // changes what the shader receives.
  u.geo = {layer.half_width, layer.half_height, static_cast<float>(static_cast<std::uint32_t>(p.kind)),
           corner};
  u.star = {spikes, inner, w / 2.0f, h / 2.0f};
  return u;
}

float sdf_padding(std::optional<float> stroke_width) {
  // A stroke of width 8 gives 2 + 4 = 6; no stroke gives 2. A stroke that is present with width 0
  // also gives 2.
  return stroke_width ? kAntiAliasPad + *stroke_width / 2.0f : kAntiAliasPad;
}

std::optional<SdfParams> sdf_params_for(const models::Shape& shape, float corner_radius, double local_tick) {
  using S = models::Shape;
  return std::visit(
      Overload{
          [&](const S::Rectangle&) -> std::optional<SdfParams> { return SdfParams::round_rect(corner_radius); },
          [](const S::Ellipse&) -> std::optional<SdfParams> { return SdfParams::ellipse(); },
          [&](const S::Polygon& p) -> std::optional<SdfParams> {
            // A polygon's corner rounding takes the layer's corner radius, as a rectangle's does.
            return SdfParams::polygon(p.sides, corner_radius);
          },
          [&](const S::Star& s) -> std::optional<SdfParams> {
            const float ratio = models::sample_scalar_param(s.inner_ratio, local_tick, kDefaultInnerRatio);
            // fmax/fmin rather than clamp: a NaN read from a file becomes 0, not NaN.
            return SdfParams::star(s.points, std::fmin(std::fmax(ratio, 0.0f), 1.0f), corner_radius);
          },
          [](const S::Line&) -> std::optional<SdfParams> { return SdfParams::line(); },
          [](const S::Arrow&) -> std::optional<SdfParams> { return SdfParams::arrow(); },
          [](const S::Heart&) -> std::optional<SdfParams> { return SdfParams::heart(); },
          [](const S::Path&) -> std::optional<SdfParams> { return std::nullopt; },
      },
      shape.value);
}

}  // namespace pelorin::shapes
