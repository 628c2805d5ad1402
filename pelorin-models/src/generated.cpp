/*
 * Validates generated clip content and puts it into a project. A text generator that names an
 * effect preset has its shadow, stroke and background overwritten from a fixed table of six
 * presets. Shape generators are checked for keyframe ordering and for value ranges on size, corner
 * count, path coordinates, stroke width, corner radius and star inner ratio. set_generated_content
 * runs these steps in order: it finds the clip through its track, requires that the clip already
 * holds generated content, applies the preset, checks the generator and checks that the track
 * accepts it. Only after all of that does it replace the content, so any failure leaves the clip
 * unchanged.
 */
#include "pelorin/models/generated.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "content_checks.hpp"
#include "pelorin/models/format.hpp"
#include "pelorin/models/keyframes.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"
#include "shape_edits.hpp"
#include "text_effects.hpp"
#include "timeline_rules.hpp"

namespace pelorin::models {

namespace {

// Upper bound for width and height at each keyframe, reported in reference px.
constexpr float kMaxShapeSize = 8192.0f;
// Bound on the absolute value of each component of every anchor and handle.
constexpr float kMaxPathCoordinate = 8192.0f;
// Polygon sides and star points must both lie in this inclusive range.
constexpr std::uint32_t kMinCorners = 3;
constexpr std::uint32_t kMaxCorners = 20;

// Each entry gives an id, a display name and an optional shadow, stroke and background. No entry
// sets a background, so applying any preset clears an existing one.
constexpr std::array<TextEffectPreset, 6> kPresets{{
    {"neon", "Neon", TextShadow{{57, 255, 20, 200}, 0.35f, 0.0f},
     TextStroke{{57, 255, 20, 255}, 4.0f}, std::nullopt},
    {"shadow", "Shadow", TextShadow{{0, 0, 0, 230}, 0.15f, 8.0f}, std::nullopt, std::nullopt},
    {"outline", "Outline", std::nullopt, TextStroke{{0, 0, 0, 255}, 8.0f}, std::nullopt},
    {"glow", "Glow", TextShadow{{255, 255, 255, 220}, 0.4f, 0.0f}, std::nullopt, std::nullopt},
    {"retro", "Retro", TextShadow{{120, 40, 160, 255}, 0.05f, 10.0f},
     TextStroke{{255, 140, 60, 255}, 5.0f}, std::nullopt},
    {"chrome", "Chrome", TextShadow{{40, 60, 90, 200}, 0.2f, 6.0f},
     TextStroke{{230, 230, 240, 255}, 3.0f}, std::nullopt},
}};

// Applies a single-value check to a constant, or to every keyframe's value in order.
template <class Check>
ModelResult<void> check_each_value(const Param<float>& param, Check check) {
  // A constant is checked once. Otherwise keyframes are checked in list order and the first
  // failure is returned, and an empty list passes here.
  if (const float* c = param.constant_value()) return check(*c);
  for (const Keyframe<float>& k : *param.keyframes()) {
    if (auto ok = check(k.v); !ok) return ok;
  }
  return {};
}

ModelResult<void> check_corner_count(std::uint32_t count, const char* what) {
  if (count >= kMinCorners && count <= kMaxCorners) return {};
  return invalid_parameter(std::string(what) + " must be in 3..=" + std::to_string(kMaxCorners));
}

ModelResult<void> check_geometry(const Shape& shape) {
  // Only polygons, stars and paths have geometry checks; any other shape kind passes.
  if (const auto* polygon = std::get_if<Shape::Polygon>(&shape.value)) {
    return check_corner_count(polygon->sides, "polygon sides");
  }
  if (const auto* star = std::get_if<Shape::Star>(&shape.value)) {
    if (auto ok = check_corner_count(star->points, "star points"); !ok) return ok;
    // The keyframe order and easing are checked before the ratio values themselves.
    if (auto ok = check_keyframes(star->inner_ratio); !ok) return ok;
    return check_inner_ratio_param(star->inner_ratio);
  }
  if (const auto* path = std::get_if<Shape::Path>(&shape.value)) {
    return check_shape_path(path->path);
  }
  return {};
}

// Not-a-number fails isfinite, so it is rejected along with infinities.
bool coordinate_ok(Vec2 v) noexcept {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= kMaxPathCoordinate &&
         std::fabs(v.y) <= kMaxPathCoordinate;
}

}  // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const TextEffectPreset> text_effect_presets() noexcept { return kPresets; }

const TextEffectPreset* text_effect_preset(std::string_view id) noexcept {
  for (const TextEffectPreset& preset : kPresets) {
    // Exact, case-sensitive comparison in table order; nullptr means the id is unknown.
    if (preset.id == id) return &preset;
  }
  return nullptr;
}

ModelResult<void> apply_text_effect_preset(Generator& generator) {
  auto* text = std::get_if<Generator::Text>(&generator.value);
  // Non-text generators and text that names no preset are left as they are and succeed.
  if (text == nullptr || !text->style.effect_preset) return {};
  const TextEffectPreset* preset = text_effect_preset(*text->style.effect_preset);
  if (preset == nullptr) {
    return invalid_parameter("unknown text effect '" + *text->style.effect_preset + "'");
  }
  // All three fields are overwritten even when the preset leaves them empty, which clears any
  // shadow, stroke or background set by hand.
  text->style.shadow = preset->shadow;
  text->style.stroke = preset->stroke;
  text->style.background = preset->background;
  return {};
}

// Only shape generators are checked; anything else passes. Each parameter's keyframes are checked
// before its values, so an empty keyframe list is reported as such and not passed over by
// check_each_value.
ModelResult<void> check_generator(const Generator& generator) {
  const auto* shape = std::get_if<Generator::Shape>(&generator.value);
  if (shape == nullptr) return {};
  if (auto ok = check_geometry(shape->shape); !ok) return ok;
  if (auto ok = check_keyframes(shape->rgba); !ok) return ok;
  if (auto ok = check_keyframes(shape->width); !ok) return ok;
  if (auto ok = check_each_value(shape->width, check_shape_size); !ok) return ok;
  if (auto ok = check_keyframes(shape->height); !ok) return ok;
  if (auto ok = check_each_value(shape->height, check_shape_size); !ok) return ok;
  if (auto ok = check_keyframes(shape->corner_radius); !ok) return ok;
  if (auto ok = check_corner_radius_param(shape->corner_radius); !ok) return ok;
  // The stroke is optional; without one the shape is done.
  if (!shape->stroke) return {};
  if (auto ok = check_keyframes(shape->stroke->rgba); !ok) return ok;
  if (auto ok = check_keyframes(shape->stroke->width); !ok) return ok;
  return check_stroke_width_param(shape->stroke->width);
}

ModelResult<void> check_shape_path(const ShapePath& path) {
  // An empty path or a single point is rejected.
  if (path.points.size() < 2) return invalid_parameter("shape path needs at least 2 points");
  for (const ShapePathPoint& point : path.points) {
    if (!coordinate_ok(point.anchor) || !coordinate_ok(point.handle_in) ||
        !coordinate_ok(point.handle_out)) {
      // format_f32 turns the bound into "8192" in the message.
      return invalid_parameter("shape path coordinate out of range (|v| <= " +
                               format_f32(kMaxPathCoordinate) + ")");
    }
  }
  return {};
}

ModelResult<void> check_shape_size(float value) {
  // Zero and not-a-number are rejected, while exactly 8192 is accepted.
  if (std::isfinite(value) && value > 0.0f && value <= kMaxShapeSize) return {};
  return invalid_parameter("shape size must be positive and at most " + format_f32(kMaxShapeSize) +
                           " reference px");
}

ModelResult<void> check_stroke_width_param(const Param<float>& param) {
  return check_each_value(param, check_stroke_width);
}

ModelResult<void> check_corner_radius_param(const Param<float>& param) {
  return check_each_value(param, check_corner_radius);
}

ModelResult<void> check_inner_ratio_param(const Param<float>& param) {
  return check_each_value(param, check_inner_ratio);
}

ModelResult<void> set_generated_content(Project& project, ClipId clip, Generator content) {
  Timeline& timeline = project.timeline;
  // Each lookup can fail on its own, giving UnknownClip, UnknownTrack or UnknownClip in that
  // order.
  const std::optional<TrackId> track_id = track_of_clip(timeline, clip);
  if (!track_id) return model_failure(ModelError::UnknownClip{clip});
  Track* track = find_track(timeline, *track_id);
  if (track == nullptr) return model_failure(ModelError::UnknownTrack{*track_id});
  const auto found = track->clips.find(clip);
  if (found == track->clips.end()) return model_failure(ModelError::UnknownClip{clip});
  // Only generated content can be replaced.
  if (found->second.content.generated() == nullptr) {
    // A clip holding non-generated content is reported as the track being unable to hold it.
    return model_failure(ModelError::TrackCannotHold{*track_id, track->kind});
  }

  // The preset is applied to the local copy before checking, so an unknown preset fails before the
  // project is touched.
  if (auto ok = apply_text_effect_preset(content); !ok) return ok;
  if (auto ok = check_generator(content); !ok) return ok;
  ClipSource replacement{ClipSource::Generated{std::move(content)}};
  // Checked only after the generator is valid, on the content as it will actually be stored.
  if (!track_accepts(track->kind, replacement)) {
    return model_failure(ModelError::TrackCannotHold{*track_id, track->kind});
  }
  found->second.content = std::move(replacement);
  return {};
}

}  // namespace pelorin::models
