// pelorin.yuv.wgsl: a decoded YUV 4:2:0 frame (NV12 or I420) converted to R'G'B' on a placed
// quad. Output is straight alpha equal to the layer opacity.
// quad_corner, placed_corner, corner_uv and sampled come from quad.wgsl, put in front of this
// file.

struct Placement {
  linear: vec4<f32>,         // columns of the unit-quad to clip-space matrix: m00, m10, m01, m11
  trans_opacity: vec4<f32>,  // clip-space translation x, y; layer opacity; unused
  uv_rect: vec4<f32>,        // texture coordinates at the top-left (xy) and bottom-right (zw)
  coeffs: vec4<f32>,         // Kr, Kb, full range (1) or limited (0), NV12 (1) or I420 (0)
  chroma_rect: vec4<f32>,    // the chroma texture's coordinates at the same corners as uv_rect
  lod: vec4<f32>,            // level of detail of luma, of chroma; unused, unused
};

@group(0) @binding(0) var y_tex: texture_2d<f32>;
@group(0) @binding(1) var u_tex: texture_2d<f32>;  // Cb (I420) or interleaved Cb/Cr (NV12)
@group(0) @binding(2) var v_tex: texture_2d<f32>;  // Cr (I420); not read for NV12
@group(0) @binding(3) var samp: sampler;
@group(0) @binding(4) var<uniform> p: Placement;
// For a frame drawn smaller than its size: each plane's reduced copies (the plane itself for
// one that needs none), and their sampler.
@group(0) @binding(5) var y_less: texture_2d<f32>;
@group(0) @binding(6) var u_less: texture_2d<f32>;
@group(0) @binding(7) var v_less: texture_2d<f32>;
@group(0) @binding(8) var samp_less: sampler;
// Luma again, with the nearest sampler, for a direct read of luma (the GL backend reads another
// texture where one is paired with two samplers).
@group(0) @binding(9) var y_texel: texture_2d<f32>;
@group(0) @binding(10) var samp_texel: sampler;

// Each plane's texture holds only the samples of the visible picture (and the chroma samples
// that share their place), so the two are addressed apart.
struct VideoVertex {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) chroma_uv: vec2<f32>,
};

@vertex
fn vs(@builtin(vertex_index) vertex_index: u32) -> VideoVertex {
  let c = quad_corner(vertex_index);
  var out: VideoVertex;
  out.position = placed_corner(c, p.linear, p.trans_opacity.xy);
  out.uv = corner_uv(c, p.uv_rect);
  out.chroma_uv = corner_uv(c, p.chroma_rect);
  return out;
}

// Full range subtracts 0 and scales by 1, which leaves every value exactly as it is: one
// expression for both ranges spares the CPU rasteriser a branch it would run both sides of.
fn yuv_to_rgb(ys: f32, cbs: f32, crs: f32, kr: f32, kb: f32, full: f32) -> vec3<f32> {
  let is_full = full > 0.5;
  let y_offset = select(16.0 / 255.0, 0.0, is_full);
  let y_scale = select(255.0 / 219.0, 1.0, is_full);
  let c_scale = select(255.0 / 224.0, 1.0, is_full);
  let y = (ys - y_offset) * y_scale;
  let cb = (cbs - 128.0 / 255.0) * c_scale;
  let cr = (crs - 128.0 / 255.0) * c_scale;
  let kg = 1.0 - kr - kb;
  let r = y + 2.0 * (1.0 - kr) * cr;
  let b = y + 2.0 * (1.0 - kb) * cb;
  let g = y - (2.0 * (1.0 - kr) * kr / kg) * cr - (2.0 * (1.0 - kb) * kb / kg) * cb;
  return clamp(vec3<f32>(r, g, b), vec3<f32>(0.0), vec3<f32>(1.0));
}

fn rgba(ys: f32, cbs: f32, crs: f32) -> vec4<f32> {
  return vec4<f32>(yuv_to_rgb(ys, cbs, crs, p.coeffs.x, p.coeffs.y, p.coeffs.z), p.trans_opacity.z);
}

// What a pipeline reads, fixed when it is made. Where texels lie one to one on pixels, each
// pixel centre is a luma texel centre, where the filter would return the texel itself:
// `luma_direct` reads it, by the nearest filter, which costs the CPU rasteriser less than a
// load does. Chroma sits between luma samples and is always filtered. Drawn
// smaller than its size, each plane is averaged over the samples a pixel covers, at its own
// level of detail: chroma, half as wide, is one level less shrunk than luma. The levels read
// are those of `sampled` (quad.wgsl).
override nv12: bool = true;           // chroma interleaved in u_tex; else Cb in u_tex, Cr in v_tex
override luma_direct: bool = false;
override luma_levels: u32 = kLevel0;
override chroma_levels: u32 = kLevel0;

fn luma_texel(uv: vec2<f32>) -> f32 {
  return textureSampleLevel(y_texel, samp_texel, uv, 0.0).r;
}

@fragment
fn fs(in: VideoVertex) -> @location(0) vec4<f32> {
  var y: f32;
  if (luma_direct) {
    y = luma_texel(in.uv);
  } else {
    y = sampled(y_tex, y_less, samp, samp_less, in.uv, p.lod.x, luma_levels).r;
  }
  let c = sampled(u_tex, u_less, samp, samp_less, in.chroma_uv, p.lod.y, chroma_levels);
  if (nv12) {
    return rgba(y, c.r, c.g);
  }
  return rgba(y, c.r, sampled(v_tex, v_less, samp, samp_less, in.chroma_uv, p.lod.y, chroma_levels).r);
}
