// pelorin.rgba.wgsl: a premultiplied RGBA bitmap (text, paths, stills) on a placed quad.
// The result stays premultiplied; the pipeline blends it with the premultiplied form.
// TexturedVertex, textured_vertex and sampled come from quad.wgsl, put in front of this file.

struct Placement {
  linear: vec4<f32>,         // columns of the unit-quad to clip-space matrix: m00, m10, m01, m11
  trans_opacity: vec4<f32>,  // clip-space translation x, y; layer opacity; unused
  uv_rect: vec4<f32>,        // texture coordinates at the top-left (xy) and bottom-right (zw)
  lod: vec4<f32>,            // level of detail of the bitmap; unused, unused, unused
};

@group(0) @binding(0) var tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> p: Placement;
// For a bitmap drawn smaller than its size: its reduced copies, and their sampler.
@group(0) @binding(3) var less: texture_2d<f32>;
@group(0) @binding(4) var samp_less: sampler;

@vertex
fn vs(@builtin(vertex_index) vertex_index: u32) -> TexturedVertex {
  return textured_vertex(vertex_index, p.linear, p.trans_opacity.xy, p.uv_rect);
}

// What a pipeline reads, fixed when it is made. Where texels lie one to one on pixels, each
// pixel centre is a texel centre, where the filter returns the texel itself: `direct` reads
// it. Drawn smaller than its size, each pixel averages the texels it covers, over the levels
// of `sampled` (quad.wgsl).
override direct: bool = false;
override levels: u32 = kLevel0;

@fragment
fn fs(in: TexturedVertex) -> @location(0) vec4<f32> {
  if (direct) {
    let texel = vec2<i32>(floor(in.uv * vec2<f32>(textureDimensions(tex))));
    return textureLoad(tex, texel, 0) * p.trans_opacity.z;
  }
  // Premultiplied texels filter without bleeding the colour of transparent neighbours.
  return sampled(tex, less, samp, samp_less, in.uv, p.lod.x, levels) * p.trans_opacity.z;
}
