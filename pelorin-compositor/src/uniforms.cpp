/*
 * Computes the uniform values the compositor's shaders read for each layer, plus byte-level
 * helpers for uploading and reading back bitmaps. The uniforms are a 2x2 linear part and a
 * translation that carry a canvas rectangle into clip space, texture-coordinate rectangles,
 * colour-matrix coefficients and a mip level. solid_uniform, bitmap_uniform and video_uniform all
 * build on placement_linear and placement_translation. The two textured ones then pass the matrix
 * they just made to level_of_detail, so the level follows the exact placement. The predicates
 * texels_one_to_one, covers_canvas, full_opacity and every_pixel_opaque are pure tests on the same
 * numbers, and no state is kept between calls.
 */
#include "uniforms.hpp"

#include <algorithm>
#include <cmath>

namespace pelorin::compositor {

// With theta 0 the columns are (2w/canvas_w, 0) and (0, -2h/canvas_h); the second is negated
// because canvas y runs down while clip-space y runs up. For w = 100 on a 200-wide canvas the x
// column is 1.0, half of clip space's width of 2. A turn mixes the sine into both columns, divided
// per axis because clip space is square while the canvas need not be.
Vec4 placement_linear(float w, float h, float theta, float canvas_w, float canvas_h) {
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  return Vec4{2.0f * w * c / canvas_w, -2.0f * w * s / canvas_h, -2.0f * h * s / canvas_w,
              -2.0f * h * c / canvas_h};
}

// The pixel centre goes to clip space. cx = 100 of a 200-wide canvas gives 0, and cy = 0 gives +1,
// the top edge. Opacity rides in z so that one Vec4 carries both.
Vec4 placement_translation(float cx, float cy, float opacity, float canvas_w, float canvas_h) {
  return Vec4{2.0f * cx / canvas_w - 1.0f, 1.0f - 2.0f * cy / canvas_h, opacity, 0.0f};
}

SolidUniform solid_uniform(const LayerPlacement& p, Color color, float canvas_w, float canvas_h) {
  SolidUniform u;
  // Each 8-bit channel goes to 0..1: 255 gives 1.0 and 128 gives about 0.502. The colour is passed
  // as it is, not scaled by alpha.
  u.color = Vec4{color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
  u.linear = placement_linear(p.width, p.height, p.rotation, canvas_w, canvas_h);
  u.trans_opacity = placement_translation(p.center_x, p.center_y, p.opacity, canvas_w, canvas_h);
  return u;
}

BitmapPlacement bitmap_uniform(const LayerPlacement& p, UvRect uv, float image_w, float image_h, float canvas_w,
                               float canvas_h) {
  BitmapPlacement u;
  u.linear = placement_linear(p.width, p.height, p.rotation, canvas_w, canvas_h);
  u.trans_opacity = placement_translation(p.center_x, p.center_y, p.opacity, canvas_w, canvas_h);
  u.uv_rect = Vec4{uv.u0, uv.v0, uv.u1, uv.v1};
  // The level is taken from the matrix just built, so it follows the turn, the scale and the span
  // of the crop together.
  u.lod.x = level_of_detail(u.linear, u.uv_rect, image_w, image_h, canvas_w, canvas_h);
  return u;
}

float level_of_detail(const Vec4& linear, const Vec4& uv_rect, float tex_w, float tex_h, float canvas_w,
                      float canvas_h) {
  // The quad's edges in pixels (y down) are the columns of `linear` times half the canvas;
  // the texture's, in texels, its size times the span of uv_rect. The steps one pixel makes
  // in the texture are the columns of texels * inverse(pixels).
  const double ax = 0.5 * linear.x * canvas_w, ay = -0.5 * linear.y * canvas_h;
  const double bx = 0.5 * linear.z * canvas_w, by = -0.5 * linear.w * canvas_h;
  const double du = double(uv_rect.z - uv_rect.x) * tex_w, dv = double(uv_rect.w - uv_rect.y) * tex_h;
  const double det = ax * by - bx * ay;
  const double across = du * du * by * by + dv * dv * ay * ay;  // step of one pixel across, squared, times det^2
  const double down = du * du * bx * bx + dv * dv * ax * ax;
  // Example: a 400 x 400 texture shown whole on an upright 100 x 100 quad of a 200 x 200 canvas
  // gives ax = by = 100 and ay = bx = 0. It also gives du = dv = 400, det = 10000 and across =
  // down = 1.6e9, so 0.5 * log2(16) = 2, which is four texels per pixel. A quad of zero area makes
  // det 0 and the ratio infinite or NaN.
  const double lod = 0.5 * std::log2(std::max(across, down) / (det * det));
  // Infinite and NaN results, and negative levels where the picture is magnified, all come out as
  // level 0.
  return std::isfinite(lod) && lod > 0.0 ? static_cast<float>(lod) : 0.0f;
}

namespace {

// NaN never equals anything, so a NaN coordinate counts as not whole.
bool whole(float v) { return std::floor(v) == v; }

}  // namespace

bool texels_one_to_one(const LayerPlacement& p, TexelArea area, UvRect crop) {
  const float left = p.center_x - 0.5f * p.width, top = p.center_y - 0.5f * p.height;
  const float texel_x = area.x + crop.u0 * area.width, texel_y = area.y + crop.v0 * area.height;
  // Every comparison is exact float equality. Example: width 64 matches crop 0..0.5 of a 128-texel
  // area, and centre 100 gives left 68, which is whole. A centre of 100.5 gives 68.5 and fails.
  return p.rotation == 0.0f && p.width > 0.0f && p.height > 0.0f && p.width == (crop.u1 - crop.u0) * area.width &&
         p.height == (crop.v1 - crop.v0) * area.height && whole(left) && whole(top) && whole(texel_x) &&
         whole(texel_y);
}

// An opacity above 1 passes as well.
bool full_opacity(const LayerPlacement& p) { return p.opacity >= 1.0f; }

bool covers_canvas(const LayerPlacement& p, float canvas_w, float canvas_h) {
  const float half_w = 0.5f * p.width, half_h = 0.5f * p.height;
  // The edges are compared inclusively. A 200 x 100 layer centred at (100, 50) covers a 200 x 100
  // canvas exactly. Any nonzero rotation fails, even a full turn.
  return p.rotation == 0.0f && p.center_x - half_w <= 0.0f && p.center_y - half_h <= 0.0f &&
         p.center_x + half_w >= canvas_w && p.center_y + half_h >= canvas_h;
}

std::pair<float, float> luma_coefficients(core::ColorMatrix matrix) {
  // The pair is (Kr, Kb); the default branch takes every matrix value not named above.
  switch (matrix) {
    case core::ColorMatrix::Bt601: return {0.299f, 0.114f};
    case core::ColorMatrix::Bt2020: return {0.2627f, 0.0593f};
    default: return {0.2126f, 0.0722f};
  }
}

bool video_one_to_one(const LayerPlacement& p, const core::Frame& frame, UvRect crop) {
  const TexelArea visible{static_cast<float>(frame.visible.x), static_cast<float>(frame.visible.y),
                          static_cast<float>(frame.visible.width), static_cast<float>(frame.visible.height)};
  // texels_one_to_one knows nothing of the frame's orientation, so without this test a turned
  // frame could pass.
  return frame.orientation == core::Orientation::Deg0 && texels_one_to_one(p, visible, crop);
}

namespace {

// The rectangle of `uv` (taken across the picture as it is shown) in the axes the frame is
// stored in, for corner_uv's interpolation along the stored axes, which the quad's turn then
// shows upright.
UvRect stored_axes(UvRect uv, core::Orientation orientation) {
  // Example: Deg90 with the left half shown (u 0..0.5, v 0..1) gives {0, 0.5, 1, 1}, which is
  // stored u 0..1 and v 0.5..1. Each case keeps u0 <= u1 and v0 <= v1 when the input does.
  switch (orientation) {
    case core::Orientation::Deg0: return uv;
    case core::Orientation::Deg90: return {uv.v0, 1.0f - uv.u1, uv.v1, 1.0f - uv.u0};
    case core::Orientation::Deg180: return {1.0f - uv.u1, 1.0f - uv.v1, 1.0f - uv.u0, 1.0f - uv.v0};
    case core::Orientation::Deg270: return {1.0f - uv.v1, uv.u0, 1.0f - uv.v0, uv.u1};
  }
  // Reached only for an orientation value outside the four named ones.
  return uv;
}

}  // namespace

PlaneArea uploaded_luma(const core::Frame& frame) {
  const core::VisibleRect& v = frame.visible;
  // The sums are done in 64 bits so that x + width cannot wrap past 2^32 and slip under the coded
  // size.
  const std::uint64_t right = std::uint64_t{v.x} + v.width, bottom = std::uint64_t{v.y} + v.height;
  if (v.width == 0 || v.height == 0 || right > frame.coded_width || bottom > frame.coded_height)
    return {0, 0, frame.coded_width, frame.coded_height};
  return {v.x, v.y, v.width, v.height};
}

VideoPlacement video_uniform(const LayerPlacement& p, const core::Frame& frame, UvRect crop, bool nv12,
                             float canvas_w, float canvas_h) {
  // Float values of pi/2, pi and 3pi/2 are added to the layer's rotation. placement_linear only
  // takes their cosine and sine.
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPi = 3.1415927f;
  constexpr float kThreeHalfPi = 4.712389f;
  float turn = 0.0f;
  bool quarter = false;
  switch (frame.orientation) {
    case core::Orientation::Deg0: break;
    case core::Orientation::Deg90: turn = kHalfPi; quarter = true; break;
    case core::Orientation::Deg180: turn = kPi; break;
    case core::Orientation::Deg270: turn = kThreeHalfPi; quarter = true; break;
  }
  // The layer is sized in display orientation; a quarter-turned picture spans the layer's
  // height along its own horizontal axis, so that after the turn it fills width x height.
  const float w = quarter ? p.height : p.width;
  const float h = quarter ? p.width : p.height;
  VideoPlacement u;
  u.linear = placement_linear(w, h, p.rotation + turn, canvas_w, canvas_h);
  u.trans_opacity = placement_translation(p.center_x, p.center_y, p.opacity, canvas_w, canvas_h);
  const UvRect stored = stored_axes(crop, frame.orientation);
  const PlaneArea area = uploaded_luma(frame);
  const float ax = static_cast<float>(area.x), ay = static_cast<float>(area.y);
  const float aw = static_cast<float>(area.width), ah = static_cast<float>(area.height);
  const float vx = static_cast<float>(frame.visible.x);
  const float vy = static_cast<float>(frame.visible.y);
  const float vw = static_cast<float>(frame.visible.width);
  const float vh = static_cast<float>(frame.visible.height);
  // The crop is given as fractions of the visible rectangle; this turns it into coordinates of the
  // uploaded texture. When the area equals the visible rectangle the result is `stored` itself.
  // After the whole-plane fallback with visible x = 8 and width 1904 of 1920, u0 = 0 maps to
  // 8/1920.
  u.uv_rect = Vec4{(vx - ax + stored.u0 * vw) / aw, (vy - ay + stored.v0 * vh) / ah,
                   (vx - ax + stored.u1 * vw) / aw, (vy - ay + stored.v1 * vh) / ah};
  // A chroma sample spans two luma samples each way.
  const PlaneArea chroma = uploaded_chroma(area);
  const float cx = static_cast<float>(chroma.x), cy = static_cast<float>(chroma.y);
  const float cw = static_cast<float>(chroma.width), ch = static_cast<float>(chroma.height);
  // Luma positions are halved into chroma positions, measured from the chroma area's origin and
  // divided by its size.
  u.chroma_rect = Vec4{((vx + stored.u0 * vw) * 0.5f - cx) / cw, ((vy + stored.v0 * vh) * 0.5f - cy) / ch,
                       ((vx + stored.u1 * vw) * 0.5f - cx) / cw, ((vy + stored.v1 * vh) * 0.5f - cy) / ch};
  const auto [kr, kb] = luma_coefficients(frame.color.matrix);
  // z flags full range and w selects the biplanar read, both as 0 or 1 floats because the block
  // holds only floats.
  u.coeffs = Vec4{kr, kb, frame.color.full_range ? 1.0f : 0.0f, nv12 ? 1.0f : 0.0f};
  // Chroma gets its own level from its own texture size, so it can differ from the luma level
  // whenever the planes differ in size.
  u.lod = Vec4{level_of_detail(u.linear, u.uv_rect, aw, ah, canvas_w, canvas_h),
               level_of_detail(u.linear, u.chroma_rect, cw, ch, canvas_w, canvas_h), 0.0f, 0.0f};
  return u;
}

std::vector<std::uint8_t> premultiplied_pixels(const core::RgbaImage& image) {
  // The count is widened to size_t before multiplying; width * height * 4 in 32 bits would wrap
  // for large images.
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height * 4;
  std::vector<std::uint8_t> out(count);
  const std::uint8_t* src = image.pixels.data();
  for (std::size_t i = 0; i < count; i += 4) {
    const unsigned a = src[i + 3];
    // Adding 127 before dividing by 255 rounds to nearest. At alpha 128, a channel of 255 gives
    // 32767/255 = 128 and a channel of 1 gives 255/255 = 1. The largest sum, 255*255+127, fits an
    // unsigned.
    out[i + 0] = static_cast<std::uint8_t>((src[i + 0] * a + 127) / 255);
    out[i + 1] = static_cast<std::uint8_t>((src[i + 1] * a + 127) / 255);
    out[i + 2] = static_cast<std::uint8_t>((src[i + 2] * a + 127) / 255);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

bool every_pixel_opaque(const core::RgbaImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height * 4;
  const std::uint8_t* src = image.pixels.data();
  // One test per pixel at the end keeps the loop free of branches.
  unsigned all = 255;
  // An image with no pixels leaves `all` at 255 and is reported opaque.
  for (std::size_t i = 3; i < count; i += 4) all &= src[i];
  return all == 255;
}

std::uint64_t padded_row_bytes(std::uint32_t width) {
  // 64 pixels of 4 bytes make 256 bytes. Width 100 gives 512, 64 gives 256 and 0 gives 0. The
  // 64-bit widening keeps width + 63 from wrapping.
  return (static_cast<std::uint64_t>(width) + 63) / 64 * 256;
}

}  // namespace pelorin::compositor
