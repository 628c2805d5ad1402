// Parametric shapes drawn on the GPU by their signed distance: the shape record that
// scene building makes, and the uniform block the "pelorin.sdf" pipeline reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::shapes {

// The numeric value is exactly what the shader reads from `geo.z`.
enum class SdfShapeKind : std::uint32_t {
  RoundRect = 0,
  Ellipse = 1,
  Star = 2,
  Line = 3,
  Arrow = 4,
  Heart = 5,
};

// A kind and the fields of that kind; fields that do not belong to the kind are ignored.
struct SdfParams {
  SdfShapeKind kind = SdfShapeKind::RoundRect;
  float radius = 0.0f;        // RoundRect: corner radius, canvas pixels
  std::uint32_t points = 0;   // Star: number of spikes (outer vertices)
  float inner = 0.0f;         // Star: inner vertex radius as a fraction of the outer one
  float rounding = 0.0f;      // Star: corner rounding, canvas pixels

  static SdfParams round_rect(float radius);
  static SdfParams ellipse();
  static SdfParams star(std::uint32_t points, float inner, float rounding);
  static SdfParams line();
  static SdfParams arrow();
  static SdfParams heart();
  // A regular polygon is a star whose inner vertices lie on the edge midpoints.
  static SdfParams polygon(std::uint32_t sides, float rounding);

  friend bool operator==(const SdfParams&, const SdfParams&) = default;
};

// One WGSL vec4<f32>: 16 bytes, 16-byte aligned in a uniform buffer.
struct alignas(16) UniformVec4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
  friend bool operator==(const UniformVec4&, const UniformVec4&) = default;
};

// The `Sdf` uniform block of one shape layer (group 0, binding 0); byte for byte what
// the shader's `struct Sdf` expects, so it is uploaded as is.
struct Sdf {
  UniformVec4 fill;           // straight-alpha rgba 0..1; alpha 0 = stroke only
  UniformVec4 stroke_color;   // straight-alpha rgba 0..1; all 0 without stroke
  UniformVec4 linear;         // columns of the unit-quad to clip-space matrix
  UniformVec4 trans_opacity;  // clip-space centre x, y; opacity; stroke width px
  UniformVec4 geo;            // shape half width, half height px; kind; corner radius px
  UniformVec4 star;           // spikes; inner fraction; quad half width, half height px
  friend bool operator==(const Sdf&, const Sdf&) = default;
};

static_assert(sizeof(UniformVec4) == 16 && alignof(UniformVec4) == 16);
static_assert(std::is_standard_layout_v<Sdf> && std::is_trivially_copyable_v<Sdf>);
static_assert(sizeof(Sdf) == 96 && alignof(Sdf) == 16);
static_assert(offsetof(Sdf, fill) == 0);
static_assert(offsetof(Sdf, stroke_color) == 16);
static_assert(offsetof(Sdf, linear) == 32);
static_assert(offsetof(Sdf, trans_opacity) == 48);
static_assert(offsetof(Sdf, geo) == 64);
static_assert(offsetof(Sdf, star) == 80);

struct SdfStroke {
  models::Color rgba;
  float width = 0.0f;  // canvas pixels; not greater than 0 means no stroke
  friend bool operator==(const SdfStroke&, const SdfStroke&) = default;
};

// What the composite pass knows of one shape layer.
struct SdfLayer {
  float center_x = 0.0f;  // quad centre, canvas pixels, origin top-left, +y down
  float center_y = 0.0f;
  float width = 0.0f;     // quad size, canvas pixels (the shape plus its padding)
  float height = 0.0f;
  float rotation = 0.0f;  // radians, clockwise on the canvas
  float opacity = 1.0f;   // 0..1
  SdfParams params;
  float half_width = 0.0f;   // the shape's own half extents, canvas pixels
  float half_height = 0.0f;
  models::Color fill;
  std::optional<SdfStroke> stroke;
};

// Fills the uniform block of `layer` for a canvas of canvas_width x canvas_height pixels
// (both non-zero; the composite pass refuses an empty canvas first).
Sdf sdf_uniform(const SdfLayer& layer, std::uint32_t canvas_width, std::uint32_t canvas_height);

// Padding around a shape inside its quad: room for the outer half of the anti-alias ramp
// and of the stroke ring. `stroke_width` is absent for a shape without stroke.
float sdf_padding(std::optional<float> stroke_width);

// The SdfParams of a model shape at clip-local tick `local_tick`, given its corner radius
// already in canvas pixels (the scaled radius, floored at 0). None for a free-form path,
// which is rasterised as a bitmap instead.
std::optional<SdfParams> sdf_params_for(const models::Shape& shape, float corner_radius, double local_tick);

}  // namespace pelorin::shapes
