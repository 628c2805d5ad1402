// pelorin.solid.wgsl: one straight-alpha colour over a placed quad.
// quad_corner and placed_corner come from quad.wgsl, put in front of this file.

struct Solid {
  color: vec4<f32>,          // straight-alpha r, g, b, a in 0..1
  linear: vec4<f32>,         // columns of the unit-quad to clip-space matrix: m00, m10, m01, m11
  trans_opacity: vec4<f32>,  // clip-space translation x, y; layer opacity; unused
};

@group(0) @binding(0) var<uniform> s: Solid;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
};

@vertex
fn vs(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
  var out: VertexOutput;
  out.position = placed_corner(quad_corner(vertex_index), s.linear, s.trans_opacity.xy);
  return out;
}

@fragment
fn fs(in: VertexOutput) -> @location(0) vec4<f32> {
  return vec4<f32>(s.color.rgb, s.color.a * s.trans_opacity.z);
}
