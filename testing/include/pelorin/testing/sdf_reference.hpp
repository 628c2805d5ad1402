// A CPU copy of the shape shader (pelorin-compositor/shaders/shape.wgsl, with quad.wgsl in
// front of it), statement for statement in f32, so the shader's arithmetic can be tested
// without a GPU. Keep the two in step: a change to one is a change to the other; the
// compositor's tests compare what the GPU draws with this copy pixel by pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "pelorin/shapes/sdf.hpp"

namespace pelorin::shapes::reference {

struct V2 {
  float x = 0.0f;
  float y = 0.0f;
};
struct V4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
inline V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }

// WGSL's min, max and clamp on f32 (clamp is min(max(e, low), high)).
inline float wmin(float a, float b) { return a < b ? a : b; }
inline float wmax(float a, float b) { return a > b ? a : b; }
inline float wclamp(float e, float lo, float hi) { return wmin(wmax(e, lo), hi); }
inline V2 wmax(V2 a, V2 b) { return {wmax(a.x, b.x), wmax(a.y, b.y)}; }
inline V2 wabs(V2 a) { return {std::fabs(a.x), std::fabs(a.y)}; }
inline float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float length(V2 a) { return std::sqrt(dot(a, a)); }

constexpr float AA = 1.0f;
constexpr float PI = 3.14159265358979f;

// Six corners of a unit square centred on the origin, forming two triangles. An index past 5
// reuses the last corner.
inline V2 quad_corner(std::uint32_t index) {
  constexpr std::array<V2, 6> corners{{
      {-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}}};
  return corners[std::min<std::uint32_t>(index, 5)];
}

// `linear` holds a 2x2 matrix by columns, (x, y) then (z, w). Corner (0.5, 0) lands at (0.5·m.x +
// t.x, 0.5·m.y + t.y).
inline V4 placed_corner(V2 c, UniformVec4 linear, V2 translation) {
  const UniformVec4 m = linear;
  const V2 t = translation;
  return {m.x * c.x + m.z * c.y + t.x, m.y * c.x + m.w * c.y + t.y, 0.0f, 1.0f};
}

struct VertexOutput {
  V4 position;
  V2 local;
};

// local spans ±star.z by ±star.w, so distances are measured in those units, while the position
// comes from the matrix and translation.
inline VertexOutput vs(const Sdf& u, std::uint32_t index) {
  const V2 c = quad_corner(index);
  VertexOutput result;
  result.position = placed_corner(c, u.linear, V2{u.trans_opacity.x, u.trans_opacity.y});
  result.local = c * 2.0f * V2{u.star.z, u.star.w};
  return result;
}

inline float dot2(V2 v) { return dot(v, v); }

// Negative inside and zero on the edge. q is how far p lies past the box shrunk by r, and the
// result is grown back by r.
inline float sd_round_box(V2 p, V2 b, float r) {
  const V2 q = wabs(p) - b + V2{r, r};
  return length(wmax(q, V2{0.0f, 0.0f})) + wmin(wmax(q.x, q.y), 0.0f) - r;
}

inline float sd_ellipse(V2 p, V2 r) {
  // Radii are floored so that p / rr stays finite. At the centre the depth is the smaller radius.
  const V2 rr = wmax(r, V2{0.001f, 0.001f});
  const float k1 = length(p / rr);
  if (k1 < 1e-6f) {
    return -wmin(rr.x, rr.y);
  }
  const float k2 = length(p / (rr * rr));
  return k1 * (k1 - 1.0f) / k2;
}

// The round ends use the smaller half extent. For (10, 4), r = 4 and the straight part is ±6, so p
// = (8, 0) gives 2 − 4 = −2.
inline float sd_capsule(V2 p, V2 half_ext) {
  const float r = wmin(half_ext.y, half_ext.x);
  const float straight = wmax(half_ext.x - r, 0.0f);
  const float qx = wmax(std::fabs(p.x) - straight, 0.0f);
  return std::sqrt(qx * qx + p.y * p.y) - r;
}

// Even k are outer points at radius 1 and odd k are inner ones at `inner`. Each point is PI/n
// radians past the last, starting from −PI/2, then stretched by hx and hy.
inline V2 star_vertex(int k, float n, float inner, float hx, float hy) {
  const float t = -PI / 2.0f + (PI / n) * static_cast<float>(k);
  float radius = 1.0f;
  if ((k & 1) == 1) {
    radius = inner;
  }
  return {std::cos(t) * radius * hx, std::sin(t) * radius * hy};
}

inline float sd_star(V2 p, V2 half_ext, float points, float inner_in, float rounding) {
  const float n = wclamp(points, 3.0f, 20.0f);
  const float inner = wclamp(inner_in, 0.05f, 1.0f);
  // The star is shrunk by the rounding, though not below 0.5, and grown back by subtracting the
  // rounding from the distance.
  const float hx = wmax(half_ext.x - rounding, 0.5f);
  const float hy = wmax(half_ext.y - rounding, 0.5f);
  const int count = 2 * static_cast<int>(n);
  float d2 = dot2(p - star_vertex(0, n, inner, hx, hy));
  float s = 1.0f;
  V2 vj = star_vertex(count - 1, n, inner, hx, hy);
  for (int i = 0; i < count; i++) {
    const V2 vi = star_vertex(i, n, inner, hx, hy);
    const V2 e = vj - vi;
    const V2 w = p - vi;
    // t is p's projection onto the edge, clamped to the segment. The floor on the squared length
    // keeps a zero-length edge from dividing by zero.
    const float t = wclamp(dot(w, e) / wmax(dot2(e), 1e-12f), 0.0f, 1.0f);
    d2 = wmin(d2, dot2(w - e * t));
    const bool c0 = p.y >= vi.y;
    const bool c1 = p.y < vj.y;
    const bool c2 = e.x * w.y > e.y * w.x;
    // This is an even-odd crossing test: each qualifying edge flips s, so a point inside ends
    // negative.
    if ((c0 && c1 && c2) || (!c0 && !c1 && !c2)) {
      s = -s;
    }
    vj = vi;
  }
  return s * std::sqrt(d2) - rounding;
}

// The tip points along +x. For (20, 10), the head is 10 long, the shaft ±4 thick and the neck at x
// = 10.
inline std::array<V2, 7> arrow_vertices(V2 half_ext) {
  const float head = wmin(half_ext.y, half_ext.x);
  const float shaft = 0.4f * half_ext.y;
  const float neck = half_ext.x - head;
  return {{{half_ext.x, 0.0f},
           {neck, -half_ext.y},
           {neck, -shaft},
           {-half_ext.x, -shaft},
           {-half_ext.x, shaft},
           {neck, shaft},
           {neck, half_ext.y}}};
}

inline float sd_arrow(V2 p, V2 half_ext) {
  const std::array<V2, 7> v = arrow_vertices(half_ext);
  float d2 = dot2(p - v[0]);
  float s = 1.0f;
  int j = 6;
  for (int i = 0; i < 7; i++) {
    const V2 e = v[j] - v[i];
    const V2 w = p - v[i];
    const float t = wclamp(dot(w, e) / wmax(dot2(e), 1e-12f), 0.0f, 1.0f);
    d2 = wmin(d2, dot2(w - e * t));
    const bool c0 = p.y >= v[i].y;
    const bool c1 = p.y < v[j].y;
    const bool c2 = e.x * w.y > e.y * w.x;
    if ((c0 && c1 && c2) || (!c0 && !c1 && !c2)) {
      s = -s;
    }
    j = i;
  }
  return s * std::sqrt(d2);
}

inline float sd_heart(V2 p, V2 half_ext) {
  const float lobe = 0.35355338f;
  // sx and sy scale a unit heart to the half extents. p.x is folded by fabs, and hy grows as p.y
  // falls from half_ext.y.
  const float sx = half_ext.x / (0.25f + lobe);
  const float sy = half_ext.y / ((0.75f + lobe) * 0.5f);
  const float hx = std::fabs(p.x / sx);
  const float hy = (half_ext.y - p.y) / sy;
  float d_unit = 0.0f;
  if (hx + hy > 1.0f) {
    d_unit = length(V2{hx - 0.25f, hy - 0.75f}) - lobe;
  } else {
    const float a = dot2(V2{hx, hy - 1.0f});
    const float m = wmax(0.5f * (hx + hy), 0.0f);
    const float b = dot2(V2{hx - m, hy - m});
    d_unit = std::sqrt(wmin(a, b));
    if (hx < hy) {
      d_unit = -d_unit;
    }
  }
  return d_unit * wmin(sx, sy);
}

// A ramp 2·AA wide centred on the edge: d = −1 gives 1, 0 gives 0.5 and 0.5 gives 0.25.
inline float coverage(float x) { return wclamp(0.5f - x / (2.0f * AA), 0.0f, 1.0f); }

// The stroke is a band sw wide centred on the edge, laid over the fill. The colour lanes are
// alpha-weighted and divided by a, while trans_opacity.z scales alpha only.
inline V4 shade(const Sdf& u, float d) {
  const float f = coverage(d) * u.fill.w;
  const float sw = u.trans_opacity.w;
  float s = 0.0f;
  if (sw > 0.0f) {
    s = coverage(std::fabs(d) - sw / 2.0f) * u.stroke_color.w;
  }
  const float a = s + f * (1.0f - s);
  // Nothing covers the pixel, and returning here keeps lane from dividing by zero.
  if (a <= 0.0f) {
    return {0.0f, 0.0f, 0.0f, 0.0f};
  }
  const auto lane = [&](float stroke, float fill) { return (stroke * s + fill * f * (1.0f - s)) / a; };
  return {lane(u.stroke_color.x, u.fill.x), lane(u.stroke_color.y, u.fill.y),
          lane(u.stroke_color.z, u.fill.z), a * u.trans_opacity.z};
}

// The distance the fragment stage computes at quad-local point p.
inline float distance(const Sdf& u, V2 p) {
  const V2 half_ext{u.geo.x, u.geo.y};
  // WGSL's f32 to i32 conversion saturates; so does this (the kinds in use are small).
  const int kind = static_cast<int>(wclamp(u.geo.z + 0.5f, -2147483520.0f, 2147483520.0f));
  // The corner radius can't exceed the smaller half extent. It serves as the box's corner and the
  // star's rounding.
  const float radius = wclamp(u.geo.w, 0.0f, wmin(half_ext.x, half_ext.y));
  switch (kind) {
    case 0:
      return sd_round_box(p, half_ext, radius);
    case 1:
      return sd_ellipse(p, half_ext);
    case 2:
      return sd_star(p, half_ext, u.star.x, u.star.y, radius);
    case 3:
      return sd_capsule(p, half_ext);
    case 4:
      return sd_arrow(p, half_ext);
    // Any kind other than 0 to 4, negative ones included, draws the heart.
    default:
      return sd_heart(p, half_ext);
  }
}

inline V4 fs(const Sdf& u, V2 local) { return shade(u, distance(u, local)); }

}  // namespace pelorin::shapes::reference
