/*
 * Maps canvas aspects to their text forms and output pixel sizes through one preset table, and
 * builds new projects, timelines and tracks. output_size returns the preset size for a fixed
 * aspect. Under Auto, it takes the largest moving picture used on any non-audio track, with its
 * sides made even.
 */
#include "pelorin/models/project.hpp"

#include <array>
#include <utility>

#include "pelorin/models/timeline.hpp"

namespace pelorin::models {

namespace {

// One aspect with its text form and its output size in pixels.
struct Preset {
  CanvasAspect aspect;
  std::string_view text;
  OutputSize size;
};

// One table for the words and the pixel sizes.
constexpr std::array<Preset, 6> kPresets{{
    {CanvasAspect::Auto, "auto", {1920, 1080}},
    {CanvasAspect::Ratio16x9, "16:9", {1920, 1080}},
    {CanvasAspect::Ratio9x16, "9:16", {1080, 1920}},
    {CanvasAspect::Ratio1x1, "1:1", {1080, 1080}},
    {CanvasAspect::Ratio4x5, "4:5", {1080, 1350}},
    {CanvasAspect::Ratio21x9, "21:9", {2520, 1080}},
}};

// A linear search over the table; nullptr when the aspect is not listed.
const Preset* find_preset(CanvasAspect aspect) noexcept {
  for (const auto& p : kPresets) {
    if (p.aspect == aspect) return &p;
  }
  return nullptr;
}

// The low bit is cleared, so 1081 becomes 1080, and 1 becomes 0, which is raised to 2.
std::uint32_t even_at_least_two(std::uint32_t side) noexcept {
  const std::uint32_t even = side & ~std::uint32_t{1};
  return even < 2 ? 2 : even;
}

// A picture that can size the canvas: not a still, not audio-only.
bool sizes_canvas(const MediaSource& m) noexcept {
  if (m.is_image) return false;
  // A source with no width but with sound counts as audio-only.
  if (m.width == 0 && m.has_audio) return false;
  return true;
}

}  // namespace

// An aspect missing from the table reads as "auto".
std::string_view canvas_aspect_text(CanvasAspect aspect) noexcept {
  const Preset* p = find_preset(aspect);
  return p ? p->text : "auto";
}

// The text must match a table entry exactly; anything else gives nullopt.
std::optional<CanvasAspect> parse_canvas_aspect(std::string_view text) noexcept {
  for (const auto& p : kPresets) {
    if (p.text == text) return p.aspect;
  }
  return std::nullopt;
}

Project new_project(std::string name, std::int32_t fps_num, std::int32_t fps_den) {
  Project p;
  p.schema = default_project_schema();
  p.id = next_project_id();
  p.name = std::move(name);
  p.timeline = new_timeline(Rational{fps_num, fps_den});
  return p;
}

Timeline new_timeline(Rational rate) {
  Timeline t;
  t.frame_rate = rate;
  return t;
}

Track new_track(TrackKind kind, std::string name) {
  Track t;
  t.id = next_track_id();
  t.kind = kind;
  t.name = std::move(name);
  return t;
}

OutputSize output_size(const Project& project) {
  const CanvasAspect aspect = project.timeline.canvas.aspect;
  // Auto, or an aspect with no table row, falls through to sizing from media.
  if (aspect != CanvasAspect::Auto) {
    const Preset* p = find_preset(aspect);
    if (p) return p->size;
  }
  const MediaSource* best = nullptr;
  std::uint64_t best_area = 0;
  // Asked for every frame: a track that a loaded order repeats is looked through once.
  for (const TrackId track_id : tracks_in_order(project.timeline)) {
    const Track* track = find_track(project.timeline, track_id);
    if (track->kind == TrackKind::Audio) continue;
    for (const auto& [clip_id, clip] : track->clips) {
      const auto* slice = clip.content.media();
      if (!slice) continue;
      const auto media = project.media.find(slice->media);
      if (media == project.media.end() || !sizes_canvas(media->second)) continue;
      // The area is computed in 64 bits, so two 32-bit sides cannot overflow.
      const std::uint64_t area = std::uint64_t{media->second.width} * media->second.height;
      // Only a strictly larger area replaces the best, so the first of equal sizes in track order
      // wins.
      if (!best || area > best_area) {
        best = &media->second;
        best_area = area;
      }
    }
  }
  // With no usable media, the size is 1920x1080.
  if (!best) return {1920, 1080};
  return {even_at_least_two(best->width), even_at_least_two(best->height)};
}

}  // namespace pelorin::models
