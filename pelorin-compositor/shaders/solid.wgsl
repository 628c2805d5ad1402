// pelorin.solid.wgsl: one straight-alpha colour over a placed quad.

struct Solid {
  color: vec4<f32>,          // straight-alpha r, g, b, a in 0..1
  linear: vec4<f32>,         // columns of the unit-quad to clip-space matrix: m00, m10, m01, m11
  trans_opacity: vec4<f32>,  // clip-space translation x, y; layer opacity; unused
};

@group(0) @binding(0) var<uniform> s: Solid;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
};

fn quad_corner(i: u32) -> vec2<f32> {
  var corners = array<vec2<f32>, 6>(
    vec2<f32>(-0.5, -0.5), vec2<f32>(0.5, -0.5), vec2<f32>(-0.5, 0.5),
    vec2<f32>(-0.5, 0.5), vec2<f32>(0.5, -0.5), vec2<f32>(0.5, 0.5));
  return corners[i];
}

@vertex
fn vs(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
  let c = quad_corner(vertex_index);
  let m = s.linear;
  let t = s.trans_opacity;
  var out: VertexOutput;
  out.position = vec4<f32>(m.x * c.x + m.z * c.y + t.x, m.y * c.x + m.w * c.y + t.y, 0.0, 1.0);
  return out;
}

@fragment
fn fs(in: VertexOutput) -> @location(0) vec4<f32> {
  return vec4<f32>(s.color.rgb, s.color.a * s.trans_opacity.z);
}
