// File form of the timeline: tracks, track order, clip index, markers, canvas, transitions.

#include <array>
#include <string_view>

#include "pelorin/models/persist/records.hpp"
#include "pelorin/models/persist/values.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::field;
using records_detail::read_word;
using records_detail::write_word;

namespace {

constexpr std::array<std::string_view, 7> kTrackKindWords{
    "Video", "Audio", "Text", "Sticker", "Effect", "Filter", "Adjustment"};
constexpr std::array<std::string_view, 8> kMarkerColorWords{
    "teal", "blue", "purple", "pink", "red", "orange", "yellow", "green"};
constexpr std::array<std::string_view, 6> kCanvasAspectWords{"auto", "16:9", "9:16",
                                                             "1:1",  "4:5",  "21:9"};

constexpr RecordField kTimelineFields[] = {
    {"frame_rate"},
    {"tracks"},
    {"order"},
    {"clip_index"},
    {"markers", FieldRule::Defaulted},
    {"canvas", FieldRule::Defaulted},
};
constexpr RecordShape kTimelineShape{"Timeline", kTimelineFields};
constexpr RecordField kCanvasFields[] = {{"aspect", FieldRule::Defaulted},
                                         {"background", FieldRule::Defaulted}};
constexpr RecordShape kCanvasShape{"CanvasSettings", kCanvasFields};
constexpr RecordField kMarkerFields[] = {{"id"}, {"tick"}, {"name"}, {"color"}};
constexpr RecordShape kMarkerShape{"Marker", kMarkerFields};
constexpr RecordField kTrackFields[] = {
    {"id"},
    {"kind"},
    {"name"},
    {"enabled"},
    {"muted"},
    {"locked", FieldRule::Defaulted},
    {"duck_source", FieldRule::Defaulted},
    {"clips"},
    {"transitions", FieldRule::Defaulted},
};
constexpr RecordShape kTrackShape{"Track", kTrackFields};
constexpr RecordField kTransitionFields[] = {
    {"left"}, {"right"}, {"transition_id"}, {"duration"}};
constexpr RecordShape kTransitionShape{"Transition", kTransitionFields};

bool is_black(const std::array<std::uint8_t, 3>& rgb) {
  return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
}

bool is_default_canvas(const CanvasSettings& canvas) {
  return canvas.aspect == CanvasAspect::Auto && is_black(canvas.background);
}

void write_track_id(JsonWriter& w, TrackId id) { w.uint_value(id.value); }
void write_clip_id(JsonWriter& w, ClipId id) { w.uint_value(id.value); }

}  // namespace

void write_timeline(JsonWriter& w, const Timeline& timeline) {
  w.begin_object();
  w.key("frame_rate");
  write_rational(w, timeline.frame_rate);
  w.key("tracks");
  write_sorted_pairs(w, timeline.tracks, write_track_id,
                     [](JsonWriter& ww, const Track& track) { write_track(ww, track); });
  w.key("order");
  w.begin_array();
  for (const TrackId id : timeline.order) write_track_id(w, id);
  w.end_array();
  w.key("clip_index");
  write_sorted_pairs(w, timeline.clip_index, write_clip_id, write_track_id);
  if (!timeline.markers.empty()) {
    w.key("markers");
    w.begin_array();
    for (const Marker& marker : timeline.markers) write_marker(w, marker);
    w.end_array();
  }
  if (!is_default_canvas(timeline.canvas)) {
    w.key("canvas");
    write_canvas_settings(w, timeline.canvas);
  }
  w.end_object();
}

ReadResult<Timeline> read_timeline(const JsonValue& value) {
  Timeline timeline;
  auto st = read_record(value, kTimelineShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(timeline.frame_rate, f, read_rational);
      case 1: return read_pairs_into_map(f, timeline.tracks, read_track_id, read_track);
      case 2: return assign(timeline.order, read_list<TrackId>(f, read_track_id));
      case 3: return read_pairs_into_map(f, timeline.clip_index, read_clip_id, read_track_id);
      case 4: return assign(timeline.markers, read_list<Marker>(f, read_marker));
      default: return field(timeline.canvas, f, read_canvas_settings);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return timeline;
}

void write_canvas_settings(JsonWriter& w, const CanvasSettings& canvas) {
  w.begin_object();
  if (canvas.aspect != CanvasAspect::Auto) {
    w.key("aspect");
    write_canvas_aspect(w, canvas.aspect);
  }
  if (!is_black(canvas.background)) {
    w.key("background");
    write_rgb(w, canvas.background);
  }
  w.end_object();
}

ReadResult<CanvasSettings> read_canvas_settings(const JsonValue& value) {
  CanvasSettings canvas;
  auto st = read_record(value, kCanvasShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    if (i == 0) return field(canvas.aspect, f, read_canvas_aspect);
    return field(canvas.background, f, read_rgb);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return canvas;
}

void write_marker(JsonWriter& w, const Marker& marker) {
  w.begin_object();
  w.key("id");
  w.uint_value(marker.id.value);
  w.key("tick");
  write_rational_time(w, marker.tick);
  w.key("name");
  w.string_value(marker.name);
  w.key("color");
  write_marker_color(w, marker.color);
  w.end_object();
}

ReadResult<Marker> read_marker(const JsonValue& value) {
  Marker marker;
  auto st = read_record(value, kMarkerShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(marker.id, f, read_marker_id);
      case 1: return field(marker.tick, f, read_rational_time);
      case 2: return field(marker.name, f, read_string);
      default: return field(marker.color, f, read_marker_color);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return marker;
}

void write_track(JsonWriter& w, const Track& track) {
  w.begin_object();
  w.key("id");
  w.uint_value(track.id.value);
  w.key("kind");
  write_track_kind(w, track.kind);
  w.key("name");
  w.string_value(track.name);
  w.key("enabled");
  w.bool_value(track.enabled);
  w.key("muted");
  w.bool_value(track.muted);
  w.key("locked");
  w.bool_value(track.locked);
  w.key("duck_source");
  w.bool_value(track.duck_source);
  w.key("clips");
  write_sorted_pairs(w, track.clips, write_clip_id,
                     [](JsonWriter& ww, const Clip& clip) { write_clip(ww, clip); });
  if (!track.transitions.empty()) {
    w.key("transitions");
    w.begin_array();
    for (const Transition& transition : track.transitions) write_transition(w, transition);
    w.end_array();
  }
  w.end_object();
}

ReadResult<Track> read_track(const JsonValue& value) {
  Track track;
  auto st = read_record(value, kTrackShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(track.id, f, read_track_id);
      case 1: return field(track.kind, f, read_track_kind);
      case 2: return field(track.name, f, read_string);
      case 3: return field(track.enabled, f, read_bool);
      case 4: return field(track.muted, f, read_bool);
      case 5: return field(track.locked, f, read_bool);
      case 6: return field(track.duck_source, f, read_bool);
      case 7: return read_pairs_into_map(f, track.clips, read_clip_id, read_clip);
      default: return assign(track.transitions, read_list<Transition>(f, read_transition));
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return track;
}

void write_transition(JsonWriter& w, const Transition& transition) {
  w.begin_object();
  w.key("left");
  w.uint_value(transition.left.value);
  w.key("right");
  w.uint_value(transition.right.value);
  w.key("transition_id");
  w.string_value(transition.transition_id);
  w.key("duration");
  w.int_value(transition.duration);
  w.end_object();
}

ReadResult<Transition> read_transition(const JsonValue& value) {
  Transition transition;
  auto st = read_record(value, kTransitionShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          switch (i) {
                            case 0: return field(transition.left, f, read_clip_id);
                            case 1: return field(transition.right, f, read_clip_id);
                            case 2: return field(transition.transition_id, f, read_string);
                            default: return field(transition.duration, f, read_i64);
                          }
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return transition;
}

void write_track_kind(JsonWriter& w, TrackKind kind) { write_word(w, kTrackKindWords, kind); }
void write_marker_color(JsonWriter& w, MarkerColor color) {
  write_word(w, kMarkerColorWords, color);
}
void write_canvas_aspect(JsonWriter& w, CanvasAspect aspect) {
  write_word(w, kCanvasAspectWords, aspect);
}

ReadResult<TrackKind> read_track_kind(const JsonValue& value) {
  return read_word<TrackKind>(value, kTrackKindWords);
}
ReadResult<MarkerColor> read_marker_color(const JsonValue& value) {
  return read_word<MarkerColor>(value, kMarkerColorWords);
}
ReadResult<CanvasAspect> read_canvas_aspect(const JsonValue& value) {
  return read_word<CanvasAspect>(value, kCanvasAspectWords);
}

}  // namespace pelorin::models
