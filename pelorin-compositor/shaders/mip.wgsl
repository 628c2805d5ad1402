// pelorin.mip.wgsl: one level of a texture's mipmap, drawn over the whole level from the
// level above it (`src`): each texel is the mean of the source area it covers, texels
// partly covered weighed by their share. A level is half its source's size, rounded down,
// and at least 1: each texel covers 2 source texels on an even axis and up to 3 otherwise.
// quad_corner comes from quad.wgsl, put in front of this file.

@group(0) @binding(0) var src: texture_2d<f32>;

@vertex
fn vs(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
  let c = quad_corner(vertex_index) * 2.0;
  return vec4<f32>(c.x, c.y, 0.0, 1.0);
}

// Both axes of the source even: exactly 2 x 2 texels.
@fragment
fn fs_half(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
  let at = vec2<i32>(floor(position.xy)) * 2;
  return 0.25 * (textureLoad(src, at, 0) + textureLoad(src, at + vec2<i32>(1, 0), 0) +
                 textureLoad(src, at + vec2<i32>(0, 1), 0) + textureLoad(src, at + vec2<i32>(1, 1), 0));
}

// Any sizes: a footprint up to 3 texels wide touches at most 4 on each axis.
@fragment
fn fs_area(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
  let src_size = vec2<f32>(textureDimensions(src));
  let scale = src_size / max(floor(src_size * 0.5), vec2<f32>(1.0));
  let lo = floor(position.xy) * scale;
  let hi = lo + scale;
  let first = floor(lo);
  let last = vec2<i32>(src_size) - vec2<i32>(1);
  var sum = vec4<f32>(0.0);
  for (var j = 0; j < 4; j++) {
    let y = first.y + f32(j);
    let wy = max(min(y + 1.0, hi.y) - max(y, lo.y), 0.0);
    for (var i = 0; i < 4; i++) {
      let x = first.x + f32(i);
      let wx = max(min(x + 1.0, hi.x) - max(x, lo.x), 0.0);
      sum += (wx * wy) * textureLoad(src, min(vec2<i32>(i32(x), i32(y)), last), 0);
    }
  }
  return sum / (scale.x * scale.y);
}
