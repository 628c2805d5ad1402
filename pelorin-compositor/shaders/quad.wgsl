// pelorin.quad.wgsl: put in front of every other shader of this folder when the library is
// built. A layer is a unit quad centred on the origin, drawn as two triangles from the vertex
// index alone (no vertex buffer), and placed on the canvas by the matrix and translation its
// shader's uniform block carries.

// Corner `i` of the quad, in the layer's own axes: x right, y down, -0.5 to 0.5.
fn quad_corner(i: u32) -> vec2<f32> {
  var corners = array<vec2<f32>, 6>(
    vec2<f32>(-0.5, -0.5), vec2<f32>(0.5, -0.5), vec2<f32>(-0.5, 0.5),
    vec2<f32>(-0.5, 0.5), vec2<f32>(0.5, -0.5), vec2<f32>(0.5, 0.5));
  return corners[i];
}

// The clip-space position of corner c: `linear` holds the columns of the corner to clip-space
// matrix (m00, m10, m01, m11), `translation` the clip-space centre of the quad.
fn placed_corner(c: vec2<f32>, linear: vec4<f32>, translation: vec2<f32>) -> vec4<f32> {
  let m = linear;
  let t = translation;
  return vec4<f32>(m.x * c.x + m.z * c.y + t.x, m.y * c.x + m.w * c.y + t.y, 0.0, 1.0);
}

// The texture coordinates at corner c of a quad showing `uv_rect`: top-left (xy), bottom-right
// (zw).
fn corner_uv(c: vec2<f32>, uv_rect: vec4<f32>) -> vec2<f32> {
  return uv_rect.xy + (uv_rect.zw - uv_rect.xy) * (c + vec2<f32>(0.5, 0.5));
}

// What the vertex stage of a textured quad hands its fragments.
struct TexturedVertex {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

// Vertex `i` of a textured quad placed by `linear` and `translation` (as for placed_corner),
// showing `uv_rect` (as for corner_uv).
fn textured_vertex(i: u32, linear: vec4<f32>, translation: vec2<f32>, uv_rect: vec4<f32>) -> TexturedVertex {
  let c = quad_corner(i);
  var out: TexturedVertex;
  out.position = placed_corner(c, linear, translation);
  out.uv = corner_uv(c, uv_rect);
  return out;
}

// A texture drawn smaller than its size, filtered trilinearly over its mipmap: level 0 is
// `base` itself, sampled by `near` (linear, one level), and levels 1, 2, ... are levels 0,
// 1, ... of `less`, sampled by `far` (linear between levels). `lod` is the level of detail the
// CPU took for the draw, as the GPU would take it from the derivatives (a placed quad maps
// the texture affinely: one level all over). `levels` says which levels the pipeline reads,
// as the CPU chose them from that level: kLevel0 alone (drawn at or above its size), or
// kLevels0And1 mixed (the level lies between 0 and 1), or kBelowLevel0 (1 or more). It is a
// pipeline's constant, so each pipeline runs only its own reads: a branch on a value would
// cost the CPU rasteriser every path on every pixel. Called in uniform control flow: the
// sample of level 0 takes derivatives.
const kLevel0 = 0u;
const kLevels0And1 = 1u;
const kBelowLevel0 = 2u;

fn sampled(base: texture_2d<f32>, less: texture_2d<f32>, near: sampler, far: sampler, uv: vec2<f32>, lod: f32,
           levels: u32) -> vec4<f32> {
  if (levels == kBelowLevel0) {
    return textureSampleLevel(less, far, uv, max(lod - 1.0, 0.0));
  }
  if (levels == kLevels0And1) {
    return mix(textureSample(base, near, uv), textureSampleLevel(less, far, uv, 0.0), clamp(lod, 0.0, 1.0));
  }
  return textureSample(base, near, uv);
}
