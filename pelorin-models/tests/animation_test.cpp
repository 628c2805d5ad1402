/*
 * Tests the three animation commands, animate_property, clear_animation and remove_keyframe,
 * against every kind of ParamTarget on a fixture project. The success tests check where each value
 * lands, including the conversion of timeline ticks to clip-local ones. The refusal tests run each
 * failing command through expect_refusals, which pins both the exact error and that the project is
 * left untouched, so together the cases fix the order in which the commands check their inputs.
 */
#include "pelorin/models/animation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pelorin/models/effects.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/placement.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::models {
namespace {

// The fixture's rate; k25 builds ticks at a mismatched rate for the RateMismatch cases.
constexpr Rational k30{30, 1};
constexpr Rational k25{25, 1};

// Wraps one error variant so it compares equal to what a command returns.
ModelError err(ModelError::Variant v) { return ModelError{std::move(v)}; }
ModelError invalid(std::string text) { return err(ModelError::InvalidParameter{std::move(text)}); }
ModelError bad_transform(std::string text) {
  return err(ModelError::InvalidTransform{std::move(text)});
}

// A timeline tick, at the fixture's 30/1 unless another rate is given.
RationalTime tick(std::int64_t v, Rational rate = k30) { return {v, rate}; }

const ParamTarget kPosition{ParamTarget::Position{}};
const ParamTarget kAnchor{ParamTarget::AnchorPoint{}};
const ParamTarget kScale{ParamTarget::Scale{}};
const ParamTarget kRotation{ParamTarget::Rotation{}};
const ParamTarget kOpacity{ParamTarget::Opacity{}};
const ParamTarget kSpeed{ParamTarget::Speed{}};
const ParamTarget kVolume{ParamTarget::Volume{}};

// Addresses a clip's effect by its position in the effects list and one of its parameters by
// index; for glow, index 0 is threshold and index 1 intensity, as the tests below expect.
ParamTarget effect_target(std::uint32_t effect, std::uint32_t param) {
  return ParamTarget{ParamTarget::Effect{effect, param}};
}
ParamTarget shape_target(ShapeParam p) { return ParamTarget{ParamTarget::Shape{p}}; }

const ParamValue kHalf = ParamValue::scalar(0.5f);
const ParamValue kPoint = ParamValue::vec2({3.0f, 4.0f});
const ParamValue kRed = ParamValue::color({255, 0, 0, 255});
// Its first x control point, 2.0, lies outside 0..=1, so any command that reaches the easing check
// refuses it with kBezierText.
const Easing kBadBezier = Easing::bezier(2.0f, 0.0f, 0.5f, 1.0f);
const char* kBezierText = "bezier easing x control points must be in 0..=1";

// Media clip [10, 40) on a video track with one glow effect, a media clip on an audio track,
// a text clip and a star shape with a stroke, each [0, 30).
class Animation : public ::testing::Test {
 protected:
  void SetUp() override {
    // One media item; both media clips below take source ticks [0, 30) of it, written as a start
    // and a duration.
    MediaSource entry{next_media_id(), "/m", 640, 360, k30, {1000, k30}, true, false};
    const MediaId m = insert_media(p, entry);
    // The audio track is added second, but add_track moves it to the front of the order; the tests
    // do not depend on track order.
    const TrackId video = add_track(p.timeline, new_track(TrackKind::Video, "v"));
    audio = add_track(p.timeline, new_track(TrackKind::Audio, "a"));
    const TrackId texts = add_track(p.timeline, new_track(TrackKind::Text, "t"));
    const TrackId stickers = add_track(p.timeline, new_track(TrackKind::Sticker, "s"));
    // Placed at timeline tick 10, so it covers [10, 40) and a timeline tick t becomes clip-local t
    // - 10.
    media = *add_media_clip(p, video, m, {{0, k30}, {30, k30}}, tick(10));
    on_audio = *add_media_clip(p, audio, m, {{0, k30}, {30, k30}}, tick(0));
    text = *add_generated_clip(p, texts, Generator{Generator::Text{"hi", {}}},
                               {{0, k30}, {30, k30}});
    // A star with a stroke, so InnerRatio and the stroke parameters have something to edit.
    Generator star{Generator::Shape{Shape{Shape::Star{5, ScalarParam::constant(0.5f)}},
                                    ColorParam::constant({0, 0, 255, 255}),
                                    ScalarParam::constant(100.0f), ScalarParam::constant(100.0f),
                                    ScalarParam::constant(0.0f),
                                    ShapeStroke{ColorParam::constant({0, 0, 0, 255}),
                                                ScalarParam::constant(2.0f)}}};
    shape = *add_generated_clip(p, stickers, star, {{0, k30}, {30, k30}});
    // Gives the media clip effect index 0; any other effect index is out of range.
    ASSERT_TRUE(add_effect(p, media, "glow"));
  }

  // Dereferences without a check, so it is called only with ids the fixture created.
  Clip& clip(ClipId id) { return *find_clip(p.timeline, id); }

  Generator::Shape& shape_of(ClipId id) {
    // std::get throws unless the content is a shape, so this is called only with the shape clip.
    return std::get<Generator::Shape>(clip(id).content.generated()->value);
  }

  Project p = new_project("p", 30, 1);
  TrackId audio;
  ClipId media;
  ClipId on_audio;
  ClipId text;
  ClipId shape;
  // An id the tests expect no clip to have.
  const ClipId unknown{987654321};
};

using Command = std::function<ModelResult<void>(Project&)>;

struct Refusal {
  std::string name;
  Command command;
  ModelError error;
};

// Cases run one after another on the same project; each must fail with exactly its error and leave
// p equal to the copy taken before it, so later cases still see the fixture state and a partial
// edit on failure is caught.
void expect_refusals(Project& p, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    auto r = c.command(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
    EXPECT_EQ(p, before);
  }
}

// Timeline ticks become clip-local by subtracting the clip's start: on the media clip at 10, tick
// 15 is stored at 5 and tick 39 at 29, while clips starting at 0 keep the tick.
TEST_F(Animation, AnimateEachTarget) {
  ASSERT_TRUE(animate_property(p, media, kPosition, tick(15), kPoint, Easing::ease_in()));
  ASSERT_TRUE(animate_property(p, media, kAnchor, tick(10), kPoint, {}));
  ASSERT_TRUE(animate_property(p, media, kScale, tick(39), ParamValue::scalar(2.0f), {}));
  ASSERT_TRUE(animate_property(p, media, kRotation, tick(20), ParamValue::scalar(-90.0f), {}));
  ASSERT_TRUE(animate_property(p, media, kOpacity, tick(20), kHalf, {}));
  ASSERT_TRUE(animate_property(p, media, kVolume, tick(25), ParamValue::scalar(10.0f), {}));
  // Effect 0 parameter 1 is stored under its name, intensity; the untouched threshold gets no
  // entry, as checked below.
  ASSERT_TRUE(animate_property(p, media, effect_target(0, 1), tick(12), ParamValue::scalar(3.0f),
                               Easing::ease_out()));
  ASSERT_TRUE(animate_property(p, shape, shape_target(ShapeParam::Width), tick(4),
                               ParamValue::scalar(50.0f), {}));
  ASSERT_TRUE(animate_property(p, shape, shape_target(ShapeParam::StrokeColor), tick(6), kRed, {}));
  ASSERT_TRUE(animate_property(p, text, kPosition, tick(0), kPoint, {}));
  // The volume of a clip on an audio track is editable; nothing else of it is.
  ASSERT_TRUE(animate_property(p, on_audio, kVolume, tick(29), ParamValue::scalar(0.0f), {}));

  const Clip& m = clip(media);
  // Each keyframe keeps the easing it was given, ease_in here and {} for the others.
  EXPECT_EQ(m.transform.position, Vec2Param::keyframed({{5, {3.0f, 4.0f}, Easing::ease_in()}}));
  EXPECT_EQ(m.transform.anchor_point, Vec2Param::keyframed({{0, {3.0f, 4.0f}, {}}}));
  EXPECT_EQ(m.transform.scale, ScalarParam::keyframed({{29, 2.0f, {}}}));
  EXPECT_EQ(m.transform.rotation, ScalarParam::keyframed({{10, -90.0f, {}}}));
  EXPECT_EQ(m.transform.opacity, ScalarParam::keyframed({{10, 0.5f, {}}}));
  // Volume tick 25 minus the clip start 10 gives 15, the same clip-local rule as the transform.
  EXPECT_EQ(m.volume, ScalarParam::keyframed({{15, 10.0f, {}}}));
  EXPECT_EQ(m.effects[0].params.at("intensity"),
            ScalarParam::keyframed({{2, 3.0f, Easing::ease_out()}}));
  EXPECT_FALSE(m.effects[0].params.contains("threshold"));
  EXPECT_EQ(shape_of(shape).width, ScalarParam::keyframed({{4, 50.0f, {}}}));
  EXPECT_EQ(shape_of(shape).stroke->rgba, ColorParam::keyframed({{6, {255, 0, 0, 255}, {}}}));
  EXPECT_EQ(clip(text).transform.position, Vec2Param::keyframed({{0, {3.0f, 4.0f}, {}}}));
  // The audio clip starts at 0, so tick 29, its last tick, stays 29.
  EXPECT_EQ(clip(on_audio).volume, ScalarParam::keyframed({{29, 0.0f, {}}}));
}

TEST_F(Animation, AnimateRefusals) {
  // The message names timeline tick 40, the clip's end, not the clip-local 30.
  const std::string outside = "keyframe position 40 is outside clip " + to_string(media);
  // Captures the arguments by value, so each case builds a fresh command that runs on whatever
  // project it is given.
  auto animate = [](ClipId id, ParamTarget t, RationalTime at, ParamValue v, Easing e = {}) {
    return [=](Project& p) { return animate_property(p, id, t, at, v, e); };
  };
  // The first volume case combines a bad easing with an unknown clip, a 25/1 tick and a vec2 value
  // and gets the easing error, while the first case for other targets combines the same faults and
  // gets UnknownClip, so the two paths check clip and easing in opposite order. A NaN volume fails
  // the 0..10 range check, and tick 40 is refused because the clip covers [10, 40).
  expect_refusals(p, {
      // The volume: easing, value kind, range, clip, then the tick.
      {"volume easing first", animate(unknown, kVolume, tick(0, k25), kPoint, kBadBezier),
       invalid(kBezierText)},
      {"volume value kind", animate(unknown, kVolume, tick(0, k25), kPoint),
       invalid("effect parameters take a scalar value")},
      {"volume range", animate(unknown, kVolume, tick(0, k25), ParamValue::scalar(10.5f)),
       invalid("volume must be between 0 and 10")},
      {"volume NaN", animate(media, kVolume, tick(15),
                             ParamValue::scalar(std::numeric_limits<float>::quiet_NaN())),
       invalid("volume must be between 0 and 10")},
      {"volume unknown clip", animate(unknown, kVolume, tick(0, k25), kHalf),
       err(ModelError::UnknownClip{unknown})},
      {"volume of a text clip", animate(text, kVolume, tick(0, k25), kHalf),
       invalid("volume requires a media-backed clip")},
      {"volume tick rate", animate(media, kVolume, tick(15, k25), kHalf),
       err(ModelError::RateMismatch{k30, k25})},
      {"volume at the clip end", animate(media, kVolume, tick(40), kHalf), invalid(outside)},

      // Every other target: track, tick, clip, then the property's own checks.
      {"unknown clip", animate(unknown, kPosition, tick(0, k25), kHalf, kBadBezier),
       err(ModelError::UnknownClip{unknown})},
      {"audio track", animate(on_audio, kPosition, tick(0, k25), kPoint, kBadBezier),
       err(ModelError::TrackCannotHold{audio, TrackKind::Audio})},
      {"audio track effect", animate(on_audio, effect_target(0, 0), tick(0), kHalf),
       err(ModelError::TrackCannotHold{audio, TrackKind::Audio})},
      {"tick rate", animate(media, kPosition, tick(15, k25), kPoint, kBadBezier),
       err(ModelError::RateMismatch{k30, k25})},
      {"before the clip", animate(media, kPosition, tick(9), kPoint, kBadBezier),
       invalid("keyframe position 9 is outside clip " + to_string(media))},
      {"at the clip end", animate(media, kScale, tick(40), kHalf), invalid(outside)},
      {"transform easing", animate(media, kPosition, tick(15), kPoint, kBadBezier),
       invalid(kBezierText)},
      {"transform value kind", animate(media, kPosition, tick(15), kHalf),
       invalid("expected a vec2 value")},
      {"scale range", animate(media, kScale, tick(15), ParamValue::scalar(0.0f)),
       bad_transform("scale must be positive")},
      {"opacity range", animate(media, kOpacity, tick(15), ParamValue::scalar(1.5f)),
       bad_transform("opacity must be in 0..=1")},
      {"speed", animate(media, kSpeed, tick(15), kHalf),
       invalid("parameter is not a clip transform property")},
      {"effect value kind", animate(media, effect_target(5, 0), tick(15), kPoint),
       invalid("effect parameters take a scalar value")},
      {"effect index", animate(media, effect_target(1, 0), tick(15), kHalf),
       invalid("effect index 1 out of range")},
      {"effect parameter index", animate(media, effect_target(0, 2), tick(15), kHalf),
       invalid("effect 'glow' has no parameter at index 2")},
      {"effect range", animate(media, effect_target(0, 0), tick(15), ParamValue::scalar(1.5f)),
       invalid("threshold = 1.5 out of range [0, 1]")},
      {"effect easing", animate(media, effect_target(0, 0), tick(15), kHalf, kBadBezier),
       invalid(kBezierText)},
      {"shape on media", animate(media, shape_target(ShapeParam::Width), tick(15), kHalf),
       invalid("shape parameters apply only to generated clips")},
      {"shape on text", animate(text, shape_target(ShapeParam::Width), tick(5), kHalf),
       invalid("shape parameters apply only to shape generator clips")},
      {"shape easing", animate(text, shape_target(ShapeParam::Width), tick(5), kHalf, kBadBezier),
       invalid(kBezierText)},
      {"shape value kind", animate(shape, shape_target(ShapeParam::Fill), tick(5), kHalf),
       invalid("expected a color value")},
      {"shape range", animate(shape, shape_target(ShapeParam::Width), tick(5),
                              ParamValue::scalar(0.0f)),
       invalid("shape size must be positive and at most 8192 reference px")},
  });
}

// Clearing replaces keyframes with the given constant: the two position keyframes become (3, 4)
// and the keyframed threshold becomes 0.5.
TEST_F(Animation, ClearEachTarget) {
  Clip& m = clip(media);
  m.transform.position = Vec2Param::keyframed({{0, {1, 1}, {}}, {5, {2, 2}, {}}});
  m.volume = ScalarParam::keyframed({{0, 0.1f, {}}});
  m.effects[0].params["threshold"] = ScalarParam::keyframed({{3, 0.3f, {}}});
  shape_of(shape).width = ScalarParam::keyframed({{3, 30.0f, {}}});

  ASSERT_TRUE(clear_animation(p, media, kPosition, kPoint));
  ASSERT_TRUE(clear_animation(p, media, kVolume, ParamValue::scalar(2.0f)));
  ASSERT_TRUE(clear_animation(p, media, effect_target(0, 0), kHalf));
  ASSERT_TRUE(clear_animation(p, shape, shape_target(ShapeParam::Width), ParamValue::scalar(8.0f)));
  // On an audio-track clip the volume may be cleared, while opacity is refused in the refusal
  // cases.
  ASSERT_TRUE(clear_animation(p, on_audio, kVolume, ParamValue::scalar(0.0f)));

  EXPECT_EQ(clip(media).transform.position, Vec2Param::constant({3.0f, 4.0f}));
  EXPECT_EQ(clip(media).volume, ScalarParam::constant(2.0f));
  EXPECT_EQ(clip(media).effects[0].params.at("threshold"), ScalarParam::constant(0.5f));
  EXPECT_EQ(shape_of(shape).width, ScalarParam::constant(8.0f));
  EXPECT_EQ(clip(on_audio).volume, ScalarParam::constant(0.0f));
}

TEST_F(Animation, ClearRefusals) {
  auto clear = [](ClipId id, ParamTarget t, ParamValue v) {
    return [=](Project& p) { return clear_animation(p, id, t, v); };
  };
  // Volume checks its value before the clip: an unknown clip with a color value fails on the value
  // kind, and with -0.5 on the range. Intensity's range is 0..4, so 5 fails, and 1.01 is just past
  // the star's 0..=1 inner ratio.
  expect_refusals(p, {
      {"volume value kind", clear(unknown, kVolume, kRed),
       invalid("effect parameters take a scalar value")},
      {"volume range", clear(unknown, kVolume, ParamValue::scalar(-0.5f)),
       invalid("volume must be between 0 and 10")},
      {"volume unknown clip", clear(unknown, kVolume, kHalf), err(ModelError::UnknownClip{unknown})},
      {"volume of a shape", clear(shape, kVolume, kHalf),
       invalid("volume requires a media-backed clip")},
      {"unknown clip", clear(unknown, kRotation, kHalf), err(ModelError::UnknownClip{unknown})},
      {"audio track", clear(on_audio, kOpacity, kHalf),
       err(ModelError::TrackCannotHold{audio, TrackKind::Audio})},
      {"effect value kind", clear(media, effect_target(0, 0), kPoint),
       invalid("effect parameters take a scalar value")},
      {"effect index past the end", clear(media, effect_target(7, 0), kHalf),
       invalid("effect index 7 out of range")},
      {"effect range", clear(media, effect_target(0, 1), ParamValue::scalar(5.0f)),
       invalid("intensity = 5 out of range [0, 4]")},
      {"shape on media", clear(media, shape_target(ShapeParam::Fill), kRed),
       invalid("shape parameters apply only to generated clips")},
      {"inner ratio range", clear(shape, shape_target(ShapeParam::InnerRatio),
                                  ParamValue::scalar(1.01f)),
       invalid("star inner_ratio must be in 0..=1")},
      {"transform value kind", clear(text, kAnchor, kHalf), invalid("expected a vec2 value")},
      {"speed", clear(text, kSpeed, kHalf), invalid("parameter is not a clip transform property")},
  });
}

TEST_F(Animation, RemoveEachTarget) {
  // Rotation keys at timeline 15 and 20 land at clip-local 5 and 10; removing 15 leaves only the
  // one at 10.
  ASSERT_TRUE(animate_property(p, media, kRotation, tick(15), ParamValue::scalar(1.0f), {}));
  ASSERT_TRUE(animate_property(p, media, kRotation, tick(20), ParamValue::scalar(2.0f), {}));
  ASSERT_TRUE(animate_property(p, media, kVolume, tick(15), ParamValue::scalar(3.0f), {}));
  // The volume, effect and shape keyframes are each their parameter's only one, so removing them
  // leaves constants of 3.0, 0.5 and 4.0.
  ASSERT_TRUE(animate_property(p, media, effect_target(0, 0), tick(15), kHalf, {}));
  ASSERT_TRUE(animate_property(p, shape, shape_target(ShapeParam::StrokeWidth), tick(7),
                               ParamValue::scalar(4.0f), {}));

  ASSERT_TRUE(remove_keyframe(p, media, kRotation, tick(15)));
  ASSERT_TRUE(remove_keyframe(p, media, kVolume, tick(15)));
  ASSERT_TRUE(remove_keyframe(p, media, effect_target(0, 0), tick(15)));
  // The shape clip starts at 0, so timeline tick 7 and clip-local tick 7 coincide.
  ASSERT_TRUE(remove_keyframe(p, shape, shape_target(ShapeParam::StrokeWidth), tick(7)));

  EXPECT_EQ(clip(media).transform.rotation, ScalarParam::keyframed({{10, 2.0f, {}}}));
  // Removing the only keyframe leaves a constant of its value.
  EXPECT_EQ(clip(media).volume, ScalarParam::constant(3.0f));
  EXPECT_EQ(clip(media).effects[0].params.at("threshold"), ScalarParam::constant(0.5f));
  EXPECT_EQ(shape_of(shape).stroke->width, ScalarParam::constant(4.0f));
}

TEST_F(Animation, RemoveRefusals) {
  auto remove = [](ClipId id, ParamTarget t, RationalTime at) {
    return [=](Project& p) { return remove_keyframe(p, id, t, at); };
  };
  // On the media clip at 10, timeline tick 15 is local 5, the tick the position and effect
  // messages name; the shape clip starts at 0, so its message shows 12 either way. Tick 41 falls
  // past [10, 40).
  expect_refusals(p, {
      {"volume unknown clip", remove(unknown, kVolume, tick(0, k25)),
       err(ModelError::UnknownClip{unknown})},
      {"volume of a text clip", remove(text, kVolume, tick(0, k25)),
       invalid("volume requires a media-backed clip")},
      {"volume tick rate", remove(media, kVolume, tick(15, k25)),
       err(ModelError::RateMismatch{k30, k25})},
      // The volume names the timeline tick, the other targets the clip-local one.
      {"no volume keyframe", remove(media, kVolume, tick(15)),
       invalid("no volume keyframe at 15 to remove")},
      {"no position keyframe", remove(media, kPosition, tick(15)),
       invalid("no Position keyframe at tick 5")},
      {"audio track", remove(on_audio, kScale, tick(0)),
       err(ModelError::TrackCannotHold{audio, TrackKind::Audio})},
      {"outside the clip", remove(media, kScale, tick(41)),
       invalid("keyframe position 41 is outside clip " + to_string(media))},
      {"effect index", remove(media, effect_target(1, 0), tick(15)),
       invalid("effect index 1 out of range")},
      {"no effect keyframe", remove(media, effect_target(0, 1), tick(15)),
       invalid("no keyframe at tick 5 on glow.intensity")},
      {"shape on media", remove(media, shape_target(ShapeParam::Width), tick(15)),
       invalid("shape parameters apply only to generated clips")},
      {"no shape keyframe", remove(shape, shape_target(ShapeParam::Width), tick(12)),
       invalid("no Width keyframe at tick 12")},
      {"speed", remove(media, kSpeed, tick(15)),
       invalid("parameter is not a clip transform property")},
  });
}

}  // namespace
}  // namespace pelorin::models
