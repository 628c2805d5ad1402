/*
 * Builds the Scene drawn for a project at one time, and fits a scene into another output size.
 * build_scene snaps the time to a project tick, walks the tracks in timeline order, and for each
 * enabled non-audio track with a clip at that tick samples the clip's transform into a
 * LayerPlacementInput. A media clip then becomes an image or video layer sized to fit the canvas,
 * and a generated clip becomes a text, solid or shape layer through clip_layer. Layers are
 * appended in track order, and an error from finding a clip or its source tick abandons the whole
 * scene.
 */
#include "pelorin/render/scene.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/generated.hpp"
#include "pelorin/models/keyframes.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/models/track_kind.hpp"
#include "pelorin/unicode/utf8.hpp"
#include "placement.hpp"
#include "scene_steps.hpp"

namespace pelorin::render {

namespace {

using models::Color;
using models::Generator;
using models::Vec2;

// π/180 as a float.
constexpr float kDegreesToRadians = 0.017453292f;

// The Unicode White_Space property, which is fixed.
bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Copies the placement into the layer's fields in their declared order, between the body and its
// size.
SceneLayer placed(LayerKind body, LayerSize size, const LayerPlacementInput& p) {
  SceneLayer layer{std::move(body), p.center, p.anchor, p.uv, size, p.rotation, p.opacity};
  return layer;
}

// Text is sized against a 1080-pixel-tall reference: style size 48 on a 720-tall canvas gives a
// font size of 48 × 720 / 1080 = 32. The clip scale is not folded into the font; it travels as the
// layer's Scale factor.
std::optional<SceneLayer> text_layer(const Generator::Text& text, const LayerPlacementInput& p, std::uint32_t height,
                                     float scale) {
  std::string shown = models::apply_text_case(text.style.case_, text.content);
  // Case is applied first, so the blank test sees exactly the characters that would be drawn.
  if (is_blank_text(shown)) return std::nullopt;
  TextLayerStyle style;
  style.family = text.style.font;
  style.font_size = text.style.size * static_cast<float>(height) / 1080.0f;
  style.line_height = style.font_size * text.style.line_spacing;
  style.color = text.style.fill;
  style.padding = 0;
  style.align = text.style.align_h;
  return placed(LayerKind{LayerKind::Text{std::move(shown), std::move(style)}}, LayerSize{LayerSize::Scale{scale}}, p);
}

std::optional<SceneLayer> path_layer(const Generator::Shape& shape, const models::ShapePath& path,
                                     const LayerPlacementInput& p, std::uint32_t height, float scale, double local) {
  // A single point or none outlines nothing, so no layer is made.
  if (path.points.size() < 2) return std::nullopt;
  LayerKind::PathShape body;
  body.points = path.points;
  body.closed = path.closed;
  body.fill = models::sample_color_param(shape.rgba, local, Color{});
  if (shape.stroke) {
    body.stroke = PathStroke{models::sample_color_param(shape.stroke->rgba, local, Color{}),
                             std::fmax(models::sample_scalar_param(shape.stroke->width, local, 0.0f), 0.0f)};
  }
  // Canvas height over the 1080 reference, as for text and other shapes.
  const float reference = static_cast<float>(height) / 1080.0f;
  body.raster_scale = scale > 0.0f ? reference : reference * scale;
  return placed(LayerKind{std::move(body)}, LayerSize{LayerSize::Scale{scale}}, p);
}

std::optional<SceneLayer> shape_layer(const Generator::Shape& shape, const LayerPlacementInput& p,
                                      std::uint32_t height, float scale, double local) {
  // Paths take their own route; every other shape is drawn as a quad of width w and height h.
  if (const auto* path = std::get_if<models::Shape::Path>(&shape.shape.value))
    return path_layer(shape, path->path, p, height, scale, local);

  // Stored sizes are in 1080-tall units, scaled to the canvas and by the clip: width 200 on a
  // 540-tall canvas at scale 1.5 gives 200 × 0.5 × 1.5 = 150 pixels.
  const float f = static_cast<float>(height) / 1080.0f * scale;
  const float w = models::sample_scalar_param(shape.width, local, 0.0f) * f;
  const float h = models::sample_scalar_param(shape.height, local, 0.0f) * f;
  // NaN and infinite sizes from a stored project draw nothing rather than an unbounded quad.
  if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  // fmax turns both a negative and a NaN radius into 0.
  const float r = std::fmax(models::sample_scalar_param(shape.corner_radius, local, 0.0f) * f, 0.0f);
  std::optional<shapes::SdfStroke> stroke;
  if (shape.stroke) {
    stroke = shapes::SdfStroke{models::sample_color_param(shape.stroke->rgba, local, Color{}),
                               std::fmax(models::sample_scalar_param(shape.stroke->width, local, 0.0f) * f, 0.0f)};
  }
  const Color fill = models::sample_color_param(shape.rgba, local, Color{});

  // A stroke-less rectangle with no rounding needs no signed-distance shading, so it becomes a
  // plain Solid of the same size.
  if (shape.shape.kind() == models::Shape::Kind::Rectangle && !stroke && r == 0.0f)
    return placed(LayerKind{LayerKind::Solid{fill}}, LayerSize{LayerSize::Pixels{w, h}}, p);

  const std::optional<shapes::SdfParams> params = shapes::sdf_params_for(shape.shape, r, local);
  // When sdf_params_for gives no parameters for this shape, the clip draws nothing.
  if (!params) return std::nullopt;
  // The padding depends on the stroke width, or on none when unstroked.
  const float pad = shapes::sdf_padding(stroke ? std::optional<float>(stroke->width) : std::nullopt);
  return placed(LayerKind{LayerKind::SdfShape{*params, fill, stroke, pad}}, LayerSize{LayerSize::Pixels{w, h}}, p);
}

// A pool entry drawn as a picture, or none for audio-only media.
std::expected<std::optional<LayerKind>, models::ModelError> media_body(const models::Clip& clip,
                                                                       const models::ClipSource::Media& slice,
                                                                       const models::MediaSource& media,
                                                                       models::RationalTime at) {
  // A still image always yields a picture layer; its size is set by the caller.
  if (media.is_image) return LayerKind{LayerKind::Image{slice.media}};
  // Zero width with audio marks sound-only media, which adds no layer rather than an empty quad.
  if (media.width == 0 && media.has_audio) return std::nullopt;
  auto source = models::source_tick_at(clip, at);
  if (!source) return std::unexpected(std::move(source.error()));
  // When source_tick_at gives no tick for this time, the clip shows no picture at this frame.
  if (!*source) return std::nullopt;
  return LayerKind{LayerKind::Video{slice.media, **source}};
}

// The largest magnitude the scale reaches over the clip. Between two keyframes the value is
// the first plus the eased fraction of the step; a Bézier easing's fraction stays inside the
// hull of its control points, so it may overshoot by as much as they reach past 0 and 1.
// Anything not finite gives infinity: the picture whole.
float largest_scale(const models::ScalarParam& scale) {
  float most = 0.0f;
  // Once NaN has made `most` infinite, later values cannot lower it, since fmax with infinity
  // stays infinite.
  const auto take = [&](float v) { most = std::isnan(v) ? INFINITY : std::fmax(most, std::fabs(v)); };
  if (const float* c = scale.constant_value()) {
    take(*c);
    return most;
  }
  const std::vector<models::Keyframe<float>>& kf = *scale.keyframes();
  if (kf.empty()) return 1.0f;  // sampled as the default
  for (std::size_t i = 0; i < kf.size(); ++i) {
    take(kf[i].v);
    // The last keyframe has no step after it; non-Bézier easings add only their keyframe values.
    if (i + 1 == kf.size() || kf[i].e.kind != models::EasingKind::Bezier) continue;
    // Example: a step from 1.0 to 2.0 with points[1] = -0.2 and points[3] = 1.3 gives low -0.2 and
    // high 1.3, so 0.8 and 2.3 are taken and the largest is 2.3.
    const float low = std::fmin(0.0f, std::fmin(kf[i].e.points[1], kf[i].e.points[3]));
    const float high = std::fmax(1.0f, std::fmax(kf[i].e.points[1], kf[i].e.points[3]));
    const float step = kf[i + 1].v - kf[i].v;
    take(kf[i].v + step * low);
    take(kf[i].v + step * high);
  }
  return most;
}

LayerSize media_size(const models::MediaSource& media, std::uint32_t width, std::uint32_t height, float scale) {
  const float mw = static_cast<float>(media.width), mh = static_cast<float>(media.height);
  // Fits inside the canvas keeping aspect: 1920×1080 media on a 1080×1920 canvas gives min(0.5625,
  // 1.78) = 0.5625, so 1080×607.5 before the clip scale. A zero side leaves fit at 1, giving that
  // side 0.
  const float fit = (media.width == 0 || media.height == 0)
                        ? 1.0f
                        : std::min(static_cast<float>(width) / mw, static_cast<float>(height) / mh);
  return LayerSize{LayerSize::Pixels{mw * fit * scale, mh * fit * scale}};
}

}  // namespace

// Stops at the first code point that would leave ink; empty text runs no loop and counts as blank.
bool is_blank_text(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const unicode::Utf8Char c = unicode::next_utf8(text, i);
    // An ill-formed sequence is drawn as U+FFFD, so it is ink.
    if (!c.well_formed || !is_white_space(c.code_point)) return false;
    i += c.length;
  }
  return true;
}

std::int64_t project_tick(const models::Project& project, models::RationalTime time) noexcept {
  // Only the value at the project frame rate is kept.
  return models::rescale_time(time, project.timeline.frame_rate).value;
}

std::optional<SceneLayer> clip_layer(const Generator& content, const LayerPlacementInput& placement,
                                     std::uint32_t canvas_width, std::uint32_t canvas_height, float scale,
                                     std::int64_t local_tick) {
  const double local = static_cast<double>(local_tick);
  // Parameters are sampled at the clip-local tick as a double.
  switch (content.kind()) {
    case Generator::Kind::Text:
      return text_layer(std::get<Generator::Text>(content.value), placement, canvas_height, scale);
    case Generator::Kind::SolidColor:
      // A solid colour fills the whole canvas, times the clip scale.
      return placed(LayerKind{LayerKind::Solid{std::get<Generator::SolidColor>(content.value).rgba}},
                    LayerSize{LayerSize::Pixels{static_cast<float>(canvas_width) * scale,
                                                static_cast<float>(canvas_height) * scale}},
                    placement);
    case Generator::Kind::Shape:
      return shape_layer(std::get<Generator::Shape>(content.value), placement, canvas_height, scale, local);
    case Generator::Kind::Sticker:
    case Generator::Kind::Effect:
    case Generator::Kind::Filter:
    case Generator::Kind::Adjustment:
      // These kinds produce no layer of their own here.
      return std::nullopt;
  }
  // Reached only for a kind outside the listed enumerators.
  return std::nullopt;
}

std::expected<Scene, models::ModelError> build_scene(const models::Project& project, models::RationalTime time) {
  const std::int64_t tick = project_tick(project, time);
  // Clips are looked up at the frame's own tick, so every time inside a frame yields the same
  // scene.
  const models::RationalTime at{tick, project.timeline.frame_rate};
  const models::OutputSize size = output_size(project);
  const std::uint32_t W = size.width, H = size.height;
  const auto& bg = project.timeline.canvas.background;

  Scene scene;
  scene.width = W;
  scene.height = H;
  // The background is always fully opaque.
  scene.background = Color{bg[0], bg[1], bg[2], 255};

  // Each layer is pushed in this order, so the order of scene.layers follows the track order.
  for (const models::TrackId track_id : models::tracks_in_order(project.timeline)) {
    const models::Track* track = models::find_track(project.timeline, track_id);
    if (track->kind == models::TrackKind::Audio || !track->enabled) continue;
    auto found = models::clip_at(*track, at);
    if (!found) return std::unexpected(std::move(found.error()));
    const models::Clip* clip = *found;
    if (clip == nullptr) continue;

    // Transform keyframes are relative to the clip start; saturation keeps extreme ticks from
    // overflowing.
    const std::int64_t local = models::saturating_sub(tick, clip->timeline.start.value);
    const models::TransformValue t = models::transform_at(clip->transform, local);
    LayerPlacementInput p;
    // Position is an offset from the canvas centre in canvas fractions: (0, 0) gives (W/2, H/2),
    // and x = 0.5 on a 1920-wide canvas gives 1920.
    p.center = Vec2{(t.position.x + 0.5f) * static_cast<float>(W), (t.position.y + 0.5f) * static_cast<float>(H)};
    p.anchor = t.anchor_point;
    p.rotation = t.rotation * kDegreesToRadians;
    // A NaN opacity becomes 0, drawing the layer invisibly rather than passing NaN on.
    p.opacity = clamp_or_low(t.opacity, 0.0f, 1.0f);
    p.uv = crop_uv(clip->crop, clip->flip_h, clip->flip_v);

    if (const auto* slice = clip->content.media()) {
      const models::MediaSource* media = models::find_media(project, slice->media);
      // A clip whose media is not in the pool is skipped, not an error.
      if (media == nullptr) continue;
      auto body = media_body(*clip, *slice, *media, at);
      if (!body) return std::unexpected(std::move(body.error()));
      if (!*body) continue;
      // A still records the largest size its clip ever draws it at, over every keyframe, so the
      // size it is decoded at (still_asked) does not change from frame to frame.
      if (auto* image = std::get_if<LayerKind::Image>(&(*body)->value)) {
        const LayerSize largest = media_size(*media, W, H, largest_scale(clip->transform.scale));
        // media_size always returns Pixels, so pixels() is set here.
        image->largest_drawn_width = largest.pixels()->width;
        image->largest_drawn_height = largest.pixels()->height;
      }
      // The current frame is drawn at this tick's sampled scale, not the largest.
      scene.layers.push_back(placed(std::move(**body), media_size(*media, W, H, t.scale), p));
    } else if (const auto* generated = clip->content.generated()) {
      if (auto layer = clip_layer(*generated, p, W, H, t.scale, local)) scene.layers.push_back(std::move(*layer));
    }
  }
  return scene;
}

void rescale_scene(Scene& scene, std::uint32_t width, std::uint32_t height) {
  // With any zero side there is no ratio to fit by, so the scene is left unchanged.
  if (scene.width == 0 || scene.height == 0 || width == 0 || height == 0) return;
  const float W = static_cast<float>(scene.width), H = static_cast<float>(scene.height);
  // Example: 1920×1080 into 1280×1280 gives s = min(0.667, 1.185) = 0.667, dx = 0 and dy = (1280 −
  // 720) / 2 = 280, a letterboxed band.
  const float s = std::min(static_cast<float>(width) / W, static_cast<float>(height) / H);
  const float dx = (static_cast<float>(width) - W * s) / 2.0f;
  const float dy = (static_cast<float>(height) - H * s) / 2.0f;
  for (SceneLayer& layer : scene.layers) {
    layer.center.x = layer.center.x * s + dx;
    layer.center.y = layer.center.y * s + dy;
    if (auto* px = std::get_if<LayerSize::Pixels>(&layer.size.value)) {
      px->width *= s;
      px->height *= s;
    } else if (auto* k = std::get_if<LayerSize::Scale>(&layer.size.value)) {
      k->factor *= s;
    }
    if (auto* image = std::get_if<LayerKind::Image>(&layer.body.value)) {
      // The largest drawn size follows the output, so a still is decoded for the size it is
      // actually shown at.
      image->largest_drawn_width *= s;
      image->largest_drawn_height *= s;
    }
    // A path keeps its raster scale: its bitmap is already drawn s times as large through
    // the Scale factor, as a text layer is.
    if (auto* sdf = std::get_if<LayerKind::SdfShape>(&layer.body.value)) {
      // SDF padding and stroke are in pixels and scale with the quad.
      sdf->pad *= s;
      if (sdf->stroke) sdf->stroke->width *= s;
    }
  }
  // Set last; the ratio above is taken from the old size.
  scene.width = width;
  scene.height = height;
}

}  // namespace pelorin::render
