// What the clip's value, effect, animation and style members leave in the model: the parts
// a script cannot read back (keyframe ticks, easings, transition lengths, style fields).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "clip.hpp"
#include "content.hpp"
#include "effect.hpp"
#include "embedded.hpp"
#include "pelorin/models/placement.hpp"
#include "pelorin/models/timeline.hpp"
#include "project.hpp"

namespace pelorin::py {
namespace {

// A script run in a namespace of its own, which the test then reads objects from.
class Script {
 public:
  // Each Script gets a fresh globals dict, which the Ref takes over from PyDict_New, so names
  // bound by one test never reach another. The constructor keeps the outcome of the first run in
  // error_ so the test can check it first.
  explicit Script(const std::string& code) : globals_(Ref::steal(PyDict_New())) {
    // Puts the builtins into the namespace so snippets can call float, str, repr and the other
    // built-in names.
    PyDict_SetItemString(globals_.get(), "__builtins__", PyEval_GetBuiltins());
    const std::string prelude =
        "import pelorin\n"
        "p = pelorin.Project('edits', fps=30)\n"
        "texts = p.add_track('text')\n"
        "stickers = p.add_track('sticker')\n";
    // The prelude and the test's code run as one unit. An error in either ends up in error_, and
    // every snippet can use `p` (30 fps) and the tracks `texts` and `stickers`.
    error_ = run(prelude + code);
  }

  // Runs more code in the same namespace: "" on success, else "TypeName: message".
  std::string run(const std::string& code) {
    // Py_file_input runs the text as a sequence of statements. The same dict serves as globals and
    // locals, so names bound in one run are visible to every later run.
    PyObject* done = PyRun_String(code.c_str(), Py_file_input, globals_.get(), globals_.get());
    // A null result means the snippet raised; raised() and testing::describe turn the pending
    // exception into the "TypeName: message" text the tests compare against.
    if (done == nullptr) return testing::describe(raised());
    // The statement run returns a new reference, which is released here.
    Py_DECREF(done);
    return "";
  }

  const std::string& error() const { return error_; }

  // Reads `p` from the namespace and reaches the model that the Python objects edit. Tests use
  // this to inspect or change the model directly, without a script.
  models::Project& project() {
    PyObject* object = PyDict_GetItemString(globals_.get(), "p");
    return reinterpret_cast<ProjectInstance*>(object)->value().model;
  }

  // A borrowed reference: it stays valid only while the namespace keeps the name bound.
  PyObject* object(const char* name) { return PyDict_GetItemString(globals_.get(), name); }
  // PyDict_SetItemString takes its own reference, so the caller still owns `value`.
  void set(const char* name, PyObject* value) { PyDict_SetItemString(globals_.get(), name, value); }

  // The model clip behind the Clip handle bound to `name`.
  models::Clip& clip(const char* name) {
    // Clip handles hold only a ClipId. The model clip is looked up in the project on every call,
    // so the reference reflects the latest edits.
    PyObject* object = PyDict_GetItemString(globals_.get(), name);
    EXPECT_NE(object, nullptr) << name;
    const models::ClipId id = reinterpret_cast<ClipInstance*>(object)->value().id;
    models::Clip* clip = models::project_find_clip(project(), id);
    EXPECT_NE(clip, nullptr) << name;
    return *clip;
  }

 private:
  // Owns the namespace dict, and with it every object the snippets bound, for the life of the
  // Script.
  Ref globals_;
  std::string error_;
};

// Collects the tick of each keyframe in stored order. A parameter without a keyframe list yields
// an empty vector.
template <class T>
std::vector<std::int64_t> ticks_of(const models::Param<T>& param) {
  std::vector<std::int64_t> ticks;
  if (const auto* keyframes = param.keyframes()) {
    for (const auto& k : *keyframes) ticks.push_back(k.t);
  }
  return ticks;
}

// The clip starts at 2 s and lasts 1 s, which is 30 ticks (0..29). Times are clip-local: 0.5 s
// gives 15, not 75. A time of 1.0 gives 30, clamped to 29. Both at=-1 and at=NaN land on tick 0.
TEST(ClipAnimate, KeyframeTimesBecomeClipLocalTicks) {
  Script s(
      "c = texts.add(pelorin.Text('x'), 2.0, 1.0)\n"
      "c.animate(opacity=[(0, 0.0), (0.5, 0.5), (1.0, 1.0)], rotation=45.0, at=-1)\n"
      "c.animate(scale=2.0, at=float('nan'))\n");
  ASSERT_EQ(s.error(), "");
  models::Clip& clip = s.clip("c");
  // A time equal to the clip's duration lands on its last frame.
  EXPECT_EQ(ticks_of(clip.transform.opacity), (std::vector<std::int64_t>{0, 15, 29}));
  EXPECT_EQ(ticks_of(clip.transform.rotation), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(ticks_of(clip.transform.scale), (std::vector<std::int64_t>{0}));
}

// Keyframes without an easing of their own take the call's easing ('ease_out'). A string or a
// 4-tuple as the third item overrides it, and easing names are matched regardless of case.
TEST(ClipAnimate, EachKeyframeCarriesItsEasing) {
  Script s(
      "c = texts.add(pelorin.Text('x'), 0.0, 4.0)\n"
      "c.animate(opacity=[(0, 0.0), (1.0, 1.0, 'ease_in'), (2.0, 0.5, (0.1, 0.2, 0.3, 0.4))],"
      " easing='ease_out')\n"
      "c.animate(scale=3.0, at=1.0, easing='EASE_IN_OUT')\n");
  ASSERT_EQ(s.error(), "");
  const auto& opacity = *s.clip("c").transform.opacity.keyframes();
  ASSERT_EQ(opacity.size(), 3u);
  EXPECT_EQ(opacity[0].e, models::Easing::ease_out());
  EXPECT_EQ(opacity[1].e, models::Easing::ease_in());
  EXPECT_EQ(opacity[2].e, models::Easing::bezier(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(s.clip("c").transform.scale.keyframes()->at(0).e, models::Easing::ease_in_out());
}

// Properties are applied in keyword order. Position keeps both keyframes (1.0 s is tick 30 on a
// 60-tick clip). The opacity list holds a time of 3.0 s past the clip's end and raises, so scale,
// which comes after it, stays constant.
TEST(ClipAnimate, SeveralPropertiesApplyInCallOrderUntilTheFirstFailure) {
  Script s(
      "c = texts.add(pelorin.Text('x'), 0.0, 2.0)\n"
      "try:\n"
      "    c.animate(position=[(0, (1, 2)), (1.0, (3, 4))], opacity=[(0, 0.5), (3.0, 1.0)],"
      " scale=2.0)\n"
      "except pelorin.PelorinError as e:\n"
      "    error = str(e)\n");
  ASSERT_EQ(s.error(), "");
  models::Clip& clip = s.clip("c");
  EXPECT_EQ(ticks_of(clip.transform.position), (std::vector<std::int64_t>{0, 30}));
  EXPECT_EQ(ticks_of(clip.transform.opacity), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(clip.transform.scale.is_constant());
}

// Setting rotation leaves five constants. Animated members take their first keyframe's value:
// position (1,2), even though that keyframe sat at 0.5 s, and scale 2. Untouched members keep
// their defaults: anchor (0.5,0.5) and opacity 1.
TEST(ClipValues, TransformSetterLeavesFiveConstants) {
  Script s(
      "c = texts.add(pelorin.Text('x'), 0.0, 2.0)\n"
      "c.animate(position=[(0.5, (1, 2)), (1.0, (3, 4))], scale=[(0, 2.0), (1.0, 3.0)])\n"
      "c.rotation = 30\n");
  ASSERT_EQ(s.error(), "");
  const models::AnimatedTransform& t = s.clip("c").transform;
  EXPECT_EQ(*t.position.constant_value(), (models::Vec2{1.0f, 2.0f}));
  EXPECT_EQ(*t.anchor_point.constant_value(), (models::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(*t.scale.constant_value(), 2.0f);
  EXPECT_EQ(*t.rotation.constant_value(), 30.0f);
  EXPECT_EQ(*t.opacity.constant_value(), 1.0f);
}

// Keyword parameters become constants, and the integer seed is stored as 7.0f. On this 1 s clip,
// at=0.5 gives tick 15, and the keyframe at 1 s gives the last tick, 29.
TEST(ClipEffects, KeywordParametersAndKeyframesReachTheEntry) {
  Script s(
      "c = texts.add(pelorin.Text('x'), 0.0, 1.0)\n"
      "e = c.add_effect('glitch', seed=7, amount=0.25)\n"
      "g = c.add_effect('glow')\n"
      "g.animate(threshold=[(0, 0.2), (1, 0.9)], intensity=2.0, at=0.5, easing='ease_in')\n");
  ASSERT_EQ(s.error(), "");
  const models::Clip& clip = s.clip("c");
  ASSERT_EQ(clip.effects.size(), 2u);
  EXPECT_EQ(*clip.effects[0].params.at("seed").constant_value(), 7.0f);
  EXPECT_EQ(*clip.effects[0].params.at("amount").constant_value(), 0.25f);
  const auto& threshold = *clip.effects[1].params.at("threshold").keyframes();
  ASSERT_EQ(threshold.size(), 2u);
  EXPECT_EQ(threshold[0].t, 0);
  EXPECT_EQ(threshold[1].t, 29);  // 1 s is the clip's duration: its last frame
  EXPECT_EQ(threshold[1].e, models::Easing::ease_in());
  const auto& intensity = *clip.effects[1].params.at("intensity").keyframes();
  ASSERT_EQ(intensity.size(), 1u);
  EXPECT_EQ(intensity[0].t, 15);
  EXPECT_EQ(intensity[0].v, 2.0f);
}

// Returns the duration of the first transition on the first track that has any, in the map's
// iteration order, or -1 if no track has one.
std::int64_t transition_ticks(models::Project& project) {
  for (const auto& [id, track] : project.timeline.tracks) {
    if (!track.transitions.empty()) return track.transitions.front().duration;
  }
  return -1;
}

TEST(ClipTransition, DurationsInTicksAtLeastOne) {
  // Each pair holds the keyword text appended to the call and the expected duration in ticks.
  // Omitted or None gives 24 ticks, and 0.5 s × 30 gives 15. Zero, negative, NaN and 0.016 s (0.48
  // ticks, which rounds to 0) all come out as the minimum of 1.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 24}, {", duration=None", 24}, {", duration=0.5", 15}, {", duration=0.0", 1},
      {", duration=-3", 1}, {", duration=float('nan')", 1}, {", duration=0.016", 1},
  };
  // A new Script for each case, so every transition lands in a fresh project.
  for (const auto& [argument, expected] : cases) {
    Script s(std::string("a = stickers.add(pelorin.Solid('red'), 0.0, 2.0)\n"
                         "b = stickers.add(pelorin.Solid('blue'), 2.0, 2.0)\n"
                         "a.transition('wipe_left'") + argument + ")\n");
    ASSERT_EQ(s.error(), "") << argument;
    EXPECT_EQ(transition_ticks(s.project()), expected) << argument;
  }
}

// 1e300 s × 30 fps does not fit in int64; the stored duration is INT64_MAX rather than a wrapped
// value.
TEST(ClipTransition, HugeDurationsSaturateInsteadOfWrapping) {
  Script s(
      "a = stickers.add(pelorin.Solid('red'), 0.0, 2.0)\n"
      "b = stickers.add(pelorin.Solid('blue'), 2.0, 2.0)\n"
      "a.transition('crossfade', duration=1e300)\n");
  ASSERT_EQ(s.error(), "");
  EXPECT_EQ(transition_ticks(s.project()), std::numeric_limits<std::int64_t>::max());
}

// `Bold` is an unknown keyword, so the call raises ValueError before any field changes. Size stays
// 40, bold stays false and the stroke is kept.
TEST(ClipStyle, TextStyleChangesAllAtOnceOrNotAtAll) {
  Script s(
      "c = texts.add(pelorin.Text('x', size=40, stroke=pelorin.TextStroke('red')), 0.0, 2.0)\n"
      "try:\n"
      "    c.set_style(size=50, bold=True, Bold=True)\n"
      "except ValueError:\n"
      "    pass\n");
  ASSERT_EQ(s.error(), "");
  // std::get throws if the generator holds something other than Text.
  const auto& text = std::get<models::Generator::Text>(s.clip("c").content.generated()->value);
  EXPECT_EQ(text.style.size, 40.0f);
  EXPECT_FALSE(text.style.bold);
  EXPECT_TRUE(text.style.stroke.has_value());
}

// A 3-tuple colour gets alpha 255, and stroke=None removes the stroke. The TextShadow's second
// argument is stored as blur. Setting `text` replaces the content.
TEST(ClipStyle, TextStyleKeywordsReachTheModel) {
  Script s(
      "c = texts.add(pelorin.Text('x', stroke=pelorin.TextStroke('red')), 0.0, 2.0)\n"
      "c.set_style(size=50, bold=True, case='Upper', color=(1, 2, 3), align=('right', 'bottom'),"
      " stroke=None, shadow=pelorin.TextShadow('black', 0.5, 2.0), font='Serif')\n"
      "c.text = 'new'\n");
  ASSERT_EQ(s.error(), "");
  const auto& text = std::get<models::Generator::Text>(s.clip("c").content.generated()->value);
  EXPECT_EQ(text.content, "new");
  EXPECT_EQ(text.style.size, 50.0f);
  EXPECT_TRUE(text.style.bold);
  EXPECT_EQ(text.style.case_, models::TextCase::Upper);
  EXPECT_EQ(text.style.fill, (models::Color{1, 2, 3, 255}));
  EXPECT_EQ(text.style.align_h, models::TextAlignH::Right);
  EXPECT_EQ(text.style.align_v, models::TextAlignV::Bottom);
  EXPECT_FALSE(text.style.stroke.has_value());
  ASSERT_TRUE(text.style.shadow.has_value());
  EXPECT_EQ(text.style.shadow->blur, 0.5f);
  EXPECT_EQ(text.style.font, "Serif");
}

// set_style turns the keyframed width into the constant 300, and 'red' becomes (255,0,0,255).
// Clearing the inner_ratio animation keeps its first keyframe value, 0.1.
TEST(ClipStyle, ShapeKeywordsBecomeConstants) {
  Script s(
      "c = stickers.add(pelorin.Star(5, stroke=pelorin.ShapeStroke('white', 2.0)), 0.0, 2.0)\n"
      "c.animate(width=[(0, 100.0), (1.0, 300.0)], inner_ratio=[(0, 0.1), (1.0, 0.9)])\n"
      "c.set_style(width=300, color='red', stroke_width=4, stroke_color=(0, 0, 0, 128))\n"
      "c.clear_animation('inner_ratio')\n");
  ASSERT_EQ(s.error(), "");
  const auto& shape = std::get<models::Generator::Shape>(s.clip("c").content.generated()->value);
  EXPECT_EQ(*shape.width.constant_value(), 300.0f);
  EXPECT_EQ(*shape.rgba.constant_value(), (models::Color{255, 0, 0, 255}));
  EXPECT_EQ(*shape.stroke->width.constant_value(), 4.0f);
  EXPECT_EQ(*shape.stroke->rgba.constant_value(), (models::Color{0, 0, 0, 128}));
  const auto& star = std::get<models::Shape::Star>(shape.shape.value);
  EXPECT_EQ(*star.inner_ratio.constant_value(), 0.1f);
}

// Project files may bring what no edit makes: a text-effect preset, an effect the catalogue
// does not know, an empty keyframe list.

TEST(ClipStyle, APresetInTheStyleIsAppliedAgainOnEveryTextEdit) {
  // No edit sets effect_preset, so the test writes it into the model. After that, each text edit
  // reapplies the preset over the edit: the stroke width becomes 8 instead of 1 and the shadow is
  // dropped. The unknown preset 'Neon' makes both the content edit and set_style fail, leaving the
  // content and size unchanged.
  Script s("c = texts.add(pelorin.Text('x', shadow=pelorin.TextShadow('red')), 0.0, 2.0)\n");
  ASSERT_EQ(s.error(), "");
  // Looks the clip up again on each use instead of holding a reference across script runs.
  auto text = [&]() -> models::Generator::Text& {
    return std::get<models::Generator::Text>(s.clip("c").content.generated()->value);
  };
  text().style.effect_preset = "outline";
  EXPECT_EQ(s.run("c.set_style(stroke=pelorin.TextStroke('red', 1.0), size=20)\n"), "");
  EXPECT_EQ(text().style.size, 20.0f);
  ASSERT_TRUE(text().style.stroke.has_value());
  EXPECT_EQ(text().style.stroke->width, 8.0f);
  EXPECT_FALSE(text().style.shadow.has_value());
  text().style.effect_preset = "Neon";
  EXPECT_EQ(s.run("c.text = 'y'\n"), "PelorinError: invalid parameter: unknown text effect 'Neon'");
  EXPECT_EQ(text().content, "x");
  EXPECT_EQ(s.run("c.set_style(size=30)\n"),
            "PelorinError: invalid parameter: unknown text effect 'Neon'");
  EXPECT_EQ(text().style.size, 20.0f);
}

// Renames the entry to an id the catalogue lacks. repr and remove_effect still succeed, while
// reading, writing or animating a parameter reports the unknown effect.
TEST(EffectHandle, AnEffectTheCatalogueDoesNotKnowIsReportedOnUse) {
  Script s("c = texts.add(pelorin.Text('x'), 0.0, 2.0)\ne = c.add_effect('glow')\n");
  ASSERT_EQ(s.error(), "");
  s.clip("c").effects[0].effect_id = "sparkle";
  EXPECT_EQ(s.run("repr(e)\n"), "");
  const std::string unknown = "PelorinError: invalid parameter: unknown effect 'sparkle'";
  EXPECT_EQ(s.run("e['threshold']\n"), unknown);
  EXPECT_EQ(s.run("e['threshold'] = 0.5\n"), unknown);
  EXPECT_EQ(s.run("e.animate(threshold=0.5, at=0)\n"), unknown);
  EXPECT_EQ(s.run("c.remove_effect(e)\n"), "");
}

// Empty keyframe lists are written straight into the model. Clearing them falls back to the
// member's default (width 200, stroke width 8, scale 1), not to the values given at creation (300
// and 2).
TEST(ClipAnimate, ClearingAnEmptyKeyframeListKeepsTheDefault) {
  Script s(
      "c = stickers.add(pelorin.Rect(300, 100, stroke=pelorin.ShapeStroke('red', 2.0)),"
      " 0.0, 2.0)\n");
  ASSERT_EQ(s.error(), "");
  auto& shape = std::get<models::Generator::Shape>(s.clip("c").content.generated()->value);
  shape.width = models::ScalarParam::keyframed({});
  shape.stroke->width = models::ScalarParam::keyframed({});
  s.clip("c").transform.scale = models::ScalarParam::keyframed({});
  EXPECT_EQ(s.run("c.clear_animation('width', 'stroke_width', 'scale')\n"), "");
  EXPECT_EQ(*shape.width.constant_value(), 200.0f);
  EXPECT_EQ(*shape.stroke->width.constant_value(), 8.0f);
  EXPECT_EQ(*s.clip("c").transform.scale.constant_value(), 1.0f);
}

TEST(ClipEffects, AnEffectHandleOfAnotherProjectRemovesNothing) {
  // Projects loaded from one file share clip ids; a handle of one must not reach the other.
  Script s(
      "c = texts.add(pelorin.Text('x'), 0.0, 2.0)\n"
      "c.add_effect('glow')\n"
      "q = pelorin.Project('other', fps=30)\n");
  ASSERT_EQ(s.error(), "");
  const models::ClipId id = s.clip("c").id;
  // Builds a handle owned by project `q` that carries c's clip id and effect index 0.
  // remove_effect must refuse it even though the id and index match.
  Py<Ref> foreign = make_effect_handle(Ref::borrow(s.object("q")), id, 0);
  ASSERT_TRUE(foreign.has_value());
  s.set("foreign_effect", foreign->get());
  EXPECT_EQ(s.run("c.remove_effect(foreign_effect)\n"),
            "PelorinError: effect does not belong to this clip");
  EXPECT_EQ(s.clip("c").effects.size(), 1u);
}

// Media clips without importing a file: a pool entry entered by hand, a clip on a video track
// (`m`) and one on an audio track (`a`), each two seconds long.
struct MediaScene : Script {
  // The media entry is 60 frames at 30 fps, so 2 s. Each audio and video track gets a clip of its
  // full source range at timeline 0, bound as `a` or `m`. The prelude's text and sticker tracks
  // are skipped.
  MediaScene() : Script("video = p.add_track('video')\naudio = p.add_track('audio')\n") {
    models::Project& model = project();
    models::MediaSource source;
    // A fresh media id, used as the key in the project's media map.
    source.id = models::next_media_id();
    source.path = "/nonexistent/tone.mp4";
    source.width = 64;
    source.height = 48;
    source.frame_rate = {30, 1};
    source.duration = {60, {30, 1}};
    source.has_audio = true;
    model.media.emplace(source.id, source);
    for (const auto& [id, track] : model.timeline.tracks) {
      const char* name = track.kind == models::TrackKind::Audio ? "a" : "m";
      if (track.kind != models::TrackKind::Audio && track.kind != models::TrackKind::Video) continue;
      auto clip = models::add_media_clip(model, id, source.id, {{0, {30, 1}}, {60, {30, 1}}},
                                         {0, {30, 1}});
      EXPECT_TRUE(clip.has_value());
      Py<Ref> handle = make_clip_handle(Ref::borrow(object("p")), *clip);
      EXPECT_TRUE(handle.has_value());
      set(name, handle->get());
    }
  }
};

// Fades of 0.5 s and 1.0 s become 15 and 30 ticks, and the volume getter shows the first keyframe,
// 0.5. Setting volume replaces the keyframes with a constant and resets both fades to 0.
TEST(ClipAudio, VolumeSetterMakesAConstantAndZeroesBothFades) {
  MediaScene s;
  ASSERT_EQ(s.error(), "");
  EXPECT_EQ(s.run("m.animate(volume=[(0, 0.5), (1.0, 2.0)])\n"
                  "m.fade_in = 0.5\nm.fade_out = 1.0\n"
                  "assert (m.volume, m.fade_in, m.fade_out) == (0.5, 0.5, 1.0)\n"),
            "");
  EXPECT_EQ(s.clip("m").fade_in, 15);
  EXPECT_EQ(s.clip("m").fade_out, 30);
  EXPECT_EQ(s.run("m.volume = 3\n"), "");
  EXPECT_EQ(*s.clip("m").volume.constant_value(), 3.0f);
  EXPECT_EQ(s.clip("m").fade_in, 0);
  EXPECT_EQ(s.clip("m").fade_out, 0);
}

TEST(ClipAudio, FadeSettersKeepTheOtherFadeAndTheVolume) {
  MediaScene s;
  ASSERT_EQ(s.error(), "");
  EXPECT_EQ(s.run("m.animate(volume=[(0, 0.5), (1.0, 2.0)])\nm.fade_out = 0.25\n"
                  "m.fade_in = 2.0\n"),
            "");
  EXPECT_EQ(s.clip("m").fade_in, 60);  // the whole clip
  EXPECT_EQ(s.clip("m").fade_out, 8);  // 7.5 ticks, rounded away from zero
  EXPECT_TRUE(s.clip("m").volume.is_keyframed());
  EXPECT_EQ(s.run("m.fade_in = 2.0 + 1 / 30\n"),
            "PelorinError: invalid parameter: fade_in (61 ticks) is longer than the clip (60 ticks)");
  EXPECT_EQ(s.run("m.fade_out = float('inf')\n"),
            "PelorinError: invalid parameter: fade_out (9223372036854775807 ticks) is longer than "
            "the clip (60 ticks)");
  EXPECT_EQ(s.run("m.volume = 10.5\n"),
            "PelorinError: invalid parameter: volume must be between 0 and 10");
  EXPECT_EQ(s.clip("m").fade_in, 60);
  EXPECT_TRUE(s.clip("m").volume.is_keyframed());
}

// An audio-track clip accepts volume edits, and its transform getters return defaults. Any
// transform write, opacity animation or effect is refused with the same TrackKindError. Text and
// shape members on media clips raise their own errors.
TEST(ClipAudio, AnAudioTrackClipTakesVolumeButNoTransformOrEffect) {
  MediaScene s;
  ASSERT_EQ(s.error(), "");
  EXPECT_EQ(s.run("a.volume = 2\na.animate(volume=1.0, at=1.0)\na.clear_animation('volume')\n"
                  "assert a.scale == 1.0 and a.position == (0.0, 0.0)\n"),
            "");
  // The single keyframe replaced the constant 2, so its value is what the first frame shows.
  EXPECT_EQ(*s.clip("a").volume.constant_value(), 1.0f);
  const std::string refused = s.run("a.scale = 2\n");
  // rfind with position 0 checks only whether the message begins with the prefix.
  EXPECT_EQ(refused.rfind("TrackKindError: ", 0), 0u) << refused;
  EXPECT_EQ(s.run("a.animate(opacity=0.5, at=0)\n"), refused);
  EXPECT_EQ(s.run("a.add_effect('glow')\n"), refused);
  EXPECT_EQ(s.run("a.clear_animation('fill')\n"), "ValueError: clip is not a shape");
  EXPECT_EQ(s.run("m.animate(width=10.0, at=0)\n"),
            "PelorinError: invalid parameter: shape parameters apply only to generated clips");
  EXPECT_EQ(s.run("m.text\n"), "ValueError: clip is not a text clip");
  EXPECT_EQ(s.run("m.set_style(size=3)\n"), "ValueError: set_style applies to text or shape clips");
}

}  // namespace
}  // namespace pelorin::py
