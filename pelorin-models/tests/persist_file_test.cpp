/*
 * Tests saving and loading whole project files through save_project_file and load_project_file,
 * and the text forms through project_to_json_text and project_from_json_text. A fixture gives each
 * test its own temporary directory and can list that directory, so a test can check that a save,
 * whether it worked or failed, left no stray files. Two builders make a minimal project and a rich
 * one that touches many records, and most tests start from one of them. The cases cover the
 * written layout, byte-identical re-saves, header versions, failures at document and file level,
 * the size and value-count limits, mode and link handling, and random damage that must never crash
 * the loader. Making the text comes before opening the file, so text errors are reported first and
 * the old file is left as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "pelorin/models/persist/file.hpp"
#include "pelorin/testing/temp_dir.hpp"
#include "persist/document.hpp"
#include "persist/json.hpp"

namespace pelorin::models {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class PersistFile : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer; a
  // null return stops the test before dir_ is set.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pelorin-persist-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights are added back first, so remove_all can enter and delete the directory even if
    // a test narrowed them; the error_code overloads keep TearDown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  static std::string read(const std::string& p) { return test_support::file_contents(p); }
  // Binary mode with truncation writes the text byte for byte over any earlier content; tests use
  // it to plant old content or invalid bytes.
  static void write(const std::string& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Sorted names let tests compare against a vector literal no matter what order the directory
  // lists its entries in.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// Default schema, id 7, a name and a 30/1 frame rate, with no media or tracks: the least a test
// needs to save.
Project small_project() {
  Project p;
  p.schema = default_project_schema();
  p.id = 7;
  p.name = "demo";
  p.timeline.frame_rate = Rational{30, 1};
  return p;
}

// A project touching most records: media, tracks, clips of every content kind, keyframes,
// markers, transitions and the attachments only files bring.
Project rich_project() {
  // Every field set below must survive a save and a load unchanged, because RichProjectRoundTrip
  // compares the loaded project with this one as a whole.
  Project p = small_project();
  p.schema.extensions = {"ext.a"};
  p.metadata.description = "desc \"quoted\"\n";
  p.metadata.author = "";
  // The media path contains non-ASCII bytes, so it must pass the writer's UTF-8 check and come
  // back byte for byte.
  p.media[MediaId{10}] = MediaSource{MediaId{10}, "/media/clip \xC3\xA9.mp4", 1920, 1080,
                                     Rational{30000, 1001}, RationalTime{300, {30000, 1001}},
                                     true, false};
  p.media[MediaId{2}] = MediaSource{MediaId{2}, "/media/still.png", 640, 480, Rational{1000, 1},
                                    RationalTime{0, {1000, 1}}, false, true};

  Track video;
  video.id = TrackId{1};
  video.kind = TrackKind::Video;
  video.name = "V1";
  video.locked = true;

  Clip media_clip;
  media_clip.id = ClipId{100};
  // The source range counts in the media's 30000/1001 rate, while the timeline range uses the
  // project's 30/1.
  media_clip.content.value = ClipSource::Media{MediaId{10}, TimeRange{{5, {30000, 1001}}, {90, {30000, 1001}}}};
  media_clip.timeline = TimeRange{{0, {30, 1}}, {90, {30, 1}}};
  media_clip.link = 42;
  media_clip.speed = Rational{3, 2};
  media_clip.reversed = true;
  media_clip.volume = ScalarParam::keyframed(
      {Keyframe<float>{0, 0.0f, Easing::ease_in()}, Keyframe<float>{30, 1.0f, Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f)}});
  media_clip.fade_in = 10;
  // A negative fade and, below, a negative beat check that signed values are written as they are.
  media_clip.fade_out = -3;
  media_clip.crop = CropRect{0.0f, 0.0f, 1.0f, 0.5f};
  media_clip.flip_h = true;
  media_clip.transform.position = Vec2Param::keyframed({Keyframe<Vec2>{0, Vec2{-100.5f, 3e-7f}, {}}});
  media_clip.transform.rotation = ScalarParam::constant(-45.0f);
  EffectInstance blur{"blur", {}};
  blur.params["radius"] = ScalarParam::constant(2.0f);
  // A keyframed parameter with no keyframes and an effect with an unknown name must both be kept
  // as given.
  blur.params["amount"] = ScalarParam::keyframed({});
  media_clip.effects = {blur, EffectInstance{"unknown-effect", {}}};
  media_clip.beats = {0, 15, -1};
  media_clip.mask = Mask{MaskKind::Star, 0.25f, true};
  media_clip.chroma_key = ChromaKey{{0, 255, 0}, 0.5f, 0.0f};
  media_clip.stabilize = StabilizeLevel::MaxSmooth;
  media_clip.filter = Filter{"warm", 0.8f};
  media_clip.adjust.exposure = -0.5f;
  media_clip.animation_in = AnimationRef{"fade_in"};
  media_clip.audio_role = AudioRole::Voiceover;
  media_clip.replaceable = Replaceable{3, SlotMedia::VideoOnly, std::string("Slot")};
  media_clip.text_editable = true;
  video.clips[ClipId{100}] = media_clip;

  Clip second;
  second.id = ClipId{101};
  second.content.value = ClipSource::Media{MediaId{2}, TimeRange{{0, {1000, 1}}, {3000, {1000, 1}}}};
  second.timeline = TimeRange{{90, {30, 1}}, {90, {30, 1}}};
  video.clips[ClipId{101}] = second;
  video.transitions.push_back(Transition{ClipId{100}, ClipId{101}, "cross_dissolve", 15});

  Track text;
  text.id = TrackId{5};
  text.kind = TrackKind::Text;
  text.name = "T";
  text.muted = true;
  Clip title;
  title.id = ClipId{200};
  Generator::Text gen{"Hello\tworld \xF0\x9F\x98\x80", TextStyle{}};
  gen.style.font = "Noto Sans";
  gen.style.size = 48.0f;
  gen.style.case_ = TextCase::Title;
  gen.style.stroke = TextStroke{Color{0, 0, 0, 255}, 2.0f};
  gen.style.effect_preset = "glow";
  title.content.value = ClipSource::Generated{Generator{gen}};
  title.timeline = TimeRange{{0, {30, 1}}, {60, {30, 1}}};
  text.clips[ClipId{200}] = title;

  Track stickers;
  stickers.id = TrackId{3};
  stickers.kind = TrackKind::Sticker;
  stickers.name = "S";
  stickers.enabled = false;
  Clip star;
  star.id = ClipId{300};
  Generator::Shape shape;
  shape.shape.value = Shape::Star{5, ScalarParam::keyframed({Keyframe<float>{0, 0.4f, Easing::ease_out()}})};
  shape.rgba = ColorParam::keyframed({Keyframe<Color>{0, Color{255, 0, 0, 255}, {}}, Keyframe<Color>{10, Color{0, 0, 255, 128}, {}}});
  shape.width = ScalarParam::constant(200.0f);
  shape.height = ScalarParam::constant(100.0f);
  shape.corner_radius = ScalarParam::constant(0.0f);
  shape.stroke = ShapeStroke{ColorParam::constant(Color{1, 2, 3, 4}), ScalarParam::constant(3.5f)};
  star.content.value = ClipSource::Generated{Generator{shape}};
  star.timeline = TimeRange{{0, {30, 1}}, {30, {30, 1}}};
  stickers.clips[ClipId{300}] = star;
  Clip path_clip;
  path_clip.id = ClipId{301};
  Generator::Shape path_shape;
  path_shape.shape.value = Shape::Path{ShapePath{{ShapePathPoint{{0, 0}, {0, 0}, {10, 0}},
                                                  ShapePathPoint{{100, 50}, {90, 50}, {100, 50}}},
                                                 true}};
  path_shape.rgba = ColorParam::constant(Color{9, 9, 9, 9});
  path_shape.width = ScalarParam::constant(1.0f);
  path_shape.height = ScalarParam::constant(1.0f);
  path_shape.corner_radius = ScalarParam::constant(4.0f);
  path_clip.content.value = ClipSource::Generated{Generator{path_shape}};
  path_clip.timeline = TimeRange{{40, {30, 1}}, {10, {30, 1}}};
  stickers.clips[ClipId{301}] = path_clip;
  Clip solid;
  solid.id = ClipId{302};
  solid.content.value = ClipSource::Generated{Generator{Generator::SolidColor{Color{10, 20, 30, 40}}}};
  solid.timeline = TimeRange{{60, {30, 1}}, {10, {30, 1}}};
  stickers.clips[ClipId{302}] = solid;
  Clip sticker;
  sticker.id = ClipId{303};
  sticker.content.value = ClipSource::Generated{Generator{Generator::Sticker{}}};
  sticker.timeline = TimeRange{{80, {30, 1}}, {10, {30, 1}}};
  stickers.clips[ClipId{303}] = sticker;

  p.timeline.tracks[video.id] = video;
  p.timeline.tracks[text.id] = text;
  p.timeline.tracks[stickers.id] = stickers;
  // Order names TrackId 99, which has no track, and the round trip must keep that entry as it is.
  p.timeline.order = {TrackId{1}, TrackId{5}, TrackId{3}, TrackId{99}};
  // The clip index maps each clip id to the track that holds it, built from the tracks themselves.
  for (const auto& [tid, track] : p.timeline.tracks) {
    for (const auto& [cid, clip] : track.clips) p.timeline.clip_index[cid] = tid;
  }
  p.timeline.markers.push_back(Marker{MarkerId{1}, RationalTime{48, {24, 1}}, "beat", MarkerColor::Green});
  p.timeline.canvas = CanvasSettings{CanvasAspect::Ratio9x16, {255, 0, 0}};
  return p;
}

// Folds success and failure into one string, "(loaded)" or the error message, so each expectation
// is a single comparison.
std::string load_error(std::string_view text) {
  auto r = project_from_json_text(text);
  return r ? std::string("(loaded)") : r.error().message();
}

// A minimal loadable document around a header value.
std::string document_with_header(std::string_view header_key, std::string_view header) {
  // The key may be "schema" or its alias "schema_version"; the rest is the smallest set of fields
  // that decodes, so only the header decides the outcome.
  return "{\"" + std::string(header_key) + "\": " + std::string(header) +
         R"(, "id": 1, "name": "n", "metadata": {}, "media": [],
             "timeline": {"frame_rate": {"num": 30, "den": 1}, "tracks": [], "order": [],
                          "clip_index": []}})";
}

TEST_F(PersistFile, SavedLayout) {
  const std::string p = path("a.json");
  ASSERT_TRUE(save_project_file(small_project(), p));
  const std::string text = read(p);
  // The first 75 characters cover the whole header object and the start of the "id" key, which
  // fixes the two-space indent and the order version, then kind.
  EXPECT_EQ(text.substr(0, 75),
            "{\n  \"schema\": {\n    \"version\": 2,\n    \"kind\": \"pelorin.project\"\n  },\n  \"id\"");
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // No line ends in a space anywhere in the saved text.
  EXPECT_EQ(text.find(" \n"), std::string::npos);
  // Only the target name is left, so nothing written on the way to it remains in the directory.
  EXPECT_EQ(entries(), std::vector<std::string>{"a.json"});
}

TEST_F(PersistFile, RichProjectRoundTrip) {
  const Project original = rich_project();
  const std::string p = path("rich.json");
  ASSERT_TRUE(save_project_file(original, p));
  auto loaded = load_project_file(p);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(*loaded == original);
  // The text of a second save is the same text.
  const std::string first = read(p);
  ASSERT_TRUE(save_project_file(*loaded, p));
  EXPECT_EQ(read(p), first);
}

TEST_F(PersistFile, SavingSetsTheHeaderOnTheFileOnly) {
  Project old = small_project();
  // Saving writes the current header (version 2, kind pelorin.project) into the file while the
  // caller's project keeps its old schema; the extensions are carried over unchanged.
  old.schema = ProjectSchema{1, "something", {"x"}};
  const std::string p = path("h.json");
  ASSERT_TRUE(save_project_file(old, p));
  EXPECT_EQ(old.schema, (ProjectSchema{1, "something", {"x"}}));
  auto loaded = load_project_file(p);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->schema, (ProjectSchema{2, "pelorin.project", {"x"}}));
}

TEST_F(PersistFile, HeaderVersionsAndKinds) {
  struct Case {
    std::string key;
    std::string header;
    std::string outcome;  // "(loaded)" or the error
    // Compared only when the case loads.
    ProjectSchema schema{};
  };
  const Case cases[] = {
      {"schema", "1", "(loaded)", {1, "pelorin.project", {}}},
      {"schema", R"({"version": 1, "kind": "pelorin.project"})", "(loaded)", {1, "pelorin.project", {}}},
      {"schema", R"({"version": 2, "kind": "", "extensions": ["e"]})", "(loaded)", {2, "pelorin.project", {"e"}}},
      {"schema_version", "1", "(loaded)", {1, "pelorin.project", {}}},
      {"schema", "3",
       "unsupported project schema (found ProjectSchema { version: 3, kind: \"pelorin.project\", "
       "extensions: [] }, expected ProjectSchema { version: 2, kind: \"pelorin.project\", extensions: [] })"},
      {"schema", "0",
       "unsupported project schema (found ProjectSchema { version: 0, kind: \"pelorin.project\", "
       "extensions: [] }, expected ProjectSchema { version: 2, kind: \"pelorin.project\", extensions: [] })"},
      {"schema", R"({"version": 2, "kind": "other\"kind", "extensions": ["a", "b"]})",
       "unsupported project schema (found ProjectSchema { version: 2, kind: \"other\\\"kind\", "
       "extensions: [\"a\", \"b\"] }, expected ProjectSchema { version: 2, kind: \"pelorin.project\", "
       "extensions: [] })"},
      {"schema", "\"2\"",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
      {"schema", "2.0",
       "invalid project file: invalid schema: data did not match any variant of untagged enum Repr"},
  };
  // A bare number or an empty kind takes the default kind; versions 0 and 3 and a foreign kind are
  // refused with both the found and the expected schema; a string or a float is not a header at
  // all.
  for (const Case& c : cases) {
    const std::string doc = document_with_header(c.key, c.header);
    auto r = project_from_json_text(doc);
    // The header text is streamed after a failed expectation to show which case broke.
    EXPECT_EQ(r ? std::string("(loaded)") : r.error().message(), c.outcome) << c.header;
    if (r) {
      EXPECT_EQ(r->schema, c.schema) << c.header;
    }
  }
}

TEST_F(PersistFile, DocumentLevelFailures) {
  const std::string good = document_with_header("schema", "2");
  EXPECT_EQ(load_error(good), "(loaded)");
  // A valid document inside an array yields missing schema, since the header is looked for only on
  // a top-level object.
  EXPECT_EQ(load_error("[" + good + "]"), "invalid project file: missing schema");
  EXPECT_EQ(load_error(R"({"id": 1})"), "invalid project file: missing schema");
  EXPECT_EQ(load_error("\xEF\xBB\xBF" + good), "invalid project file: expected value at line 1 column 1");
  EXPECT_EQ(load_error(good + " x"), "invalid project file: trailing characters at line 3 column 46");
  // Both header keys: the record reader sees the alias as a second sighting.
  std::string both = good;
  // Insertion just after the opening brace; the alias and the key are the same field to the
  // decoder, so it reports a duplicate.
  both.insert(1, "\"schema_version\": 2, ");
  EXPECT_EQ(load_error(both), "invalid project file: duplicate field `schema`");
  // A decoding failure carries no position.
  std::string no_name = good;
  // Six characters is the quoted key "name", which becomes "label", leaving the required field
  // absent.
  no_name.replace(no_name.find("\"name\""), 6, "\"label\"");
  EXPECT_EQ(load_error(no_name), "invalid project file: missing field `name`");
}

TEST_F(PersistFile, LegacyEnvelopeLoads) {
  const std::string inner = R"({"id": 3, "name": "old", "metadata": {}, "media": [],
      "timeline": {"frame_rate": [25, 1], "tracks": [], "order": [], "clip_index": []}})";
  // The old envelope holds a version beside the project; frame_rate here uses the two-element
  // array form. The version becomes the header with the default kind.
  auto r = project_from_json_text(R"({"version": 1, "project": )" + inner + "}");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->schema, (ProjectSchema{1, "pelorin.project", {}}));
  EXPECT_EQ(r->name, "old");
  // A string version is not taken as a header, so the unwrapped project has none.
  EXPECT_EQ(load_error(R"({"version": "1", "project": )" + inner + "}"),
            "invalid project file: missing schema");
}

TEST_F(PersistFile, FileLevelFailures) {
  // Opening and reading failures keep the system's message and error number behind the common
  // prefix.
  EXPECT_EQ(load_project_file(path("none.json")).error().message(),
            "invalid project file: No such file or directory (os error 2)");
  EXPECT_EQ(load_project_file(dir_.string()).error().message(),
            "invalid project file: Is a directory (os error 21)");
  const std::string bad = path("bad.json");
  // The 0xFF byte makes the file's content invalid UTF-8, which is refused while reading.
  write(bad, std::string("{\"name\": \"\xFF\"}"));
  EXPECT_EQ(load_project_file(bad).error().message(),
            "invalid project file: stream did not contain valid UTF-8");
  // The three-character constructor keeps the NUL inside the path string instead of ending it
  // there.
  EXPECT_EQ(load_project_file(std::string("a\0b", 3)).error().message(),
            "invalid project file: strings passed to WinAPI cannot contain NULs");
  EXPECT_EQ(save_project_file(small_project(), std::string("a\0b", 3)).error().message,
            "strings passed to WinAPI cannot contain NULs");
  // The text is made before the file is opened: its failure comes first.
  Project bad_path = small_project();
  // The target path is also invalid, yet the reported error is the writer's, which shows the text
  // is made before the file is touched.
  bad_path.media[MediaId{1}] = MediaSource{MediaId{1}, "/m/\xFF.mp4", 1, 1, {1, 1}, {}, false, false};
  EXPECT_EQ(save_project_file(bad_path, std::string("a\0b", 3)).error().message,
            "path contains invalid UTF-8 characters");
}

TEST_F(PersistFile, OversizedFileIsRefusedBeforeReading) {
  const std::string big = path("big.json");
  { std::ofstream out(big); }
  // The limit is checked from the file's size, before any content is read.
  fs::resize_file(big, kMaxProjectFileBytes + 1);  // sparse: costs no disk
  EXPECT_EQ(load_project_file(big).error().message(),
            "invalid project file: project file is larger than 67108864 bytes");
}

TEST_F(PersistFile, SavedFilesStayWithinWhatLoads) {
  // The largest text the loader takes is written and loads again; one byte more is refused
  // before the file is touched.
  Project p = small_project();
  // base is the text length with an empty media path. Padding the path with kMaxProjectFileBytes -
  // 1 - base letters makes the text one byte short of the limit, and the saved file comes out
  // exactly at it, one byte longer than the text.
  p.media[MediaId{1}] = MediaSource{MediaId{1}, "", 1, 1, {1, 1}, {}, false, false};
  const std::size_t base = project_to_json_text(p)->size();
  p.media[MediaId{1}].path.assign(kMaxProjectFileBytes - 1 - base, 'a');
  const std::string fits = path("fits.json");
  ASSERT_TRUE(save_project_file(p, fits));
  EXPECT_EQ(fs::file_size(fits), kMaxProjectFileBytes);
  auto loaded = load_project_file(fits);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->media.at(MediaId{1}).path.size(), p.media[MediaId{1}].path.size());

  // One more letter takes the file past the limit: the save is refused and the planted old content
  // stays as it was.
  p.media[MediaId{1}].path += 'a';
  const std::string over = path("over.json");
  write(over, "old content");
  auto r = save_project_file(p, over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "project file would be larger than 67108864 bytes");
  EXPECT_EQ(read(over), "old content");

  // Short values at a shallow level: many values in few bytes.
  Project many = small_project();
  // kJsonMaxValues order entries plus the values around them pass the value limit, so the writer
  // refuses with the same message the parser gives.
  many.timeline.order.assign(kJsonMaxValues, TrackId{0});
  auto text = project_to_json_text(many);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "too many values in one document");
}

TEST_F(PersistFile, SaveIntoMissingDirectoryLeavesNothing) {
  // A missing directory fails with the target path before the system message, and nothing is
  // created on the way.
  auto r = save_project_file(small_project(), path("no/such/dir/p.json"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, path("no/such/dir/p.json") + ": No such file or directory (os error 2)");
  EXPECT_TRUE(entries().empty());
}

TEST_F(PersistFile, SaveReplacesContentCompletely) {
  const std::string p = path("p.json");
  // The old content is far longer than the new text; a short result shows no tail of it is left
  // after the save.
  write(p, std::string(100000, 'x'));
  ASSERT_TRUE(save_project_file(small_project(), p));
  EXPECT_TRUE(load_project_file(p));
  EXPECT_LT(read(p).size(), 1000u);
  EXPECT_EQ(entries(), std::vector<std::string>{"p.json"});
}

TEST_F(PersistFile, WriterFailureLeavesTheOldFile) {
  const std::string p = path("keep.json");
  write(p, "old content");
  // A media path with an invalid byte fails the writer, and the target keeps its old content.
  Project bad_path = small_project();
  bad_path.media[MediaId{1}] = MediaSource{MediaId{1}, "/m/\xFF.mp4", 1, 1, {1, 1}, {}, false, false};
  auto r = save_project_file(bad_path, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(read(p), "old content");

  // Only a loaded file brings such numbers: the refusal names the clip and the field, so
  // the user can mend them.
  struct Case {
    // Each case puts one value that is not finite into clip 7; the message names the value, the
    // clip and the field path, such as kf[1].v for the second keyframe's value or position[1] for
    // the vector's second component.
    void (*spoil)(Clip&);
    const char* message;
  };
  const Case cases[] = {
      {[](Clip& c) { c.volume = ScalarParam::constant(std::numeric_limits<float>::infinity()); },
       "cannot write a number that is not finite: inf in clip 7 at volume"},
      {[](Clip& c) {
         c.transform.scale = ScalarParam::keyframed({{0, 1.0f, {}}, {5, std::nanf(""), {}}});
       },
       "cannot write a number that is not finite: nan in clip 7 at transform.scale.kf[1].v"},
      {[](Clip& c) { c.transform.position = Vec2Param::constant({0.0f, -std::numeric_limits<float>::infinity()}); },
       "cannot write a number that is not finite: -inf in clip 7 at transform.position[1]"},
  };
  for (const Case& test : cases) {
    Project infinite = small_project();
    Track t;
    t.id = TrackId{1};
    Clip c;
    c.id = ClipId{7};
    test.spoil(c);
    t.clips[c.id] = c;
    infinite.timeline.tracks[t.id] = t;
    auto r2 = save_project_file(infinite, p);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message, test.message);
    EXPECT_EQ(read(p), "old content");
    // After each refused save, the directory holds only the original file.
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.json"});
  }
}

TEST_F(PersistFile, SaveKeepsModeAndFollowsLinks) {
  const std::string p = path("mode.json");
  write(p, "x");
  // The mode set on the existing file must survive a save; masking with 07777 drops the file-type
  // bits before the comparison.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(save_project_file(small_project(), p));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string link = path("link.json");
  // Saving through a symbolic link updates its target, and the link itself stays a link.
  fs::create_symlink(p, link);
  Project renamed = small_project();
  renamed.name = "through the link";
  ASSERT_TRUE(save_project_file(renamed, link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(load_project_file(p)->name, "through the link");

  const std::string dangling = path("dangling.json");
  // A link whose target does not exist yet leads the save to create target.json.
  fs::create_symlink(path("target.json"), dangling);
  ASSERT_TRUE(save_project_file(renamed, dangling));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(load_project_file(path("target.json"))->name, "through the link");
}

TEST_F(PersistFile, HardLinkedFileKeepsItsLinks) {
  const std::string p = path("linked.json");
  const std::string other = path("other-name.json");
  write(p, "old");
  // Both names of a hard-linked file see the new content, so the save rewrites the shared file
  // instead of giving p a file of its own.
  fs::create_hard_link(p, other);
  ASSERT_TRUE(save_project_file(small_project(), p));
  EXPECT_EQ(read(other), read(p));
  EXPECT_TRUE(load_project_file(other));
}

TEST_F(PersistFile, NameAtTheLengthLimitIsWrittenInPlace) {
  // A 255-byte name leaves no room for a longer name beside it; the save still succeeds and this
  // is the only entry afterwards.
  const std::string p = path(std::string(255, 'n'));
  ASSERT_TRUE(save_project_file(small_project(), p));
  EXPECT_TRUE(load_project_file(p));
  EXPECT_EQ(entries(), std::vector<std::string>{std::string(255, 'n')});
}

TEST_F(PersistFile, ReadOnlyTargetIsNotReplaced) {
  // The superuser can write a 0444 file, so the refusal cannot be checked.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string p = path("ro.json");
  write(p, "old");
  // A read-only target fails with permission denied, prefixed with its path, and keeps its
  // content.
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  auto r = save_project_file(small_project(), p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, p + ": Permission denied (os error 13)");
  EXPECT_EQ(read(p), "old");
}

// Hostile documents: random damage to a valid file never crashes the loader, every failure
// reads as one of the load errors, and whatever loads saves and loads back the same.
TEST(PersistHostile, DamagedDocumentsNeverCrash) {
  // The fixed seed makes every run apply the same edits, so a failing iteration can be repeated.
  auto base = project_to_json_text(rich_project());
  ASSERT_TRUE(base);
  const std::string& doc = *base;
  std::mt19937 rng(12345);
  const std::string pieces[] = {"[", "]", "{", "}", ",", ":", "\"", "\\", "-", "0", "1e999",
                                "-0", "null", "1.5", "18446744073709551616", "\\ud800",
                                "\xFF", "\xC3", "9223372036854775808", "\"kf\"", "[[", "true"};
  int loaded = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text = doc;
    // Each iteration makes one to three edits: overwrite a byte, erase up to eight bytes, insert a
    // piece, cut the tail, or replace a digit.
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // The loop condition keeps text non-empty, so the modulo never divides by zero.
      const std::size_t at = rng() % text.size();
      switch (rng() % 5) {
        case 0: text[at] = static_cast<char>(rng() % 256); break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, pieces[rng() % std::size(pieces)]); break;
        case 3: text.resize(at); break;
        default: {
          // Swap a number for another number class.
          const std::size_t digit = text.find_first_of("0123456789", at);
          // The index 9 + rng() % 9 picks one of pieces 9 through 17, starting at "0".
          if (digit != std::string::npos) text.replace(digit, 1, pieces[9 + rng() % 9]);
        }
      }
    }
    auto r = project_from_json_text(text);
    if (!r) {
      const std::string m = r.error().message();
      // rfind with position 0 is a prefix test: each failure must carry one of the two load-error
      // openings.
      EXPECT_TRUE(m.rfind("invalid project file: ", 0) == 0 ||
                  m.rfind("unsupported project schema (", 0) == 0)
          << m;
      continue;
    }
    ++loaded;
    auto again = project_to_json_text(*r);
    if (!again) continue;  // a float beyond the f32 range has no form to write
    // Whatever wrote once must load back and compare equal to what was loaded.
    auto back = project_from_json_text(*again);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == *r) << "iteration " << iteration;
  }
  // At least one damaged text must load, or the round-trip branch would never run.
  EXPECT_GT(loaded, 0);
}

TEST(PersistHostile, DeepAndLargeInputs) {
  // "{\"schema\": " is 11 characters and its brace is level 1; the 127th bracket, at column 11 +
  // 127 = 138, would be level 128, one past the limit.
  const std::string deep = "{\"schema\": " + std::string(200000, '[');
  EXPECT_EQ(load_error(deep), "invalid project file: recursion limit exceeded at line 1 column 138");
  // Deep but within the limit: every level is decoded without a stack of its own making.
  std::string nested = "{\"schema\": 2, \"x\": " + std::string(127 - 1, '[') + std::string(127 - 1, ']') + "}";
  EXPECT_EQ(load_error(nested), "invalid project file: missing field `id`");
  // Many keyframes in one value.
  std::string many = R"({"kf": [)";
  // A hundred thousand [time, value] pairs in one array; only the parse is checked.
  for (int i = 0; i < 100000; ++i) many += (i ? ",[" : "[") + std::to_string(i) + ",0.5]";
  many += "]}";
  auto tree = parse_json(many);
  ASSERT_TRUE(tree);
}

}  // namespace
}  // namespace pelorin::models
