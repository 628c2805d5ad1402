#include "placement.hpp"

#include <algorithm>
#include <cmath>

#include "scene_steps.hpp"

namespace pelorin::render {

namespace {

// One axis of an image drawn against its layer's box, in image pixels: where the part kept
// by the crop lies in the image (fractions, swapped when flipped), and how far the image's
// middle lies from the box's middle once flipped.
struct AxisInBox {
  float t0 = 0.0f, t1 = 1.0f;
  float offset = 0.0f;
};

// The box spans [box_start, box_start + box_side] of an image `side` pixels long; c0 and c1
// are the crop's fractions of the box, c1 < c0 when flipped. A crop edge on the box's edge
// goes on to the image's edge, so that ink beyond the box is kept unless cropped away. The
// kept part of the image is drawn in its place and mirrored within itself (kept_part); the
// offset moves it so that a flip mirrors about the middle of the crop rectangle (of the box
// itself when uncropped). None when nothing of the image is kept.
std::optional<AxisInBox> axis_in_box(float box_start, float box_side, float side, float c0, float c1) {
  const float lo = std::fmin(c0, c1), hi = std::fmax(c0, c1);
  const float t_lo = lo <= 0.0f ? 0.0f : std::clamp((box_start + lo * box_side) / side, 0.0f, 1.0f);
  const float t_hi = hi >= 1.0f ? 1.0f : std::clamp((box_start + hi * box_side) / side, 0.0f, 1.0f);
  if (!(t_lo < t_hi)) return std::nullopt;
  AxisInBox axis{t_lo, t_hi, side / 2.0f - (box_start + box_side / 2.0f)};
  if (c0 > c1) {
    const float middle = box_start + (lo + hi) / 2.0f * box_side;
    axis.offset += 2.0f * middle - (t_lo + t_hi) * side;
    std::swap(axis.t0, axis.t1);
  }
  return axis;
}

// An offset along a layer's own axes, turned by its rotation (radians, clockwise on screen)
// onto the canvas's.
models::Vec2 turned(float ox, float oy, float rotation) {
  const float c = std::cos(rotation), s = std::sin(rotation);
  return {ox * c - oy * s, ox * s + oy * c};
}

}  // namespace

// The crop is held inside the picture before the flips exchange its bounds: a file's crop of
// negative or NaN size keeps nothing, where exchanged bounds would show a mirrored part.
compositor::UvRect crop_uv(const models::CropRect& crop, bool flip_h, bool flip_v) noexcept {
  const auto held = [](float v) { return clamp_or_low(v, 0.0f, 1.0f); };
  const float u0 = held(crop.x), v0 = held(crop.y);
  compositor::UvRect uv{u0, v0, std::fmax(u0, held(crop.x + crop.w)), std::fmax(v0, held(crop.y + crop.h))};
  if (flip_h) std::swap(uv.u0, uv.u1);
  if (flip_v) std::swap(uv.v0, uv.v1);
  return uv;
}

compositor::LayerPlacement layer_placement(const SceneLayer& layer, std::uint32_t scene_width,
                                           std::uint32_t scene_height,
                                           std::optional<std::pair<float, float>> bitmap) {
  float w = 0.0f, h = 0.0f;
  if (bitmap) {
    const float k = layer.size.scale() ? layer.size.scale()->factor : 1.0f;
    w = k * bitmap->first;
    h = k * bitmap->second;
  } else if (const auto* px = layer.size.pixels()) {
    w = px->width;
    h = px->height;
  } else {
    w = static_cast<float>(scene_width);
    h = static_cast<float>(scene_height);
  }
  const float ox = (0.5f - layer.anchor.x) * w;
  const float oy = (0.5f - layer.anchor.y) * h;
  models::Vec2 centre = layer.center;
  if (!(ox == 0.0f && oy == 0.0f)) {
    const models::Vec2 by = turned(ox, oy, layer.rotation);
    centre.x += by.x;
    centre.y += by.y;
  }
  return compositor::LayerPlacement{centre.x, centre.y, w, h, layer.rotation, layer.opacity};
}

std::optional<BitmapInBox> bitmap_in_box(const SceneLayer& layer, std::uint32_t scene_width,
                                         std::uint32_t scene_height, const core::LayerBitmap::Box& box,
                                         std::uint32_t image_width, std::uint32_t image_height, float resolution) {
  const auto iw = static_cast<float>(image_width), ih = static_cast<float>(image_height);
  const auto x = axis_in_box(box.x, box.width, iw, layer.uv.u0, layer.uv.u1);
  const auto y = axis_in_box(box.y, box.height, ih, layer.uv.v0, layer.uv.v1);
  if (!x || !y) return std::nullopt;
  const compositor::LayerPlacement at =
      layer_placement(layer, scene_width, scene_height,
                      std::pair<float, float>{box.width / resolution, box.height / resolution});
  // Canvas pixels per image pixel along the layer's axes, as the box is scaled.
  const float k = (layer.size.scale() ? layer.size.scale()->factor : 1.0f) / resolution;
  const models::Vec2 by = turned(x->offset * k, y->offset * k, layer.rotation);
  compositor::LayerPlacement placement = at;
  placement.center_x += by.x;
  placement.center_y += by.y;
  placement.width = iw * k;
  placement.height = ih * k;
  return BitmapInBox{placement, compositor::UvRect{x->t0, y->t0, x->t1, y->t1}};
}

std::optional<KeptPart> kept_part(const compositor::LayerPlacement& box, compositor::UvRect uv) {
  const float left = std::fmin(uv.u0, uv.u1), right = std::fmax(uv.u0, uv.u1);
  const float top = std::fmin(uv.v0, uv.v1), bottom = std::fmax(uv.v0, uv.v1);
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  KeptPart kept{box, uv};
  // Nothing is recomputed for the whole picture, so that it lands exactly where it did.
  if (left == 0.0f && right == 1.0f && top == 0.0f && bottom == 1.0f) return kept;
  const models::Vec2 by = turned(((left + right) * 0.5f - 0.5f) * box.width,
                                 ((top + bottom) * 0.5f - 0.5f) * box.height, box.rotation);
  kept.placement.center_x = box.center_x + by.x;
  kept.placement.center_y = box.center_y + by.y;
  kept.placement.width = (right - left) * box.width;
  kept.placement.height = (bottom - top) * box.height;
  return kept;
}

compositor::UvRect in_decoded_still(compositor::UvRect uv, const decoder::StillEdges& edges) noexcept {
  const auto across = [&](float u) { return edges.left + u * (edges.right - edges.left); };
  const auto down = [&](float v) { return edges.top + v * (edges.bottom - edges.top); };
  return {across(uv.u0), down(uv.v0), across(uv.u1), down(uv.v1)};
}

}  // namespace pelorin::render
