/*
 * Tests the text effect preset catalogue and how a preset is applied to a text style. It also
 * tests check_generator with the single-value checks it uses, which refuse bad shape content in a
 * fixed order and let all other content through. Finally it tests set_generated_content on a small
 * project, which applies the preset, checks the content and the track kind, and only then swaps a
 * clip's content. Results are compared as message strings through message_of. Cases are built from
 * small local helpers and a fixture that fills the project maps directly.
 */
#include "pelorin/models/generated.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content_checks.hpp"
#include "pelorin/models/project.hpp"
#include "text_effects.hpp"
#include "pelorin/testing/model_builders.hpp"

namespace pelorin::models {
namespace {

// Non-finite values, used to show that every range check refuses NaN, which fails every
// comparison, and also refuses infinity.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using test_support::message_of;
using test_support::text_generator;

// A valid rectangle of 100 x 100 with a white fill and no stroke.
Generator::Shape plain_shape() {
  // Each field sits inside every range that the shape checks test, so a case that edits one field
  // fails on that field alone.
  Generator::Shape s;
  s.shape = Shape{Shape::Rectangle{}};
  s.rgba = ColorParam::constant({255, 255, 255, 255});
  s.width = ScalarParam::constant(100.0f);
  s.height = ScalarParam::constant(100.0f);
  s.corner_radius = ScalarParam::constant(0.0f);
  return s;
}

// Only the width varies; the colour is a fixed opaque constant, so stroke cases probe the 0..=512
// width range alone.
ShapeStroke stroke_of(float width) {
  return ShapeStroke{ColorParam::constant({0, 0, 0, 255}), ScalarParam::constant(width)};
}

// Keeps the given order and any duplicate ticks, with linear easing, so tests can hand the checks
// lists they must refuse.
ScalarParam keyframes_of(std::vector<std::pair<std::int64_t, float>> points) {
  std::vector<Keyframe<float>> kf;
  for (auto [t, v] : points) kf.push_back({t, v, Easing::linear()});
  return ScalarParam::keyframed(std::move(kf));
}

// Each point gets its anchor for all three positions, handles included, so only the anchors matter
// until a test edits a handle.
ShapePath path_of(std::vector<Vec2> anchors) {
  ShapePath path;
  for (Vec2 a : anchors) path.points.push_back({a, a, a});
  return path;
}

// The address comparison requires text_effect_preset to return a pointer to the very element the
// catalogue exposes, not to a copy of it.
TEST(TextEffectPresets, CatalogueRowsInOrder) {
  const auto presets = text_effect_presets();
  ASSERT_EQ(presets.size(), 6u);
  const char* ids[] = {"neon", "shadow", "outline", "glow", "retro", "chrome"};
  const char* labels[] = {"Neon", "Shadow", "Outline", "Glow", "Retro", "Chrome"};
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].id, ids[i]);
    EXPECT_EQ(presets[i].label, labels[i]);
    // No preset carries a background, which matches application always clearing it.
    EXPECT_FALSE(presets[i].background.has_value()) << ids[i];
    EXPECT_EQ(text_effect_preset(ids[i]), &presets[i]);
  }
  // Lookup is by exact id only: a label, a padded id or an empty string finds nothing.
  EXPECT_EQ(text_effect_preset("Neon"), nullptr);
  EXPECT_EQ(text_effect_preset(" neon"), nullptr);
  EXPECT_EQ(text_effect_preset(""), nullptr);
}

TEST(TextEffectPresets, EachPresetReplacesShadowStrokeAndBackground) {
  struct Case {
    const char* id;
    std::optional<TextShadow> shadow;
    std::optional<TextStroke> stroke;
  };
  const Case cases[] = {
      {"neon", TextShadow{{57, 255, 20, 200}, 0.35f, 0.0f}, TextStroke{{57, 255, 20, 255}, 4.0f}},
      {"shadow", TextShadow{{0, 0, 0, 230}, 0.15f, 8.0f}, std::nullopt},
      {"outline", std::nullopt, TextStroke{{0, 0, 0, 255}, 8.0f}},
      {"glow", TextShadow{{255, 255, 255, 220}, 0.4f, 0.0f}, std::nullopt},
      {"retro", TextShadow{{120, 40, 160, 255}, 0.05f, 10.0f}, TextStroke{{255, 140, 60, 255}, 5.0f}},
      {"chrome", TextShadow{{40, 60, 90, 200}, 0.2f, 6.0f}, TextStroke{{230, 230, 240, 255}, 3.0f}},
  };
  // Every style slot starts filled with odd values, so anything the preset failed to replace or
  // clear would show. The size and the preset id must come through untouched.
  for (const Case& c : cases) {
    TextStyle style;
    style.size = 42.0f;
    style.stroke = TextStroke{{1, 2, 3, 4}, 99.0f};
    style.shadow = TextShadow{{5, 6, 7, 8}, 1.0f, 2.0f};
    style.background = TextBackground{{9, 9, 9, 9}, 3.0f};
    style.effect_preset.emplace(c.id);
    Generator g = text_generator("hi", style);
    ASSERT_TRUE(apply_text_effect_preset(g)) << c.id;
    const TextStyle& out = std::get<Generator::Text>(g.value).style;
    EXPECT_EQ(out.shadow, c.shadow) << c.id;
    EXPECT_EQ(out.stroke, c.stroke) << c.id;
    EXPECT_FALSE(out.background.has_value()) << c.id;
    EXPECT_EQ(out.effect_preset, std::optional<std::string>(c.id));
    EXPECT_EQ(out.size, 42.0f);
    // Applying again gives the same result.
    Generator again = g;
    ASSERT_TRUE(apply_text_effect_preset(again));
    EXPECT_EQ(again, g);
  }
}

// An unknown id is reported in quotes and leaves the generator as it was. A text style with no
// preset, and non-text content, pass unchanged.
TEST(TextEffectPresets, UnknownPresetAndOtherContent) {
  TextStyle style;
  style.effect_preset = "Neon";
  Generator g = text_generator("hi", style);
  const Generator before = g;
  EXPECT_EQ(message_of(apply_text_effect_preset(g)), "invalid parameter: unknown text effect 'Neon'");
  EXPECT_EQ(g, before);

  TextStyle plain;
  plain.stroke = TextStroke{{1, 2, 3, 4}, 5.0f};
  Generator no_preset = text_generator("hi", plain);
  const Generator no_preset_before = no_preset;
  EXPECT_TRUE(apply_text_effect_preset(no_preset));
  EXPECT_EQ(no_preset, no_preset_before);

  Generator solid{Generator::SolidColor{{1, 2, 3, 4}}};
  EXPECT_TRUE(apply_text_effect_preset(solid));
}

struct GeneratorCase {
  const char* name;
  Generator generator;
  const char* message;  // "ok" when the content passes
};

// Captureless lambdas convert to this function pointer. The constants the cases use, such as kNaN,
// are namespace-scope, so they need no capture.
Generator shape_with(void (*edit)(Generator::Shape&)) {
  Generator::Shape s = plain_shape();
  edit(s);
  return Generator{std::move(s)};
}

// Polygon sides and star points are accepted inclusively from 3 to 20. Path points need both
// coordinates finite with an absolute value of at most 8192, anchors and handles alike. Geometry
// is checked before size, size before corner radius, and corner radius before stroke.
TEST(CheckGenerator, ShapeChecksAndTheirOrder) {
  const char* sides = "invalid parameter: polygon sides must be in 3..=20";
  const char* points = "invalid parameter: star points must be in 3..=20";
  const char* size = "invalid parameter: shape size must be positive and at most 8192 reference px";
  const char* corner = "invalid parameter: corner radius must be in 0..=8192 reference px";
  const char* stroke = "invalid parameter: stroke width must be in 0..=512 reference px";
  const char* ratio = "invalid parameter: star inner_ratio must be in 0..=1";
  const char* empty = "invalid parameter: keyframed param with no keyframes";
  const char* unsorted = "invalid parameter: keyframes must be strictly sorted by tick";
  const char* coord = "invalid parameter: shape path coordinate out of range (|v| <= 8192)";
  const char* two_points = "invalid parameter: shape path needs at least 2 points";

  const GeneratorCase cases[] = {
      {"rectangle", shape_with([](Generator::Shape&) {}), "ok"},
      {"polygon 3", shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Polygon{3}}; }), "ok"},
      {"polygon 20", shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Polygon{20}}; }), "ok"},
      {"polygon 2", shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Polygon{2}}; }), sides},
      {"polygon 21", shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Polygon{21}}; }), sides},
      {"star 2 points with a bad ratio",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{2, ScalarParam::constant(5.0f)}}; }),
       points},
      {"star 21 points",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{21, ScalarParam::constant(0.5f)}}; }),
       points},
      {"star ratio 1",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{5, ScalarParam::constant(1.0f)}}; }),
       "ok"},
      {"star ratio 0",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{5, ScalarParam::constant(0.0f)}}; }),
       "ok"},
      {"star ratio 1.01",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{5, ScalarParam::constant(1.01f)}}; }),
       ratio},
      {"star ratio NaN",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Star{5, ScalarParam::constant(kNaN)}}; }),
       ratio},
      {"star ratio keyframes unsorted before range",
       shape_with([](Generator::Shape& s) {
         // Tick 3 repeats, which breaks the strict order. That error is reported even though 7.0
         // is also out of range, so the ordering of a keyframe list is checked before its values.
         s.shape = Shape{Shape::Star{5, keyframes_of({{3, 7.0f}, {3, 0.5f}})}};
       }),
       unsorted},
      {"star ratio second keyframe out of range",
       shape_with([](Generator::Shape& s) {
         // Only the second value is out of range, so every keyframe is checked, not just the
         // first.
         s.shape = Shape{Shape::Star{5, keyframes_of({{0, 0.5f}, {10, -0.1f}})}};
       }),
       ratio},
      {"path of one point",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Path{path_of({{0, 0}})}}; }), two_points},
      {"path of no point", shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Path{}}; }), two_points},
      {"path of two points",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Path{path_of({{0, 0}, {-8192, 8192}})}}; }),
       "ok"},
      {"path handle at 9000",
       shape_with([](Generator::Shape& s) {
         // The anchors are fine and only a handle is too far out, so handles are checked too.
         ShapePath p = path_of({{0, 0}, {1, 1}});
         p.points[1].handle_out = {0, 9000};
         s.shape = Shape{Shape::Path{p}};
       }),
       coord},
      {"path anchor NaN",
       shape_with([](Generator::Shape& s) { s.shape = Shape{Shape::Path{path_of({{0, 0}, {kNaN, 1}})}}; }),
       coord},
      {"path handle_in infinite",
       shape_with([](Generator::Shape& s) {
         ShapePath p = path_of({{0, 0}, {1, 1}});
         p.points[0].handle_in = {-kInf, 0};
         s.shape = Shape{Shape::Path{p}};
       }),
       coord},
      {"fill with no keyframes",
       shape_with([](Generator::Shape& s) { s.rgba = ColorParam::keyframed({}); }), empty},
      {"width 8192", shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(8192.0f); }), "ok"},
      {"width 8192.5", shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(8192.5f); }), size},
      {"width 0", shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(0.0f); }), size},
      {"width NaN", shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(kNaN); }), size},
      {"width infinite", shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(kInf); }), size},
      {"width second keyframe -1",
       shape_with([](Generator::Shape& s) { s.width = keyframes_of({{0, 10.0f}, {5, -1.0f}}); }), size},
      {"width with no keyframes",
       shape_with([](Generator::Shape& s) { s.width = ScalarParam::keyframed({}); }), empty},
      {"height 0", shape_with([](Generator::Shape& s) { s.height = ScalarParam::constant(0.0f); }), size},
      {"height unsorted",
       shape_with([](Generator::Shape& s) { s.height = keyframes_of({{5, 10.0f}, {1, 10.0f}}); }), unsorted},
      {"corner radius 8192",
       shape_with([](Generator::Shape& s) { s.corner_radius = ScalarParam::constant(8192.0f); }), "ok"},
      {"corner radius -1",
       shape_with([](Generator::Shape& s) { s.corner_radius = ScalarParam::constant(-1.0f); }), corner},
      {"corner radius 8193",
       shape_with([](Generator::Shape& s) { s.corner_radius = ScalarParam::constant(8193.0f); }), corner},
      {"stroke width 512", shape_with([](Generator::Shape& s) { s.stroke = stroke_of(512.0f); }), "ok"},
      {"stroke width 0", shape_with([](Generator::Shape& s) { s.stroke = stroke_of(0.0f); }), "ok"},
      {"stroke width 513", shape_with([](Generator::Shape& s) { s.stroke = stroke_of(513.0f); }), stroke},
      {"stroke colour with no keyframes",
       shape_with([](Generator::Shape& s) {
         // The stroke's own colour goes through the same keyframe checks as the fill.
         s.stroke = stroke_of(1.0f);
         s.stroke->rgba = ColorParam::keyframed({});
       }),
       empty},
      {"stroke width keyframe with a bad easing",
       shape_with([](Generator::Shape& s) {
         // Easing parameters of a keyframe are checked too, and their own message is passed
         // through unchanged.
         s.stroke = stroke_of(1.0f);
         s.stroke->width = ScalarParam::keyframed({{0, 1.0f, Easing::bezier(1.5f, 0, 0.5f, 1)}});
       }),
       "invalid parameter: bezier easing x control points must be in 0..=1"},
      // Two faults: the one checked first is reported.
      {"geometry before size",
       shape_with([](Generator::Shape& s) {
         s.shape = Shape{Shape::Polygon{2}};
         s.width = ScalarParam::constant(0.0f);
       }),
       sides},
      {"width before corner radius",
       shape_with([](Generator::Shape& s) {
         s.width = ScalarParam::constant(-5.0f);
         s.corner_radius = ScalarParam::constant(-5.0f);
       }),
       size},
      {"corner radius before stroke",
       shape_with([](Generator::Shape& s) {
         s.corner_radius = ScalarParam::constant(-5.0f);
         s.stroke = stroke_of(-5.0f);
       }),
       corner},
  };
  for (const GeneratorCase& c : cases) {
    EXPECT_EQ(message_of(check_generator(c.generator)), c.message) << c.name;
  }
}

// check_generator judges only shape content: a negative size, a NaN spacing, an unknown preset and
// a bad shadow all pass here. An unknown preset is caught by apply_text_effect_preset instead.
TEST(CheckGenerator, OtherContentPassesWhateverItsValues) {
  TextStyle odd;
  odd.size = -5.0f;
  odd.letter_spacing = kNaN;
  odd.effect_preset = "no such preset";
  odd.shadow = TextShadow{{0, 0, 0, 0}, -1.0f, kInf};
  const Generator passing[] = {
      text_generator("", odd),
      Generator{Generator::SolidColor{{0, 0, 0, 0}}},
      Generator{Generator::Sticker{}},
      Generator{Generator::Effect{}},
      Generator{Generator::Filter{}},
      Generator{Generator::Adjustment{}},
  };
  for (const Generator& g : passing) EXPECT_TRUE(check_generator(g));
}

TEST(CheckGenerator, SingleValueAndParamChecks) {
  // Any positive size up to 8192 passes, down to the smallest subnormal. -0.0 fails, because it
  // equals 0 and so is not positive.
  EXPECT_TRUE(check_shape_size(8192.0f));
  EXPECT_TRUE(check_shape_size(std::numeric_limits<float>::denorm_min()));
  for (float bad : {0.0f, -0.0f, -1.0f, 8192.5f, kNaN, kInf}) {
    EXPECT_EQ(message_of(check_shape_size(bad)),
              "invalid parameter: shape size must be positive and at most 8192 reference px")
        << bad;
  }
  // An empty list has no value to refuse; its emptiness is check_keyframes' business.
  EXPECT_TRUE(check_stroke_width_param(ScalarParam::keyframed({})));
  // Each keyframe value is range-checked, so one NaN among valid values is refused.
  EXPECT_TRUE(check_corner_radius_param(keyframes_of({{0, 0.0f}, {1, 8192.0f}})));
  EXPECT_EQ(message_of(check_corner_radius_param(keyframes_of({{0, 0.0f}, {1, kNaN}}))),
            "invalid parameter: corner radius must be in 0..=8192 reference px");
  EXPECT_EQ(message_of(check_inner_ratio_param(keyframes_of({{0, 0.5f}, {1, 1.01f}}))),
            "invalid parameter: star inner_ratio must be in 0..=1");
  EXPECT_EQ(message_of(check_stroke_width_param(ScalarParam::constant(-kInf))),
            "invalid parameter: stroke width must be in 0..=512 reference px");
}

// A project with a Video track holding a media clip, a Text track holding a text clip and a
// Sticker track holding a shape clip, placed straight into the maps.
class SetGeneratedContent : public ::testing::Test {
 protected:
  // Each track is put in both the track map and the order list. Each clip is put in its track's
  // map and in clip_index, since set_generated_content finds a clip through the index and then its
  // track. The rotation, timeline and effect on every clip let tests see that fields other than
  // content survive.
  void SetUp() override {
    project = new_project("p", 30, 1);
    video = add_track(TrackKind::Video);
    text_track = add_track(TrackKind::Text);
    sticker = add_track(TrackKind::Sticker);
    media_clip = add_clip(video, ClipSource{ClipSource::Media{MediaId{1}, {{0, {30, 1}}, {30, {30, 1}}}}});
    text_clip = add_clip(text_track, ClipSource{ClipSource::Generated{text_generator("hello")}});
    shape_clip = add_clip(sticker, ClipSource{ClipSource::Generated{Generator{plain_shape()}}});
  }

  TrackId add_track(TrackKind kind) {
    Track t = new_track(kind, "t");
    const TrackId id = t.id;
    project.timeline.tracks.emplace(id, std::move(t));
    project.timeline.order.push_back(id);
    return id;
  }

  ClipId add_clip(TrackId track, ClipSource content) {
    Clip c;
    c.id = next_clip_id();
    c.content = std::move(content);
    c.timeline = {{10, {30, 1}}, {20, {30, 1}}};
    c.transform.rotation = ScalarParam::constant(45.0f);
    c.effects.push_back({"blur", {}});
    project.timeline.tracks.at(track).clips.emplace(c.id, c);
    project.timeline.clip_index.emplace(c.id, track);
    return c.id;
  }

  const Clip& clip(ClipId id) const {
    // Follows the same index-then-track path; at() throws if the index entry, the track or the
    // clip is missing.
    return project.timeline.tracks.at(project.timeline.clip_index.at(id)).clips.at(id);
  }

  Project project;
  TrackId video, text_track, sticker;
  ClipId media_clip, text_clip, shape_clip;
};

// The preset is applied while setting: outline clears the shadow and background and sets a black
// stroke of width 8. The whole clip is then compared to the old one with only its content swapped,
// so the timeline, transform and effects must be kept.
TEST_F(SetGeneratedContent, ReplacesContentAndNothingElse) {
  const Clip before = clip(text_clip);
  TextStyle style;
  style.shadow = TextShadow{{1, 1, 1, 1}, 1.0f, 1.0f};
  style.effect_preset.emplace("outline");
  ASSERT_TRUE(set_generated_content(project, text_clip, text_generator("new", style)));
  const Clip& after = clip(text_clip);
  const auto& text = std::get<Generator::Text>(after.content.generated()->value);
  EXPECT_EQ(text.content, "new");
  EXPECT_FALSE(text.style.shadow.has_value());
  EXPECT_EQ(text.style.stroke, (TextStroke{{0, 0, 0, 255}, 8.0f}));
  EXPECT_FALSE(text.style.background.has_value());
  Clip expected = before;
  expected.content = after.content;
  EXPECT_EQ(after, expected);
}

// Each refusal must leave the whole project equal to its copy, not just the named clip. The last
// case shows that content checks run before the track kind rule: a bad shape on a Text track
// reports the size error, not the kind error.
TEST_F(SetGeneratedContent, RefusalsLeaveTheClipAsItWas) {
  const Project before = project;
  TextStyle unknown;
  unknown.effect_preset = "Neon";
  Generator bad_shape = shape_with([](Generator::Shape& s) { s.width = ScalarParam::constant(0.0f); });

  struct Case {
    const char* name;
    ClipId clip;
    Generator content;
    std::string message;
  };
  const Case cases[] = {
      {"unknown clip", ClipId{999999}, text_generator("x"), "unknown clip: ClipId#999999"},
      {"media clip", media_clip, text_generator("x"),
       "track " + to_string(video) + " (Video) cannot hold this clip"},
      {"shape onto a text clip", text_clip, Generator{plain_shape()},
       "track " + to_string(text_track) + " (Text) cannot hold this clip"},
      {"text onto a shape clip", shape_clip, text_generator("x"),
       "track " + to_string(sticker) + " (Sticker) cannot hold this clip"},
      {"effect content onto a sticker track", shape_clip, Generator{Generator::Effect{}},
       "track " + to_string(sticker) + " (Sticker) cannot hold this clip"},
      {"unknown preset", text_clip, text_generator("x", unknown), "invalid parameter: unknown text effect 'Neon'"},
      {"failing shape check before the kind rule", text_clip, bad_shape,
       "invalid parameter: shape size must be positive and at most 8192 reference px"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(set_generated_content(project, c.clip, c.content)), c.message) << c.name;
    EXPECT_EQ(project, before) << c.name;
  }
}

// A Sticker track takes solid colour, sticker and shape content in turn. The last set wins,
// leaving a fresh plain shape.
TEST_F(SetGeneratedContent, StickerTrackTakesEveryStickerKind) {
  EXPECT_TRUE(set_generated_content(project, shape_clip, Generator{Generator::SolidColor{{1, 2, 3, 4}}}));
  EXPECT_TRUE(set_generated_content(project, shape_clip, Generator{Generator::Sticker{}}));
  EXPECT_TRUE(set_generated_content(project, shape_clip, Generator{plain_shape()}));
  EXPECT_EQ(clip(shape_clip).content, (ClipSource{ClipSource::Generated{Generator{plain_shape()}}}));
}

// The function reports each broken link by name instead of throwing. An index entry that points to
// a missing track gives "unknown track", and one whose track lacks the clip gives "unknown clip".
TEST_F(SetGeneratedContent, BrokenIndexIsReportedNotFollowed) {
  // An index entry naming a missing track, and one whose track lacks the clip.
  project.timeline.clip_index[ClipId{424242}] = TrackId{777777};
  EXPECT_EQ(message_of(set_generated_content(project, ClipId{424242}, text_generator("x"))),
            "unknown track: TrackId#777777");
  project.timeline.clip_index[ClipId{434343}] = text_track;
  EXPECT_EQ(message_of(set_generated_content(project, ClipId{434343}, text_generator("x"))),
            "unknown clip: ClipId#434343");
}

}  // namespace
}  // namespace pelorin::models
