// Parametric shapes by signed distance: one placed quad per shape; the fragment stage
// measures the distance to the outline in canvas pixels and anti-aliases with a fixed
// 1-pixel ramp. The quad maps 1:1 onto canvas pixels (scale is folded into the extents and
// rotation is rigid), so no screen-space derivatives are needed.
// quad_corner and placed_corner come from quad.wgsl, put in front of this file.

struct Sdf {
  // Straight-alpha fill colour; alpha 0 draws the stroke alone.
  fill: vec4<f32>,
  // Straight-alpha stroke colour; all 0 without stroke.
  stroke_color: vec4<f32>,
  // Columns of the 2x2 matrix from unit-quad corner to clip-space offset.
  linear: vec4<f32>,
  // Clip-space quad centre (x, y), layer opacity (z), stroke width in pixels (w).
  trans_opacity: vec4<f32>,
  // Shape half width and half height in pixels, kind as a float, corner radius in pixels.
  geo: vec4<f32>,
  // Spike count, inner fraction, quad half width and half height in pixels.
  star: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Sdf;

// Half-width of the anti-alias ramp, in pixels.
const AA: f32 = 1.0;
const PI: f32 = 3.14159265358979;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
  // Quad-local canvas pixels, origin at the quad centre, +y down.
  @location(0) local: vec2<f32>,
};

fn shape_vertex(index: u32) -> VertexOutput {
  let c = quad_corner(index);
  var result: VertexOutput;
  result.position = placed_corner(c, u.linear, u.trans_opacity.xy);
  // Rotation stays out of the local frame: the outline is measured in the shape's own axes.
  result.local = c * 2.0 * vec2<f32>(u.star.z, u.star.w);
  return result;
}

@vertex
fn vs(@builtin(vertex_index) index: u32) -> VertexOutput {
  return shape_vertex(index);
}

fn dot2(v: vec2<f32>) -> f32 {
  return dot(v, v);
}

// Exact distance to a box of half extents b whose corners are rounded by r.
fn sd_round_box(p: vec2<f32>, b: vec2<f32>, r: f32) -> f32 {
  let q = abs(p) - b + vec2<f32>(r, r);
  return length(max(q, vec2<f32>(0.0, 0.0))) + min(max(q.x, q.y), 0.0) - r;
}

// First-order distance to an ellipse of radii r: exact on the outline, which is all the
// 1-pixel ramp needs.
fn sd_ellipse(p: vec2<f32>, r: vec2<f32>) -> f32 {
  let rr = max(r, vec2<f32>(0.001, 0.001));
  let k1 = length(p / rr);
  if (k1 < 1e-6) {
    return -min(rr.x, rr.y);
  }
  let k2 = length(p / (rr * rr));
  return k1 * (k1 - 1.0) / k2;
}

// A horizontal bar whose ends are half-discs of the bar's half thickness.
fn sd_capsule(p: vec2<f32>, half_ext: vec2<f32>) -> f32 {
  let r = min(half_ext.y, half_ext.x);
  let straight = max(half_ext.x - r, 0.0);
  let qx = max(abs(p.x) - straight, 0.0);
  return sqrt(qx * qx + p.y * p.y) - r;
}

// Even vertices are the spikes, odd ones the inner corners; vertex 0 is the top spike and
// the outline runs clockwise on the canvas.
fn star_vertex(k: i32, n: f32, inner: f32, hx: f32, hy: f32) -> vec2<f32> {
  let t = -PI / 2.0 + (PI / n) * f32(k);
  var radius = 1.0;
  if ((k & 1) == 1) {
    radius = inner;
  }
  return vec2<f32>(cos(t) * radius * hx, sin(t) * radius * hy);
}

// The spikes (n), inner fraction and half extents a star's vertices are made of, its outline
// inset by the rounding.
struct StarFrame {
  n: f32,
  inner: f32,
  hx: f32,
  hy: f32,
};

fn star_frame(half_ext: vec2<f32>, points: f32, inner_in: f32, rounding: f32) -> StarFrame {
  return StarFrame(clamp(points, 3.0, 20.0), clamp(inner_in, 0.05, 1.0), max(half_ext.x - rounding, 0.5),
                   max(half_ext.y - rounding, 0.5));
}

// The edge from vj to vi: its squared distance from p taken into d2, and s flipped when the
// edge crosses the ray from p to the right.
fn star_edge(p: vec2<f32>, vi: vec2<f32>, vj: vec2<f32>, d2: ptr<function, f32>, s: ptr<function, f32>) {
  let e = vj - vi;
  let w = p - vi;
  let t = clamp(dot(w, e) / max(dot2(e), 1e-12), 0.0, 1.0);
  *d2 = min(*d2, dot2(w - e * t));
  let c0 = p.y >= vi.y;
  let c1 = p.y < vj.y;
  let c2 = e.x * w.y > e.y * w.x;
  if ((c0 && c1 && c2) || (!c0 && !c1 && !c2)) {
    *s = -*s;
  }
}

// The outline is inset by the rounding and grown back by it, which rounds every corner.
fn sd_star(p: vec2<f32>, half_ext: vec2<f32>, points: f32, inner_in: f32, rounding: f32) -> f32 {
  let f = star_frame(half_ext, points, inner_in, rounding);
  let count = 2 * i32(f.n);
  var d2 = dot2(p - star_vertex(0, f.n, f.inner, f.hx, f.hy));
  var s = 1.0;
  var vj = star_vertex(count - 1, f.n, f.inner, f.hx, f.hy);
  for (var i = 0; i < count; i++) {
    let vi = star_vertex(i, f.n, f.inner, f.hx, f.hy);
    star_edge(p, vi, vj, &d2, &s);
    vj = vi;
  }
  return s * sqrt(d2) - rounding;
}

// A right-pointing arrow: a triangular head as long as it is wide, on a shaft 0.4 of the
// half height thick.
fn arrow_vertices(half_ext: vec2<f32>) -> array<vec2<f32>, 7> {
  let head = min(half_ext.y, half_ext.x);
  let shaft = 0.4 * half_ext.y;
  let neck = half_ext.x - head;
  return array<vec2<f32>, 7>(
    vec2<f32>(half_ext.x, 0.0),
    vec2<f32>(neck, -half_ext.y),
    vec2<f32>(neck, -shaft),
    vec2<f32>(-half_ext.x, -shaft),
    vec2<f32>(-half_ext.x, shaft),
    vec2<f32>(neck, shaft),
    vec2<f32>(neck, half_ext.y),
  );
}

fn sd_arrow(p: vec2<f32>, half_ext: vec2<f32>) -> f32 {
  var v = arrow_vertices(half_ext);
  var d2 = dot2(p - v[0]);
  var s = 1.0;
  var j = 6;
  for (var i = 0; i < 7; i++) {
    let e = v[j] - v[i];
    let w = p - v[i];
    let t = clamp(dot(w, e) / max(dot2(e), 1e-12), 0.0, 1.0);
    d2 = min(d2, dot2(w - e * t));
    let c0 = p.y >= v[i].y;
    let c1 = p.y < v[j].y;
    let c2 = e.x * w.y > e.y * w.x;
    if ((c0 && c1 && c2) || (!c0 && !c1 && !c2)) {
      s = -s;
    }
    j = i;
  }
  return s * sqrt(d2);
}

// A unit heart (tip at the origin, lobes of radius sqrt(2)/4) stood upright in the box:
// the tip on the bottom edge, the lobes touching the top edge.
fn sd_heart(p: vec2<f32>, half_ext: vec2<f32>) -> f32 {
  let lobe = 0.35355338;
  let sx = half_ext.x / (0.25 + lobe);
  let sy = half_ext.y / ((0.75 + lobe) * 0.5);
  let hx = abs(p.x / sx);
  let hy = (half_ext.y - p.y) / sy;
  var d_unit: f32;
  if (hx + hy > 1.0) {
    d_unit = length(vec2<f32>(hx - 0.25, hy - 0.75)) - lobe;
  } else {
    let a = dot2(vec2<f32>(hx, hy - 1.0));
    let m = max(0.5 * (hx + hy), 0.0);
    let b = dot2(vec2<f32>(hx - m, hy - m));
    d_unit = sqrt(min(a, b));
    if (hx < hy) {
      d_unit = -d_unit;
    }
  }
  return d_unit * min(sx, sy);
}

// 1 at AA pixels inside the edge, 0.5 on it, 0 at AA pixels outside.
fn coverage(x: f32) -> f32 {
  return clamp(0.5 - x / (2.0 * AA), 0.0, 1.0);
}

// Stroke ring, centred on the outline, laid over the fill; straight alpha out.
fn shade(d: f32) -> vec4<f32> {
  let f = coverage(d) * u.fill.a;
  let sw = u.trans_opacity.w;
  var s = 0.0;
  if (sw > 0.0) {
    s = coverage(abs(d) - sw / 2.0) * u.stroke_color.a;
  }
  let a = s + f * (1.0 - s);
  if (a <= 0.0) {
    return vec4<f32>(0.0, 0.0, 0.0, 0.0);
  }
  let rgb = (u.stroke_color.rgb * s + u.fill.rgb * f * (1.0 - s)) / a;
  return vec4<f32>(rgb, a * u.trans_opacity.z);
}

fn corner_radius(half_ext: vec2<f32>) -> f32 {
  return clamp(u.geo.w, 0.0, min(half_ext.x, half_ext.y));
}

// Any kind, chosen by `geo.z`. The rasteriser runs every case of the switch for every pixel,
// so each kind also has an entry point of its own below.
@fragment
fn fs(v: VertexOutput) -> @location(0) vec4<f32> {
  let half_ext = u.geo.xy;
  let kind = i32(u.geo.z + 0.5);
  let radius = corner_radius(half_ext);
  let p = v.local;
  var d: f32;
  switch kind {
    case 0: {
      d = sd_round_box(p, half_ext, radius);
    }
    case 1: {
      d = sd_ellipse(p, half_ext);
    }
    case 2: {
      d = sd_star(p, half_ext, u.star.x, u.star.y, radius);
    }
    case 3: {
      d = sd_capsule(p, half_ext);
    }
    case 4: {
      d = sd_arrow(p, half_ext);
    }
    default: {
      d = sd_heart(p, half_ext);
    }
  }
  return shade(d);
}

@fragment
fn fs_round_rect(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_round_box(v.local, u.geo.xy, corner_radius(u.geo.xy)));
}

@fragment
fn fs_ellipse(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_ellipse(v.local, u.geo.xy));
}

@fragment
fn fs_star(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_star(v.local, u.geo.xy, u.star.x, u.star.y, corner_radius(u.geo.xy)));
}

// A star of few points, its vertices made once for each corner of its quad rather than for
// every pixel (sines and cosines are most of sd_star's work) and handed on unchanged (flat):
// the same arithmetic on the same values gives the same distances. `star_vertices` is twice
// the spikes the star is drawn with, a pipeline's constant so that the loop over them unrolls;
// at most kStarVertexPairs * 2.
override star_vertices: i32 = 10;
const kStarVertexPairs = 12;

struct StarVertexOutput {
  @builtin(position) position: vec4<f32>,
  @location(0) local: vec2<f32>,
  // Vertices 2i and 2i + 1.
  @location(1) @interpolate(flat, either) v0: vec4<f32>,
  @location(2) @interpolate(flat, either) v1: vec4<f32>,
  @location(3) @interpolate(flat, either) v2: vec4<f32>,
  @location(4) @interpolate(flat, either) v3: vec4<f32>,
  @location(5) @interpolate(flat, either) v4: vec4<f32>,
  @location(6) @interpolate(flat, either) v5: vec4<f32>,
  @location(7) @interpolate(flat, either) v6: vec4<f32>,
  @location(8) @interpolate(flat, either) v7: vec4<f32>,
  @location(9) @interpolate(flat, either) v8: vec4<f32>,
  @location(10) @interpolate(flat, either) v9: vec4<f32>,
  @location(11) @interpolate(flat, either) v10: vec4<f32>,
  @location(12) @interpolate(flat, either) v11: vec4<f32>,
};

@vertex
fn vs_star(@builtin(vertex_index) index: u32) -> StarVertexOutput {
  let plain = shape_vertex(index);
  let f = star_frame(u.geo.xy, u.star.x, u.star.y, corner_radius(u.geo.xy));
  var pairs: array<vec4<f32>, kStarVertexPairs>;
  for (var i = 0; i < star_vertices / 2; i++) {
    pairs[i] = vec4<f32>(star_vertex(2 * i, f.n, f.inner, f.hx, f.hy), star_vertex(2 * i + 1, f.n, f.inner, f.hx, f.hy));
  }
  return StarVertexOutput(plain.position, plain.local, pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5],
                          pairs[6], pairs[7], pairs[8], pairs[9], pairs[10], pairs[11]);
}

fn star_vertex_of(pairs: array<vec4<f32>, kStarVertexPairs>, k: i32) -> vec2<f32> {
  let pair = pairs[k / 2];
  return select(pair.xy, pair.zw, (k & 1) == 1);
}

@fragment
fn fs_star_made(v: StarVertexOutput) -> @location(0) vec4<f32> {
  let pairs = array<vec4<f32>, kStarVertexPairs>(v.v0, v.v1, v.v2, v.v3, v.v4, v.v5, v.v6, v.v7, v.v8, v.v9,
                                                  v.v10, v.v11);
  let p = v.local;
  var d2 = dot2(p - star_vertex_of(pairs, 0));
  var s = 1.0;
  var vj = star_vertex_of(pairs, star_vertices - 1);
  for (var i = 0; i < star_vertices; i++) {
    let vi = star_vertex_of(pairs, i);
    star_edge(p, vi, vj, &d2, &s);
    vj = vi;
  }
  return shade(s * sqrt(d2) - corner_radius(u.geo.xy));
}

@fragment
fn fs_line(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_capsule(v.local, u.geo.xy));
}

@fragment
fn fs_arrow(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_arrow(v.local, u.geo.xy));
}

@fragment
fn fs_heart(v: VertexOutput) -> @location(0) vec4<f32> {
  return shade(sd_heart(v.local, u.geo.xy));
}
