#pragma once
// The project tree: media pool, timeline, tracks, markers and canvas.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/schema.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/track_kind.hpp"

namespace pelorin::models {

struct ProjectMetadata {
  std::string description;
  std::optional<std::string> author;

  friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;
};

// One entry of the media pool, never changed once entered.
struct MediaSource {
  MediaId id;
  std::string path;  // canonical absolute path
  std::uint32_t width = 0;   // display orientation; 0 for audio-only files
  std::uint32_t height = 0;
  Rational frame_rate;  // reduced video rate, or 1000/1 for stills and audio-only files
  RationalTime duration;  // at frame_rate
  bool has_audio = false;
  bool is_image = false;  // source ranges of stills are not bounded by duration

  friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

enum class CanvasAspect { Auto, Ratio16x9, Ratio9x16, Ratio1x1, Ratio4x5, Ratio21x9 };

// "auto", "16:9", "9:16", "1:1", "4:5", "21:9".
std::string_view canvas_aspect_text(CanvasAspect aspect) noexcept;

// Exactly one of the six texts, case-sensitively; none for anything else.
std::optional<CanvasAspect> parse_canvas_aspect(std::string_view text) noexcept;

struct CanvasSettings {
  CanvasAspect aspect = CanvasAspect::Auto;
  std::array<std::uint8_t, 3> background{0, 0, 0};  // r, g, b; always opaque

  friend bool operator==(const CanvasSettings&, const CanvasSettings&) = default;
};

enum class MarkerColor { Teal, Blue, Purple, Pink, Red, Orange, Yellow, Green };

// Only project files bring markers.
struct Marker {
  MarkerId id;
  RationalTime tick;
  std::string name;
  MarkerColor color = MarkerColor::Teal;

  friend bool operator==(const Marker&, const Marker&) = default;
};

// A transition at the junction where clip `left` ends and clip `right` starts.
struct Transition {
  ClipId left;
  ClipId right;
  std::string transition_id;
  std::int64_t duration = 0;  // timeline ticks

  friend bool operator==(const Transition&, const Transition&) = default;
};

struct Track {
  TrackId id;
  TrackKind kind = TrackKind::Video;
  std::string name;  // need not be unique
  bool enabled = true;
  bool muted = false;
  bool locked = false;       // stored and shown; no edit consults it
  bool duck_source = false;  // stored and shown; no edit consults it
  std::map<ClipId, Clip> clips;
  std::vector<Transition> transitions;

  friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
  Rational frame_rate;
  std::map<TrackId, Track> tracks;
  std::vector<TrackId> order;  // first drawn first; Audio tracks before all others
  std::map<ClipId, TrackId> clip_index;
  std::vector<Marker> markers;
  CanvasSettings canvas;

  friend bool operator==(const Timeline&, const Timeline&) = default;
};

struct Project {
  ProjectSchema schema;
  std::uint64_t id = 0;
  std::string name;
  ProjectMetadata metadata;
  std::map<MediaId, MediaSource> media;  // the media pool
  Timeline timeline;

  friend bool operator==(const Project&, const Project&) = default;
};

// A new project with a fresh project id and an empty timeline at fps_num/fps_den.
Project new_project(std::string name, std::int32_t fps_num, std::int32_t fps_den);

// No tracks, no markers, canvas "auto" on black.
Timeline new_timeline(Rational rate);

// A fresh track id; enabled, unmuted, unlocked, empty.
Track new_track(TrackKind kind, std::string name);

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const OutputSize&, const OutputSize&) = default;
};

// The pixel size of frames and exports. Presets: 16:9 1920x1080, 9:16 1080x1920,
// 1:1 1080x1080, 4:5 1080x1350, 21:9 2520x1080. "auto": the largest picture by area among
// the pool media of media clips on non-Audio tracks (tracks in order, clips in storage
// order, the first found winning a tie), leaving out stills and audio-only media, each
// side rounded down to even and at least 2; 1920x1080 when there is none.
OutputSize output_size(const Project& project);

}  // namespace pelorin::models
