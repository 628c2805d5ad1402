// pelorin.yuv.wgsl: a decoded YUV 4:2:0 frame (NV12 or I420) converted to R'G'B' on a placed
// quad. Output is straight alpha equal to the layer opacity.

struct Placement {
  linear: vec4<f32>,         // columns of the unit-quad to clip-space matrix: m00, m10, m01, m11
  trans_opacity: vec4<f32>,  // clip-space translation x, y; layer opacity; unused
  uv_rect: vec4<f32>,        // texture coordinates at the top-left (xy) and bottom-right (zw)
  coeffs: vec4<f32>,         // Kr, Kb, full range (1) or limited (0), NV12 (1) or I420 (0)
};

@group(0) @binding(0) var y_tex: texture_2d<f32>;
@group(0) @binding(1) var u_tex: texture_2d<f32>;  // Cb (I420) or interleaved Cb/Cr (NV12)
@group(0) @binding(2) var v_tex: texture_2d<f32>;  // Cr (I420); not sampled for NV12
@group(0) @binding(3) var samp: sampler;
@group(0) @binding(4) var<uniform> p: Placement;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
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
  let m = p.linear;
  let t = p.trans_opacity;
  var out: VertexOutput;
  out.position = vec4<f32>(m.x * c.x + m.z * c.y + t.x, m.y * c.x + m.w * c.y + t.y, 0.0, 1.0);
  out.uv = p.uv_rect.xy + (p.uv_rect.zw - p.uv_rect.xy) * (c + vec2<f32>(0.5, 0.5));
  return out;
}

fn yuv_to_rgb(ys: f32, cbs: f32, crs: f32, kr: f32, kb: f32, full: f32) -> vec3<f32> {
  var y: f32;
  var cb: f32;
  var cr: f32;
  if (full > 0.5) {
    y = ys;
    cb = cbs - 128.0 / 255.0;
    cr = crs - 128.0 / 255.0;
  } else {
    y = (ys - 16.0 / 255.0) * (255.0 / 219.0);
    cb = (cbs - 128.0 / 255.0) * (255.0 / 224.0);
    cr = (crs - 128.0 / 255.0) * (255.0 / 224.0);
  }
  let kg = 1.0 - kr - kb;
  let r = y + 2.0 * (1.0 - kr) * cr;
  let b = y + 2.0 * (1.0 - kb) * cb;
  let g = y - (2.0 * (1.0 - kr) * kr / kg) * cr - (2.0 * (1.0 - kb) * kb / kg) * cb;
  return clamp(vec3<f32>(r, g, b), vec3<f32>(0.0), vec3<f32>(1.0));
}

@fragment
fn fs(in: VertexOutput) -> @location(0) vec4<f32> {
  // Sampled unconditionally: texture sampling must stay in uniform control flow.
  let ys = textureSample(y_tex, samp, in.uv).r;
  let u = textureSample(u_tex, samp, in.uv);
  let v = textureSample(v_tex, samp, in.uv);
  var cbs: f32;
  var crs: f32;
  if (p.coeffs.w > 0.5) {
    cbs = u.r;
    crs = u.g;
  } else {
    cbs = u.r;
    crs = v.r;
  }
  let rgb = yuv_to_rgb(ys, cbs, crs, p.coeffs.x, p.coeffs.y, p.coeffs.z);
  return vec4<f32>(rgb, p.trans_opacity.z);
}
