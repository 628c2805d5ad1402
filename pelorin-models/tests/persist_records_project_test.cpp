// File form of the project, its metadata, media pool, timeline, tracks, markers and transitions,
// and whole projects written and read back.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pelorin/models/persist/file.hpp"
#include "pelorin/models/project.hpp"
#include "persist/document.hpp"
#include "persist/record_tables.hpp"
#include "persist/records.hpp"
#include "persist_records_support.hpp"

namespace pelorin::models {
namespace {

using records_detail::Codec;

using testing::compact;
using testing::read_error;
using testing::read_text;
using testing::written;

struct ErrorCase {
  const char* text;
  const char* error;
};

// The 30-per-second rate as a rational; kRate30 is the compact text the writer produces for it,
// and it is spliced into the expected strings below wherever a frame rate or duration rate
// appears.
constexpr Rational k30{30, 1};
constexpr const char* kRate30 = R"({"num": 30,"den": 1})";

// These lambdas wrap each record writer in the (writer, value) callable shape that
// testing::written expects. The project one goes through write_project_record rather than a Codec
// specialisation.
auto write_timeline_fn = [](JsonWriter& w, const Timeline& t) { Codec<Timeline>::write(w, t); };
auto write_track_fn = [](JsonWriter& w, const Track& t) { Codec<Track>::write(w, t); };
auto write_media_fn = [](JsonWriter& w, const MediaSource& m) { Codec<MediaSource>::write(w, m); };
auto write_project_fn = [](JsonWriter& w, const Project& p) { write_project_record(w, p); };

// Only frame_rate is set, so tracks, order, clip_index and markers are all empty. The canvas stays
// at its defaults, which the writer leaves out.
Timeline empty_timeline() {
  Timeline t;
  t.frame_rate = k30;
  return t;
}

// The path embeds the id, so id 2 gives "/media/clip2.mp4". The duration of 300 ticks at 30/1 is
// ten seconds. has_audio and is_image keep their defaults, so callers set them where a test
// depends on them.
MediaSource video(std::uint64_t id) {
  MediaSource m;
  m.id = MediaId{id};
  m.path = "/media/clip" + std::to_string(id) + ".mp4";
  m.width = 1920;
  m.height = 1080;
  m.frame_rate = k30;
  m.duration = {300, k30};
  return m;
}

// Every track built here is named "T". The flags keep their defaults, which the Track test below
// shows written as enabled true and muted, locked and duck_source false.
Track plain_track(std::uint64_t id, TrackKind kind) {
  Track t;
  t.id = TrackId{id};
  t.kind = kind;
  t.name = "T";
  return t;
}

// Project, metadata and media ---------------------------------------------------------------------

TEST(PersistProject, NewProjectWritesEmptyMetadataAndPool) {
  Project p;
  p.schema = default_project_schema();
  p.id = 3;
  p.name = "Demo";
  p.timeline = empty_timeline();
  // The schema is written as an object holding version and kind. Empty metadata becomes {}, and
  // the empty media pool becomes [] because the pool is written as a list of pairs, not as a map.
  const std::string text = written(write_project_fn, p);
  EXPECT_EQ(compact(text), std::string(R"({"schema": {"version": 2,"kind": "pelorin.project"},"id": 3,)"
                                       R"("name": "Demo","metadata": {},"media": [],"timeline": {"frame_rate": )") +
                               kRate30 + R"(,"tracks": [],"order": [],"clip_index": []}})");
  // The round trip compares the whole Project by equality, so any field the writer emits but the
  // reader drops, or the reverse, fails here.
  auto back = read_text(read_project_record, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(PersistProject, MetadataSkipRulesAndReaderForms) {
  auto write_fn = [](JsonWriter& w, const ProjectMetadata& m) { Codec<ProjectMetadata>::write(w, m); };
  // Metadata with every field absent writes {}. An empty description is left out, while an author
  // that is set but empty is kept. So description is skipped when its string is empty, and author
  // only when the optional is unset.
  EXPECT_EQ(written(write_fn, ProjectMetadata{}), "{}");
  EXPECT_EQ(compact(written(write_fn, ProjectMetadata{"", std::string()})), R"({"author": ""})");
  EXPECT_EQ(compact(written(write_fn, ProjectMetadata{"About", std::string("Ann")})),
            R"({"description": "About","author": "Ann"})");

  // Reading: a null author reads as unset, an empty array gives all defaults, a two-element array
  // fills description then author, and unknown keys such as "tags" are skipped. A null description
  // is refused because it is a plain string, and a third array element is refused as too many.
  EXPECT_EQ(*read_text(Codec<ProjectMetadata>::read, R"({"author": null})"), ProjectMetadata{});
  EXPECT_EQ(*read_text(Codec<ProjectMetadata>::read, "[]"), ProjectMetadata{});
  EXPECT_EQ(*read_text(Codec<ProjectMetadata>::read, R"(["About", "Ann"])"),
            (ProjectMetadata{"About", std::string("Ann")}));
  EXPECT_EQ(*read_text(Codec<ProjectMetadata>::read, R"({"author": "", "tags": []})"),
            (ProjectMetadata{"", std::string()}));
  EXPECT_EQ(read_error(Codec<ProjectMetadata>::read, R"({"description": null})"),
            "invalid type: null, expected a string");
  EXPECT_EQ(read_error(Codec<ProjectMetadata>::read, R"(["a", null, 1])"),
            "invalid length 3, expected fewer elements in array");
}

TEST(PersistProject, MediaSourceFormsAndRefusals) {
  MediaSource still = video(1);
  still.is_image = true;
  still.has_audio = false;
  const std::string still_text = written(write_media_fn, still);
  EXPECT_EQ(compact(still_text),
            std::string(R"({"id": 1,"path": "/media/clip1.mp4","width": 1920,"height": 1080,"frame_rate": )") +
                kRate30 + R"(,"duration": {"value": 300,"rate": )" + kRate30 +
                R"(},"has_audio": false,"is_image": true})");
  EXPECT_EQ(*read_text(Codec<MediaSource>::read, still_text), still);

  MediaSource plain = video(2);
  plain.has_audio = true;
  const std::string plain_text = written(write_media_fn, plain);
  EXPECT_EQ(plain_text.find("is_image"), std::string::npos);
  EXPECT_EQ(*read_text(Codec<MediaSource>::read, plain_text), plain);
  EXPECT_EQ(*read_text(Codec<MediaSource>::read,
                       R"([2, "/media/clip2.mp4", 1920, 1080, [30, 1], [300, [30, 1]], true])"),
            plain);

  // Object keys are visited in byte order. In the third case "height" sorts before "width", so its
  // "b" is the value reported, not "a".
  const std::vector<ErrorCase> cases = {
      {R"({"id": 1, "path": 5})", "invalid type: integer `5`, expected path string"},
      {R"({"id": 1, "width": 1920.0})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"width": "a", "height": "b"})", "invalid type: string \"b\", expected u32"},
      {R"({"id": 1, "path": "p", "width": 1, "height": 1, "frame_rate": [30, 1],
           "duration": [1, [30, 1]]})", "missing field `has_audio`"},
      {R"([1, "p", 1, 1, [30, 1], [1, [30, 1]]])",
       "invalid length 6, expected struct MediaSource with 8 elements"},
      {"null", "invalid type: null, expected struct MediaSource"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(Codec<MediaSource>::read, c.text), c.error);
  }
}

TEST(PersistProject, UnwritableValuesFailTheWriterInsteadOfWritingBadText) {
  MediaSource bad_path = video(1);
  // The byte 0xFF cannot occur in UTF-8. The writer records an error for it rather than emitting
  // text, and callers must check error() after writing.
  bad_path.path = "/media/\xff.mp4";
  JsonWriter w;
  Codec<MediaSource>::write(w, bad_path);
  ASSERT_TRUE(w.error().has_value());
  EXPECT_EQ(*w.error(), "path contains invalid UTF-8 characters");

  Project p;
  p.timeline = empty_timeline();
  Track track = plain_track(1, TrackKind::Video);
  Clip clip;
  clip.id = ClipId{1};
  clip.timeline = {{0, k30}, {1, k30}};
  // An infinite crop width has no JSON number form. The error set deep inside the clip writer
  // reaches the project writer through the track and timeline writers.
  clip.crop.w = std::numeric_limits<float>::infinity();
  track.clips.emplace(clip.id, clip);
  p.timeline.tracks.emplace(track.id, track);
  JsonWriter pw;
  write_project_record(pw, p);
  EXPECT_TRUE(pw.error().has_value());
}

TEST(PersistProject, MediaPoolSortedByIdAndKeyedByPair) {
  Project p;
  p.schema = default_project_schema();
  p.timeline = empty_timeline();
  // The ids are inserted out of order (10, 2, 7). The pool is written as [id, source] pairs in
  // ascending id order, so the pair for 2 precedes 7, which precedes 10.
  for (std::uint64_t id : {10, 2, 7}) p.media.emplace(MediaId{id}, video(id));
  const std::string text = compact(written(write_project_fn, p));
  const auto at2 = text.find("[2,{\"id\": 2");
  const auto at7 = text.find("[7,{\"id\": 7");
  const auto at10 = text.find("[10,{\"id\": 10");
  ASSERT_NE(at2, std::string::npos);
  EXPECT_LT(at2, at7);
  EXPECT_LT(at7, at10);

  // The pair's key, not the record's own id, becomes the map key: key 5 holds a source whose id is
  // 7, and the reader does not check that they agree. The schema may also be a bare version
  // integer.
  auto keyed = read_text(read_project_record, R"({"schema": 2, "id": 1, "name": "n", "metadata": {},
      "media": [[5, [7, "/a", 1, 1, [30, 1], [1, [30, 1]], false]]],
      "timeline": [[30, 1], [], [], []]})");
  ASSERT_TRUE(keyed) << keyed.error();
  ASSERT_TRUE(keyed->media.contains(MediaId{5}));
  EXPECT_EQ(keyed->media.at(MediaId{5}).id, MediaId{7});
}

TEST(PersistProject, ReaderFormsAndRefusals) {
  const std::string rest = R"("metadata": {}, "media": [], "timeline": [[30, 1], [], [], []])";
  // The "schema_version" alias with a bare integer reads as that version, with kind
  // "pelorin.project" and no extensions.
  auto from_alias = read_text(read_project_record,
                              R"({"schema_version": 1, "id": 4, "name": "n", )" + rest + "}");
  ASSERT_TRUE(from_alias) << from_alias.error();
  EXPECT_EQ(from_alias->schema, (ProjectSchema{1, "pelorin.project", {}}));
  EXPECT_EQ(from_alias->id, 4u);

  // The positional project has six elements: schema (here an object with extensions), id, name,
  // metadata, media and timeline.
  auto positional = read_text(read_project_record,
                              R"([{"version": 2, "kind": "k", "extensions": ["x"]}, 4, "n", {}, [],
                                  [[30, 1], [], [], []]])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->schema, (ProjectSchema{2, "k", {"x"}}));

  struct Case {
    std::string text;
    std::string error;
  };
  // "schema" and "schema_version" name one field, so giving both is a duplicate. A string schema
  // matches neither the integer nor the object form, hence the untagged-enum message. The pool
  // must be a sequence of two-element pairs.
  const std::vector<Case> cases = {
      {R"({"schema": 2, "id": 4, )" + rest + "}", "missing field `name`"},
      {R"({"schema": 2, )" + rest + "}", "missing field `id`"},
      {R"({"schema": 2, "schema_version": 2, "id": 4, "name": "n", )" + rest + "}",
       "duplicate field `schema`"},
      {R"({"schema": "2", "id": 4, "name": "n", )" + rest + "}",
       "data did not match any variant of untagged enum Repr"},
      {R"({"schema": 2, "id": 4, "name": "n", "metadata": {}, "media": {}, "timeline": {}})",
       "invalid type: map, expected a sequence"},
      {R"({"schema": 2, "id": 4, "name": "n", "metadata": {}, "media": [[1]], "timeline": {}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"schema": 2, "id": -4, "name": "n", )" + rest + "}",
       "invalid value: integer `-4`, expected u64"},
      {"[2, 4, \"n\", {}, []]", "invalid length 5, expected struct Project with 6 elements"},
      {"true", "invalid type: boolean `true`, expected struct Project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(read_project_record, c.text), c.error);
  }
}

// Timeline, tracks and markers ----------------------------------------------------------------------

TEST(PersistTimeline, NewTimelineHasFourKeys) {
  // The pretty form indents by two spaces per level and separates keys with ": ". compact()
  // elsewhere strips only the line breaks and indentation.
  const std::string text = written(write_timeline_fn, empty_timeline());
  EXPECT_EQ(text,
            "{\n  \"frame_rate\": {\n    \"num\": 30,\n    \"den\": 1\n  },\n  \"tracks\": [],\n"
            "  \"order\": [],\n  \"clip_index\": []\n}");
  EXPECT_EQ(*read_text(Codec<Timeline>::read, text), empty_timeline());
}

// A canvas equal to CanvasSettings{} (Auto aspect, black background) is left out entirely.
// Otherwise it follows clip_index, holding only the fields that differ from their defaults.
TEST(PersistTimeline, CanvasWrittenOnlyAwayFromItsDefaults) {
  struct Case {
    const char* name;
    CanvasSettings canvas;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"aspect", {CanvasAspect::Ratio16x9, {0, 0, 0}}, R"({"aspect": "16:9"})"},
      {"background", {CanvasAspect::Auto, {255, 0, 0}}, R"({"background": [255,0,0]})"},
      {"both", {CanvasAspect::Ratio21x9, {0, 0, 1}}, R"({"aspect": "21:9","background": [0,0,1]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline t = empty_timeline();
    t.canvas = c.canvas;
    const std::string text = written(write_timeline_fn, t);
    EXPECT_EQ(compact(text), std::string(R"({"frame_rate": )") + kRate30 +
                                 R"(,"tracks": [],"order": [],"clip_index": [],"canvas": )" + c.text + "}");
    EXPECT_EQ(*read_text(Codec<Timeline>::read, text), t);
  }
  auto canvas_fn = [](JsonWriter& w, const CanvasSettings& c) { Codec<CanvasSettings>::write(w, c); };
  EXPECT_EQ(written(canvas_fn, CanvasSettings{}), "{}");
  // The canvas reader's positional form is aspect then background. It accepts fewer elements, with
  // the rest defaulted.
  EXPECT_EQ(*read_text(Codec<CanvasSettings>::read, "[]"), CanvasSettings{});
  EXPECT_EQ(*read_text(Codec<CanvasSettings>::read, R"(["9:16"])"),
            (CanvasSettings{CanvasAspect::Ratio9x16, {0, 0, 0}}));
  EXPECT_EQ(*read_text(Codec<CanvasSettings>::read, R"(["4:5", [1, 2, 3]])"),
            (CanvasSettings{CanvasAspect::Ratio4x5, {1, 2, 3}}));
  for (int i = 0; i < 6; ++i) {
    const auto aspect = static_cast<CanvasAspect>(i);
    EXPECT_EQ(*read_text(Codec<CanvasAspect>::read,
                         written([](JsonWriter& w, CanvasAspect a) { Codec<CanvasAspect>::write(w, a); }, aspect)),
              aspect);
  }
}

TEST(PersistTimeline, MarkersTracksOrderAndIndex) {
  Timeline t = empty_timeline();
  Track video_track = plain_track(9, TrackKind::Video);
  Clip clip;
  clip.id = ClipId{12};
  clip.content = ClipSource{ClipSource::Generated{Generator{Generator::SolidColor{{1, 2, 3, 255}}}}};
  clip.timeline = {{0, k30}, {30, k30}};
  video_track.clips.emplace(clip.id, clip);
  t.tracks.emplace(TrackId{9}, video_track);
  t.tracks.emplace(TrackId{3}, plain_track(3, TrackKind::Audio));
  // order puts audio track 3 before video track 9. The tracks map is written sorted by id
  // independently of order.
  t.order = {TrackId{3}, TrackId{9}};
  t.clip_index.emplace(ClipId{12}, TrackId{9});
  // The marker's tick carries its own rate, 24/1, which differs from the timeline's 30/1. It is
  // written as {value, rate}, and the colour as a lowercase word.
  t.markers.push_back({MarkerId{1}, {48, {24, 1}}, "Beat", MarkerColor::Teal});

  const std::string text = written(write_timeline_fn, t);
  const std::string c = compact(text);
  EXPECT_LT(c.find("[3,{\"id\": 3"), c.find("[9,{\"id\": 9"));
  EXPECT_NE(c.find(R"("order": [3,9],"clip_index": [[12,9]],"markers": [{"id": 1,"tick": {"value": 48,"rate": {"num": 24,"den": 1}},"name": "Beat","color": "teal"}]})"),
            std::string::npos)
      << c;
  auto back = read_text(Codec<Timeline>::read, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, t);

  // Stored as read: an order naming a missing track, an index naming a missing clip.
  auto loose = read_text(Codec<Timeline>::read, R"([[30, 1], [], [42, 42], [[5, 6]], [], {}])");
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(loose->order, (std::vector<TrackId>{TrackId{42}, TrackId{42}}));
  EXPECT_EQ(loose->clip_index.at(ClipId{5}), TrackId{6});
}

TEST(PersistTimeline, TrackWritesLockAndDuckAndLeavesOutNoTransitions) {
  // locked and duck_source are always written. transitions is left out when empty.
  const std::string text = written(write_track_fn, plain_track(2, TrackKind::Text));
  EXPECT_EQ(compact(text),
            R"({"id": 2,"kind": "Text","name": "T","enabled": true,"muted": false,"locked": false,)"
            R"("duck_source": false,"clips": []})");
  Track with = plain_track(2, TrackKind::Sticker);
  with.enabled = false;
  with.muted = true;
  with.locked = true;
  with.duck_source = true;
  // A transition naming unknown clips, an unknown transition id and a negative duration is written
  // and read back unchanged, because no value checks are made.
  with.transitions.push_back({ClipId{1}, ClipId{2}, "no_such_transition", -15});
  const std::string with_text = written(write_track_fn, with);
  EXPECT_EQ(compact(with_text),
            R"({"id": 2,"kind": "Sticker","name": "T","enabled": false,"muted": true,"locked": true,)"
            R"("duck_source": true,"clips": [],"transitions": [{"left": 1,"right": 2,)"
            R"("transition_id": "no_such_transition","duration": -15}]})");
  EXPECT_EQ(*read_text(Codec<Track>::read, with_text), with);

  // The kind may be the map form {"Text": null}. Absent locked and duck_source default to false,
  // and absent transitions to empty.
  EXPECT_EQ(*read_text(Codec<Track>::read, R"({"id": 2, "kind": {"Text": null}, "name": "T",
                                      "enabled": true, "muted": false, "clips": []})"),
            plain_track(2, TrackKind::Text));
  // Eight positional elements suffice; the ninth, transitions, is optional.
  EXPECT_EQ(*read_text(Codec<Track>::read, R"([2, "Text", "T", true, false, false, false, []])"),
            plain_track(2, TrackKind::Text));

  // As with the media pool, the track pair's key 5 becomes the map key even though the record's
  // own id is 7.
  auto keyed = read_text(Codec<Timeline>::read, R"({"frame_rate": [30, 1], "order": [], "clip_index": [],
      "tracks": [[5, [7, "Video", "", true, false, false, false, []]]]})");
  ASSERT_TRUE(keyed) << keyed.error();
  EXPECT_EQ(keyed->tracks.at(TrackId{5}).id, TrackId{7});
}

TEST(PersistTimeline, ReaderRefusals) {
  struct Case {
    const char* name;
    std::string error;
    std::string expected;
  };
  // Each reader runs as the table is built, and the loop only compares. In the short track case,
  // the five given elements plus the two defaulted locks count as 7, and the required clips is
  // missing, so the length reported is 7 of 9.
  const std::vector<Case> cases = {
      {"track without clips",
       read_error(Codec<Track>::read, R"({"id": 1, "kind": "Video", "name": "", "enabled": true, "muted": false})"),
       "missing field `clips`"},
      {"short track array: locks default, clips missing", read_error(Codec<Track>::read, R"([1, "Video", "", true, false])"),
       "invalid length 7, expected struct Track with 9 elements"},
      {"lower-case kind", read_error(Codec<Track>::read, R"([1, "video", "", true, false, false, false, []])"),
       "unknown variant `video`, expected one of `Video`, `Audio`, `Text`, `Sticker`, `Effect`, "
       "`Filter`, `Adjustment`"},
      {"null lock", read_error(Codec<Track>::read, R"([1, "Video", "", true, false, null, false, []])"),
       "invalid type: null, expected a boolean"},
      {"null transitions",
       read_error(Codec<Track>::read, R"([1, "Video", "", true, false, false, false, [], null])"),
       "invalid type: null, expected a sequence"},
      {"marker without color",
       read_error(Codec<Marker>::read, R"({"id": 1, "tick": [0, [30, 1]], "name": ""})"),
       "missing field `color`"},
      {"marker colour word", read_error(Codec<Marker>::read, R"([1, [0, [30, 1]], "", "cyan"])"),
       "unknown variant `cyan`, expected one of `teal`, `blue`, `purple`, `pink`, `red`, "
       "`orange`, `yellow`, `green`"},
      {"short marker", read_error(Codec<Marker>::read, R"([1, [0, [30, 1]], ""])"),
       "invalid length 3, expected struct Marker with 4 elements"},
      {"transition without duration", read_error(Codec<Transition>::read, R"([1, 2, "fade"])"),
       "invalid length 3, expected struct Transition with 4 elements"},
      {"transition id kind", read_error(Codec<Transition>::read, R"([1, 2, 3, 4])"),
       "invalid type: integer `3`, expected a string"},
      {"null markers", read_error(Codec<Timeline>::read, R"([[30, 1], [], [], [], null])"),
       "invalid type: null, expected a sequence"},
      {"null canvas", read_error(Codec<Timeline>::read, R"([[30, 1], [], [], [], [], null])"),
       "invalid type: null, expected struct CanvasSettings"},
      {"short timeline", read_error(Codec<Timeline>::read, R"([[30, 1], [], []])"),
       "invalid length 3, expected struct Timeline with 6 elements"},
      {"two-channel background", read_error(Codec<CanvasSettings>::read, R"({"background": [1, 2]})"),
       "invalid length 2, expected an array of length 3"},
      {"background channel", read_error(Codec<CanvasSettings>::read, R"({"background": [1, 2, 256]})"),
       "invalid value: integer `256`, expected u8"},
      {"aspect word", read_error(Codec<CanvasSettings>::read, R"({"aspect": "16x9"})"),
       "unknown variant `16x9`, expected one of `auto`, `16:9`, `9:16`, `1:1`, `4:5`, `21:9`"},
      {"canvas too long", read_error(Codec<CanvasSettings>::read, R"(["auto", [0, 0, 0], 1])"),
       "invalid length 3, expected fewer elements in array"},
      {"track pair key", read_error(Codec<Timeline>::read, R"([[30, 1], [["1", []]], [], []])"),
       "invalid type: string \"1\", expected u64"},
      {"order element", read_error(Codec<Timeline>::read, R"([[30, 1], [], [-1], []])"),
       "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST(PersistTimeline, EmptyMarkerListIsLeftOutOnTheNextWrite) {
  // An explicit empty markers list and an empty canvas object read as defaults, so the next write
  // leaves both out. Reading then writing need not reproduce the input text.
  auto t = read_text(Codec<Timeline>::read, R"({"frame_rate": [30, 1], "tracks": [], "order": [],
                                        "clip_index": [], "markers": [], "canvas": {}})");
  ASSERT_TRUE(t);
  EXPECT_EQ(compact(written(write_timeline_fn, *t)),
            std::string(R"({"frame_rate": )") + kRate30 + R"(,"tracks": [],"order": [],"clip_index": []})");
}

// Whole projects ------------------------------------------------------------------------------------

Project full_project() {
  Project p;
  // The extension list is non-empty, so the schema writer's extensions path is exercised.
  p.schema = ProjectSchema{2, "pelorin.project", {"ext.a"}};
  p.id = 99;
  // The name holds a double quote, a non-ASCII character and a newline, so string escaping and
  // UTF-8 output both take part in the round trip.
  p.name = "Full \"quoted\" \u00e9 project\n";
  p.metadata = {"desc", std::string("me")};
  p.media.emplace(MediaId{1}, video(1));
  MediaSource still = video(2);
  still.is_image = true;
  // The still's rate of 1000/1 differs from the timeline's, so media rates are kept per source.
  still.frame_rate = {1000, 1};
  p.media.emplace(MediaId{2}, still);

  Timeline& t = p.timeline;
  // 30000/1001 is a non-integer rate (about 29.97). Every clip's timeline range below is built
  // from it.
  t.frame_rate = {30000, 1001};
  t.canvas = {CanvasAspect::Ratio9x16, {10, 20, 30}};
  t.markers.push_back({MarkerId{0}, {-1, {24, 1}}, "", MarkerColor::Green});

  Track audio = plain_track(1, TrackKind::Audio);
  Clip music;
  music.id = ClipId{10};
  // The media clip points at pool entry 1 with a source range of 0 to 300 ticks at 30/1.
  music.content = ClipSource{ClipSource::Media{MediaId{1}, {{0, k30}, {300, k30}}}};
  music.timeline = {{0, t.frame_rate}, {300, t.frame_rate}};
  // The second keyframe's easing is {}, the default, which the param writer leaves out when it is
  // linear.
  music.volume = ScalarParam::keyframed({{0, 0.0f, Easing::ease_in_out()}, {30, 1.0f, {}}});
  music.fade_out = 15;
  music.audio_role = AudioRole::Music;
  music.link = 1;
  audio.clips.emplace(music.id, music);

  Track video_track = plain_track(2, TrackKind::Video);
  // a copies every field of music, then drops the audio role and replaces volume. This makes a
  // video clip that shares the fade and link settings.
  Clip a = music;
  a.id = ClipId{11};
  a.audio_role.reset();
  a.volume = ScalarParam::constant(0.5f);
  // An effect is a name plus a map from parameter name to animated value, here one single-keyframe
  // radius.
  a.effects = {{"gaussian_blur", {{"radius", ScalarParam::keyframed({{0, 1.0f, {}}})}}}};
  a.mask = Mask{MaskKind::Rectangle, 0.1f, false};
  Clip b;
  b.id = ClipId{12};
  b.content = ClipSource{ClipSource::Media{MediaId{2}, {{0, {1000, 1}}, {5000, {1000, 1}}}}};
  // b starts at tick 300, where a (copied from music, 0 to 300) ends, so the crossfade joins
  // adjacent clips.
  b.timeline = {{300, t.frame_rate}, {150, t.frame_rate}};
  b.crop = {0.1f, 0.1f, 0.8f, 0.8f};
  video_track.clips.emplace(a.id, a);
  video_track.clips.emplace(b.id, b);
  video_track.transitions.push_back({a.id, b.id, "crossfade", 10});

  Track text_track = plain_track(3, TrackKind::Text);
  TextStyle style;
  style.shadow = TextShadow{{0, 0, 0, 128}, 2.0f, 3.0f};
  style.effect_preset = "glow";
  Clip title;
  title.id = ClipId{13};
  title.content = ClipSource{ClipSource::Generated{Generator{Generator::Text{"Title", style}}}};
  title.timeline = {{0, t.frame_rate}, {90, t.frame_rate}};
  title.transform.position = Vec2Param::keyframed({{0, {-100, 0}, Easing::ease_out()}, {15, {0, 0}, {}}});
  title.text_editable = true;
  title.replaceable = Replaceable{1, SlotMedia::Any, std::string("Headline")};
  text_track.clips.emplace(title.id, title);

  Track sticker_track = plain_track(4, TrackKind::Sticker);
  Generator::Shape shape;
  ShapePath path;
  // Each path point holds three Vec2 values; the second and third differ from the first where the
  // path curves.
  path.points.push_back({{0, 0}, {0, 0}, {50, -20}});
  path.points.push_back({{100, 0}, {60, 40}, {100, 0}});
  shape.shape = Shape{Shape::Path{path}};
  shape.rgba = ColorParam::keyframed({{0, {255, 0, 0, 255}, {}}, {10, {0, 0, 255, 0}, {}}});
  shape.width = ScalarParam::constant(200.0f);
  shape.height = ScalarParam::constant(100.0f);
  shape.corner_radius = ScalarParam::constant(0.0f);
  shape.stroke = ShapeStroke{ColorParam::constant({255, 255, 255, 255}), ScalarParam::constant(3.0f)};
  Clip drawn;
  drawn.id = ClipId{14};
  drawn.content = ClipSource{ClipSource::Generated{Generator{shape}}};
  drawn.timeline = {{0, t.frame_rate}, {60, t.frame_rate}};
  // The key colour is an RGB triple followed by two floats.
  drawn.chroma_key = ChromaKey{{0, 255, 0}, 0.4f, 0.0f};
  sticker_track.clips.emplace(drawn.id, drawn);
  Clip sticker;
  sticker.id = ClipId{15};
  sticker.content = ClipSource{ClipSource::Generated{Generator{Generator::Sticker{}}}};
  sticker.timeline = {{60, t.frame_rate}, {60, t.frame_rate}};
  sticker.animation_combo = AnimationRef{"bounce"};
  sticker_track.clips.emplace(sticker.id, sticker);

  Track adjust_track = plain_track(5, TrackKind::Adjustment);
  Clip adjustment;
  adjustment.id = ClipId{16};
  adjustment.content = ClipSource{ClipSource::Generated{Generator{Generator::Adjustment{}}}};
  adjustment.timeline = {{0, t.frame_rate}, {30, t.frame_rate}};
  adjustment.adjust = {0.1f, 0, 0, 0, 0};
  adjustment.filter = Filter{"vintage", 0.8f};
  adjustment.stabilize = StabilizeLevel::Smooth;
  adjust_track.clips.emplace(adjustment.id, adjustment);

  // The loop fills clip_index from each track's clips, appends the track to order in this listed
  // sequence, and copies the track into the map. It copies last, so each track must be complete
  // before the loop runs.
  for (Track* track : {&audio, &video_track, &text_track, &sticker_track, &adjust_track}) {
    for (const auto& [id, clip] : track->clips) t.clip_index.emplace(id, track->id);
    t.order.push_back(track->id);
    t.tracks.emplace(track->id, *track);
  }
  return p;
}

TEST(PersistWholeProject, EveryRecordSurvivesWriteAndRead) {
  const Project p = full_project();
  const std::string text = written(write_project_fn, p);
  auto back = read_text(read_project_record, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
  // Writing the read-back project reproduces the first text byte for byte. This holds because
  // every value here is non-default where it is written and maps are written sorted.
  EXPECT_EQ(written(write_project_fn, *back), text);
}

TEST(PersistWholeProject, ThroughTheDocumentText) {
  Project p = full_project();
  // Version 1 is set, yet the document text starts with version 2 and reads back as 2.
  // project_to_json_text writes version 2 regardless of the stored one.
  p.schema = ProjectSchema{1, "pelorin.project", {"ext.a"}};
  auto text = project_to_json_text(p);
  ASSERT_TRUE(text) << text.error().message;
  // rfind with position 0 only matches at the start, so this checks that the text begins with this
  // prefix.
  EXPECT_EQ(text->rfind("{\n  \"schema\": {\n    \"version\": 2,", 0), 0u);
  auto back = project_from_json_text(*text);
  ASSERT_TRUE(back);
  Project expected = p;
  expected.schema.version = 2;
  EXPECT_EQ(*back, expected);
}

TEST(PersistWholeProject, KeysInAnyOrderAndUnknownKeysReadAlike) {
  // Keys appear in shuffled order at every level, unknown keys ("zzz", "future", "colour",
  // "unknown", "note", "x") are skipped, and frame_rate has den before num. The SolidColor content
  // also carries an extra "alpha" key.
  auto shuffled = read_text(read_project_record, R"({
    "zzz": {"anything": [1, 2, {"x": null}]},
    "timeline": {"clip_index": [[1, 1]], "order": [1], "future": true,
      "tracks": [[1, {"clips": [[1, {"timeline": [[0, [30, 1]], [30, [30, 1]]],
                                      "content": {"Generated": {"SolidColor": {"rgba": [0, 0, 0, 255], "alpha": 1}}},
                                      "id": 1, "unknown": 0}]],
                      "muted": false, "enabled": true, "name": "V", "kind": "Video", "id": 1, "colour": "red"}]],
      "frame_rate": {"den": 1, "num": 30}},
    "name": "P", "metadata": {"author": "A", "x": 1}, "media": [], "id": 7, "schema": {"kind": "pelorin.project", "version": 2, "note": "n"}})");
  ASSERT_TRUE(shuffled) << shuffled.error();
  EXPECT_EQ(shuffled->name, "P");
  EXPECT_EQ(shuffled->metadata.author, std::optional<std::string>("A"));
  ASSERT_TRUE(shuffled->timeline.tracks.contains(TrackId{1}));
  const Track& track = shuffled->timeline.tracks.at(TrackId{1});
  ASSERT_TRUE(track.clips.contains(ClipId{1}));
  EXPECT_EQ(track.clips.at(ClipId{1}).content.generated()->kind(), Generator::Kind::SolidColor);
}

}  // namespace
}  // namespace pelorin::models
