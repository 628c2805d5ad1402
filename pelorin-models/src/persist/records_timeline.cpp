// File form of the timeline: tracks, track order, clip index, markers, canvas, transitions.

#include <array>
#include <string_view>

#include "persist/record_table.hpp"
#include "persist/records.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::member;
using records_detail::read_table;
using records_detail::read_word;
using records_detail::record_table;
using records_detail::write_table;
using records_detail::write_word;
namespace skip = records_detail::skip;

namespace {

// write_word writes words[value] and read_word casts the matched position back, so each array must
// list its words in the order of its enumeration's values; for example, TrackKind value 1 is
// written as "Audio", and swapping two entries would swap their meaning in every file.
constexpr std::array<std::string_view, 7> kTrackKindWords{
    "Video", "Audio", "Text", "Sticker", "Effect", "Filter", "Adjustment"};
constexpr std::array<std::string_view, 8> kMarkerColorWords{
    "teal", "blue", "purple", "pink", "red", "orange", "yellow", "green"};
constexpr std::array<std::string_view, 6> kCanvasAspectWords{"auto", "16:9", "9:16",
                                                             "1:1",  "4:5",  "21:9"};

// All three channels zero counts as black; together with is_auto this decides whether a canvas is
// left out of the file.
bool is_black(const std::array<std::uint8_t, 3>& rgb) {
  return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
}

bool is_auto(CanvasAspect aspect) { return aspect == CanvasAspect::Auto; }

// Only a canvas that is both Auto and black is left out of the timeline; the field is Defaulted,
// so a reader accepts its absence.
bool is_default_canvas(const CanvasSettings& canvas) {
  return is_auto(canvas.aspect) && is_black(canvas.background);
}

// The first four timeline fields carry no skip rule and are always written; markers are left out
// when empty and the canvas when default, and both are Defaulted so files without them still read.
constexpr auto kTimelineTable = record_table(
    "Timeline", member<&Timeline::frame_rate>("frame_rate"), member<&Timeline::tracks>("tracks"),
    member<&Timeline::order>("order"), member<&Timeline::clip_index>("clip_index"),
    member<&Timeline::markers, skip::IfEmpty>("markers", FieldRule::Defaulted),
    member<&Timeline::canvas, skip::If<is_default_canvas>>("canvas", FieldRule::Defaulted));
// Each canvas field has its own skip rule as well, so a canvas that differs only in background is
// written with the background alone.
constexpr auto kCanvasTable = record_table(
    "CanvasSettings",
    member<&CanvasSettings::aspect, skip::If<is_auto>>("aspect", FieldRule::Defaulted),
    member<&CanvasSettings::background, skip::If<is_black>>("background",
                                                           FieldRule::Defaulted));
// No marker field has a skip rule or is Defaulted, so all four are always written.
constexpr auto kMarkerTable =
    record_table("Marker", member<&Marker::id>("id"), member<&Marker::tick>("tick"),
                 member<&Marker::name>("name"), member<&Marker::color>("color"));
// locked and duck_source are Defaulted yet have no skip rule: they are always written, but a file
// without them still reads; transitions are left out when empty.
constexpr auto kTrackTable = record_table(
    "Track", member<&Track::id>("id"), member<&Track::kind>("kind"),
    member<&Track::name>("name"), member<&Track::enabled>("enabled"),
    member<&Track::muted>("muted"), member<&Track::locked>("locked", FieldRule::Defaulted),
    member<&Track::duck_source>("duck_source", FieldRule::Defaulted),
    member<&Track::clips>("clips"),
    member<&Track::transitions, skip::IfEmpty>("transitions", FieldRule::Defaulted));
constexpr auto kTransitionTable = record_table(
    "Transition", member<&Transition::left>("left"), member<&Transition::right>("right"),
    member<&Transition::transition_id>("transition_id"),
    member<&Transition::duration>("duration"));

}  // namespace

// Each write and read pair below hands its record to a single table, so the writer and the reader
// of a record stay in step when that table changes.
void write_timeline(JsonWriter& w, const Timeline& timeline) {
  write_table(w, kTimelineTable, timeline);
}
ReadResult<Timeline> read_timeline(const JsonValue& value) {
  return read_table(value, kTimelineTable);
}

void write_canvas_settings(JsonWriter& w, const CanvasSettings& canvas) {
  write_table(w, kCanvasTable, canvas);
}
ReadResult<CanvasSettings> read_canvas_settings(const JsonValue& value) {
  return read_table(value, kCanvasTable);
}

void write_marker(JsonWriter& w, const Marker& marker) { write_table(w, kMarkerTable, marker); }
ReadResult<Marker> read_marker(const JsonValue& value) { return read_table(value, kMarkerTable); }

void write_track(JsonWriter& w, const Track& track) { write_table(w, kTrackTable, track); }
ReadResult<Track> read_track(const JsonValue& value) { return read_table(value, kTrackTable); }

void write_transition(JsonWriter& w, const Transition& transition) {
  write_table(w, kTransitionTable, transition);
}
ReadResult<Transition> read_transition(const JsonValue& value) {
  return read_table(value, kTransitionTable);
}

// write_word falls back to the first word for a value beyond the table, so these writers always
// produce one of the listed words.
void write_track_kind(JsonWriter& w, TrackKind kind) { write_word(w, kTrackKindWords, kind); }
void write_marker_color(JsonWriter& w, MarkerColor color) {
  write_word(w, kMarkerColorWords, color);
}
void write_canvas_aspect(JsonWriter& w, CanvasAspect aspect) {
  write_word(w, kCanvasAspectWords, aspect);
}

// Unlike writing, reading has no fallback: an unknown word yields the error from read_unit_enum.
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
