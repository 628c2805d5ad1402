/*
 * Table-driven tests of the clip edit operations: transform validation, setting and animating
 * transform parameters, crop checks, audio gain and mapping a timeline time to a clip-local
 * keyframe tick. Each case is checked by its exact text through message_of, which gives "ok" for
 * success, so accepted and refused inputs share one table. Edits on a project run against the
 * ClipEdits fixture, and refusals are compared with a copy taken beforehand, so a failed edit must
 * change nothing. Many rows break two rules at once to pin down which check runs first.
 */
#include "pelorin/models/clip_edits.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "clip_edit_steps.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/testing/model_builders.hpp"

namespace pelorin::models {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using test_support::generated_clip;
using test_support::k25;
using test_support::k30;
using test_support::media_clip;
using test_support::message_of;
using test_support::text_generator;

// Builds a time at the project's 30/1 rate so it passes the rate check; RationalTime{v, k25} is
// how the tests provoke a rate mismatch instead.
RationalTime at30(std::int64_t v) { return {v, k30}; }

// A 30/1 project: a Video track with a media clip [100, 160), a Text track with a text clip
// [0, 30), and an Audio track with a media clip [0, 60).
class ClipEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    project = new_project("p", 30, 1);
    video = add_track(project.timeline, new_track(TrackKind::Video, "v"));
    text_track = add_track(project.timeline, new_track(TrackKind::Text, "t"));
    audio = add_track(project.timeline, new_track(TrackKind::Audio, "a"));
    // Start 100 and duration 60 give the [100, 160) span that the keyframe tests rely on, e.g.
    // timeline tick 103 is local tick 3.
    media = place(video, media_clip(100, 60));
    text = place(text_track, generated_clip(text_generator(), 0, 30));
    audio_clip = place(audio, media_clip(0, 60));
  }

  // Uses EXPECT_TRUE because gtest's fatal ASSERT macros only work in functions returning void.
  ClipId place(TrackId track, Clip c) {
    auto id = insert_clip(project.timeline, track, std::move(c));
    EXPECT_TRUE(id.has_value());
    return *id;
  }

  // Returns a reference into project, so a test can write a clip's fields directly to set up
  // states the edit functions would not produce, such as keyframes, a zero duration or a foreign
  // rate.
  Clip& clip(ClipId id) { return *project_find_clip(project, id); }

  // Builds the exact refusal text for a track whose kind cannot take the clip, e.g. the audio
  // track with kind "Audio".
  std::string cannot_hold(TrackId track, const char* kind) const {
    return "track " + to_string(track) + " (" + kind + ") cannot hold this clip";
  }

  Project project;
  TrackId video, text_track, audio;
  ClipId media, text, audio_clip;
};

// The row "rotation NaN before scale 0" has both a NaN and a zero scale and expects the non-finite
// message, so finiteness is checked before the scale and opacity ranges. The second row shows that
// huge but finite position, tiny scale, large rotation and zero opacity all pass.
TEST(ValidateTransformValue, ChecksInOrder) {
  const struct {
    const char* name;
    TransformValue value;
    const char* message;
  } cases[] = {
      {"defaults", {}, "ok"},
      {"far away, turned, invisible", {{-1e30f, 1e30f}, {-3, 7}, 1e-30f, 7200.0f, 0.0f}, "ok"},
      {"scale 0", {{0, 0}, {0.5f, 0.5f}, 0.0f, 0.0f, 1.0f}, "invalid transform: scale must be positive"},
      {"scale -1", {{0, 0}, {0.5f, 0.5f}, -1.0f, 0.0f, 1.0f}, "invalid transform: scale must be positive"},
      {"opacity 1.5", {{0, 0}, {0.5f, 0.5f}, 1.0f, 0.0f, 1.5f}, "invalid transform: opacity must be in 0..=1"},
      {"opacity -0.01", {{0, 0}, {0.5f, 0.5f}, 1.0f, 0.0f, -0.01f}, "invalid transform: opacity must be in 0..=1"},
      {"rotation NaN before scale 0", {{0, 0}, {0.5f, 0.5f}, 0.0f, kNaN, 1.0f},
       "invalid transform: non-finite component"},
      {"position infinite", {{kInf, 0}, {0.5f, 0.5f}, 1.0f, 0.0f, 1.0f}, "invalid transform: non-finite component"},
      {"anchor NaN", {{0, 0}, {0.5f, kNaN}, 1.0f, 0.0f, 1.0f}, "invalid transform: non-finite component"},
      {"scale NaN", {{0, 0}, {0.5f, 0.5f}, kNaN, 0.0f, 1.0f}, "invalid transform: non-finite component"},
      {"opacity infinite", {{0, 0}, {0.5f, 0.5f}, 1.0f, 0.0f, kInf}, "invalid transform: non-finite component"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(validate_transform_value(c.value)), c.message) << c.name;
}

// Targets for the five transform properties, shared by the TransformParam tests.
const ParamTarget kPosition{ParamTarget::Position{}};
const ParamTarget kAnchor{ParamTarget::AnchorPoint{}};
const ParamTarget kScale{ParamTarget::Scale{}};
const ParamTarget kRotation{ParamTarget::Rotation{}};
const ParamTarget kOpacity{ParamTarget::Opacity{}};

// Each row runs through both set_transform_param and animate_transform_param, which must give the
// same message. Note the anchor reports "non-finite anchor" while the other properties report
// "non-finite component". Targets such as Speed, Volume, Effect and Shape are refused as not
// belonging to the transform.
TEST(TransformParam, EveryCheckWithItsMessage) {
  const char* vec2 = "invalid parameter: expected a vec2 value";
  const char* scalar = "invalid parameter: expected a scalar value";
  const char* component = "invalid transform: non-finite component";
  const char* not_transform = "invalid parameter: parameter is not a clip transform property";
  const struct {
    const char* name;
    ParamTarget target;
    ParamValue value;
    const char* message;
  } cases[] = {
      {"position", kPosition, ParamValue::vec2({3, 4}), "ok"},
      {"position as scalar", kPosition, ParamValue::scalar(1), vec2},
      {"position as colour", kPosition, ParamValue::color({}), vec2},
      {"position NaN", kPosition, ParamValue::vec2({kNaN, 0}), component},
      {"anchor", kAnchor, ParamValue::vec2({-2, 9}), "ok"},
      {"anchor as colour", kAnchor, ParamValue::color({}), vec2},
      {"anchor infinite", kAnchor, ParamValue::vec2({0, -kInf}), "invalid transform: non-finite anchor"},
      {"scale", kScale, ParamValue::scalar(0.001f), "ok"},
      {"scale as vec2", kScale, ParamValue::vec2({1, 1}), scalar},
      {"scale NaN", kScale, ParamValue::scalar(kNaN), component},
      {"scale 0", kScale, ParamValue::scalar(0), "invalid transform: scale must be positive"},
      {"scale -2", kScale, ParamValue::scalar(-2), "invalid transform: scale must be positive"},
      {"rotation", kRotation, ParamValue::scalar(-720), "ok"},
      {"rotation as colour", kRotation, ParamValue::color({}), scalar},
      {"rotation infinite", kRotation, ParamValue::scalar(kInf), component},
      {"opacity 0", kOpacity, ParamValue::scalar(0), "ok"},
      {"opacity 1", kOpacity, ParamValue::scalar(1), "ok"},
      {"opacity as vec2", kOpacity, ParamValue::vec2({}), scalar},
      {"opacity NaN", kOpacity, ParamValue::scalar(kNaN), component},
      {"opacity 1.5", kOpacity, ParamValue::scalar(1.5f), "invalid transform: opacity must be in 0..=1"},
      {"speed", ParamTarget{ParamTarget::Speed{}}, ParamValue::scalar(1), not_transform},
      {"volume", ParamTarget{ParamTarget::Volume{}}, ParamValue::scalar(1), not_transform},
      {"effect", ParamTarget{ParamTarget::Effect{0, 0}}, ParamValue::scalar(1), not_transform},
      {"shape", ParamTarget{ParamTarget::Shape{ShapeParam::Width}}, ParamValue::scalar(1), not_transform},
  };
  for (const auto& c : cases) {
    AnimatedTransform set;
    EXPECT_EQ(message_of(set_transform_param(set, c.target, c.value)), c.message) << "set: " << c.name;
    AnimatedTransform animated;
    EXPECT_EQ(message_of(animate_transform_param(animated, c.target, 4, c.value, Easing::ease_out())), c.message)
        << "animate: " << c.name;
    // A refusal must leave both transforms at their defaults, so neither function may write before
    // it has validated the target and value.
    if (std::string(c.message) != "ok") {
      EXPECT_EQ(set, AnimatedTransform{}) << c.name;
      EXPECT_EQ(animated, AnimatedTransform{}) << c.name;
    }
  }
}

// A constant set after keyframes replaces the whole keyframed curve, and removing a property's
// last keyframe turns it into a constant holding that keyframe's value.
TEST(TransformParam, ConstantsKeyframesAndRemoval) {
  AnimatedTransform t;
  ASSERT_TRUE(animate_transform_param(t, kPosition, 0, ParamValue::vec2({0, 0}), Easing::linear()));
  ASSERT_TRUE(animate_transform_param(t, kPosition, 10, ParamValue::vec2({10, 0}), Easing::ease_in()));
  EXPECT_EQ(t.position, Vec2Param::keyframed({{0, {0, 0}, Easing::linear()}, {10, {10, 0}, Easing::ease_in()}}));
  ASSERT_TRUE(set_transform_param(t, kPosition, ParamValue::vec2({5, 5})));
  EXPECT_EQ(t.position, Vec2Param::constant({5, 5}));

  ASSERT_TRUE(animate_transform_param(t, kOpacity, 3, ParamValue::scalar(0.25f), Easing::linear()));
  // Removal matches the tick exactly: tick 4 misses the keyframe at tick 3.
  EXPECT_EQ(message_of(remove_transform_keyframe(t, kOpacity, 4)), "invalid parameter: no Opacity keyframe at tick 4");
  ASSERT_TRUE(remove_transform_keyframe(t, kOpacity, 3));
  EXPECT_EQ(t.opacity, ScalarParam::constant(0.25f));

  const struct {
    ParamTarget target;
    const char* name;
  } names[] = {{kPosition, "Position"}, {kAnchor, "AnchorPoint"}, {kScale, "Scale"},
               {kRotation, "Rotation"}, {kOpacity, "Opacity"}};
  // By now no property has a keyframe at tick 12 (position and opacity are constants again, the
  // rest never had keyframes), so each target's refusal names that target.
  for (const auto& n : names) {
    EXPECT_EQ(message_of(remove_transform_keyframe(t, n.target, 12)),
              std::string("invalid parameter: no ") + n.name + " keyframe at tick 12");
  }
  EXPECT_EQ(message_of(remove_transform_keyframe(t, ParamTarget{ParamTarget::Speed{}}, 12)),
            "invalid parameter: parameter is not a clip transform property");
}

// The bezier x range is checked before the target and the value: a Speed target and a zero scale,
// each refused on its own, here give the bezier message. x2 of -1 shows that both x control points
// are checked.
TEST(TransformParam, EasingIsCheckedFirst) {
  AnimatedTransform t;
  const char* bezier = "invalid parameter: bezier easing x control points must be in 0..=1";
  EXPECT_EQ(message_of(animate_transform_param(t, ParamTarget{ParamTarget::Speed{}}, 0, ParamValue::scalar(1),
                                               Easing::bezier(2, 0, 0.5f, 1))),
            bezier);
  EXPECT_EQ(message_of(animate_transform_param(t, kScale, 0, ParamValue::scalar(0), Easing::bezier(0.5f, 0, -1, 1))),
            bezier);
  EXPECT_EQ(t, AnimatedTransform{});
}

// Rows pin the order inside set_transform_property: the value before the track kind (zero scale on
// an audio clip reports the scale), and the track kind before the time's rate (an audio clip with
// a 25/1 time still reports the track).
TEST_F(ClipEdits, SetTransformPropertyRefusals) {
  const Project before = project;
  TransformValue zero_scale;
  zero_scale.scale = 0.0f;
  const struct {
    const char* name;
    ClipId clip;
    TransformValue value;
    std::optional<RationalTime> at;
    std::string message;
  } cases[] = {
      {"scale 0 before the track", audio_clip, zero_scale, std::nullopt, "invalid transform: scale must be positive"},
      {"audio track", audio_clip, {}, std::nullopt, cannot_hold(audio, "Audio")},
      {"audio track before the rate", audio_clip, {}, RationalTime{0, k25}, cannot_hold(audio, "Audio")},
      {"rate", media, {}, RationalTime{0, k25},
       "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"},
      {"unknown clip", ClipId{999999}, {}, std::nullopt, "unknown clip: ClipId#999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(set_transform_property(project, c.clip, c.value, c.at)), c.message) << c.name;
    // Every refusal leaves the project equal to the copy taken before the loop.
    EXPECT_EQ(project, before) << c.name;
  }
}

// With no time, every property becomes a constant, and this replaces even the keyframed position
// set up here.
TEST_F(ClipEdits, SetTransformPropertyWithoutTimeLeavesConstants) {
  clip(media).transform.position = Vec2Param::keyframed({{0, {0, 0}, {}}, {10, {9, 9}, {}}});
  const TransformValue v{{1, 2}, {0, 0}, 2.0f, 45.0f, 0.5f};
  ASSERT_TRUE(set_transform_property(project, media, v, std::nullopt));
  const AnimatedTransform& t = clip(media).transform;
  EXPECT_EQ(t.position, Vec2Param::constant({1, 2}));
  EXPECT_EQ(t.anchor_point, Vec2Param::constant({0, 0}));
  EXPECT_EQ(t.scale, ScalarParam::constant(2.0f));
  EXPECT_EQ(t.rotation, ScalarParam::constant(45.0f));
  EXPECT_EQ(t.opacity, ScalarParam::constant(0.5f));
  // Generated clips take transforms too.
  EXPECT_TRUE(set_transform_property(project, text, v, at30(5)));
}

// With a time, a property that is already keyframed gains a keyframe, while constant properties
// are simply overwritten. The time becomes a local tick by subtracting the clip start 100 and
// clamping to the clip's last tick 59: 103 gives 3, 50 gives 0, and 500 and the largest int64 both
// give 59.
TEST_F(ClipEdits, SetTransformPropertyAtATime) {
  const struct {
    const char* name;
    std::int64_t at;
    std::int64_t local;
  } cases[] = {
      {"inside", 103, 3}, {"at the start", 100, 0}, {"before the clip", 50, 0},
      {"last tick", 159, 59}, {"after the clip", 500, 59}, {"far after", std::numeric_limits<std::int64_t>::max(), 59},
  };
  for (const auto& c : cases) {
    // Reset on each row so the keyframe added by the previous row does not carry over.
    clip(media).transform = AnimatedTransform{};
    clip(media).transform.scale = ScalarParam::keyframed({{20, 1.0f, Easing::ease_in()}});
    const TransformValue v{{1, 2}, {0, 0}, 3.0f, 10.0f, 1.0f};
    ASSERT_TRUE(set_transform_property(project, media, v, at30(c.at))) << c.name;
    const AnimatedTransform& t = clip(media).transform;
    std::vector<Keyframe<float>> expected{{20, 1.0f, Easing::ease_in()}};
    // The added keyframe always uses linear easing and is placed to keep keyframes sorted by tick:
    // before the one at 20 for ticks 0 and 3, after it for 59.
    const Keyframe<float> added{c.local, 3.0f, Easing::linear()};
    expected.insert(c.local < 20 ? expected.begin() : expected.end(), added);
    EXPECT_EQ(t.scale, ScalarParam::keyframed(expected)) << c.name;
    EXPECT_EQ(t.position, Vec2Param::constant({1, 2})) << c.name;
    EXPECT_EQ(t.rotation, ScalarParam::constant(10.0f)) << c.name;
  }
  // A keyframe already at the tick gets the new value and a linear easing.
  clip(media).transform.scale = ScalarParam::keyframed({{20, 1.0f, Easing::ease_in()}});
  // Time 120 maps to local tick 20, where a keyframe already sits, so it is replaced rather than
  // duplicated and its ease_in becomes linear.
  ASSERT_TRUE(set_transform_property(project, media, {{}, {}, 7.0f, 0, 1}, at30(120)));
  EXPECT_EQ(clip(media).transform.scale, ScalarParam::keyframed({{20, 7.0f, Easing::linear()}}));
}

// A zero-duration clip still accepts a timed edit: the local tick clamps to 0 rather than failing,
// and opacity gains a keyframe at 0 ahead of the existing one at 5.
TEST_F(ClipEdits, SetTransformPropertyOnAnEmptyClipFromAFile) {
  clip(media).timeline.duration.value = 0;
  clip(media).transform.opacity = ScalarParam::keyframed({{5, 1.0f, {}}});
  ASSERT_TRUE(set_transform_property(project, media, {}, at30(130)));
  EXPECT_EQ(clip(media).transform.opacity, ScalarParam::keyframed({{0, 1.0f, {}}, {5, 1.0f, {}}}));
}

// A crop is x, y, w, h as fractions of the frame. {2, 2, 0, 0} reports the size rather than the
// position, and {0, 0, inf, 0.001} reports non-finite rather than the size, which fixes the order:
// finiteness, then minimum size, then bounds. x + w may reach exactly 1, as 0.75 + 0.25 shows.
TEST(CheckCrop, Table) {
  const char* small = "invalid parameter: crop: kept region must be at least 0.01 per axis";
  const char* outside = "invalid parameter: crop: kept region must lie inside the frame";
  const char* nonfinite = "invalid parameter: crop: non-finite component";
  const struct {
    CropRect crop;
    const char* message;
  } cases[] = {
      {{0, 0, 1, 1}, "ok"},
      {{0.75f, 0, 0.25f, 1}, "ok"},
      {{0.99f, 0.99f, 0.01f, 0.01f}, "ok"},
      {{0, 0, 0.005f, 1}, small},
      {{0, 0, 1, 0.005f}, small},
      {{2, 2, 0, 0}, small},
      {{0.5f, 0, 0.6f, 1}, outside},
      {{0, 0.5f, 1, 0.6f}, outside},
      {{-0.1f, 0, 0.5f, 0.5f}, outside},
      {{0, -0.1f, 0.5f, 0.5f}, outside},
      {{kNaN, 0, 1, 1}, nonfinite},
      {{0, 0, kInf, 0.001f}, nonfinite},
      {{0, -kInf, 1, 1}, nonfinite},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(check_crop(c.crop)), c.message)
        << c.crop.x << " " << c.crop.y << " " << c.crop.w << " " << c.crop.h;
  }
}

// The crop is checked before the clip lookup (an unknown clip with a too-small crop reports the
// size), and a clip on an Audio track is refused. On success the crop and both flip flags are
// stored, and a generated clip on a Text track accepts them too.
TEST_F(ClipEdits, SetCrop) {
  const Project before = project;
  EXPECT_EQ(message_of(set_crop(project, ClipId{999999}, {0, 0, 0.001f, 1}, false, false)),
            "invalid parameter: crop: kept region must be at least 0.01 per axis");
  EXPECT_EQ(message_of(set_crop(project, audio_clip, {0, 0, 1, 1}, true, false)), cannot_hold(audio, "Audio"));
  EXPECT_EQ(message_of(set_crop(project, ClipId{999999}, {0, 0, 1, 1}, true, false)), "unknown clip: ClipId#999999");
  EXPECT_EQ(project, before);

  ASSERT_TRUE(set_crop(project, media, {0.25f, 0, 0.5f, 1}, true, false));
  EXPECT_EQ(clip(media).crop, (CropRect{0.25f, 0, 0.5f, 1}));
  EXPECT_TRUE(clip(media).flip_h);
  EXPECT_FALSE(clip(media).flip_v);
  ASSERT_TRUE(set_crop(project, text, {0, 0, 1, 1}, false, true));
  EXPECT_TRUE(clip(text).flip_v);
}

// Order of checks: volume range 0 to 10 (NaN is refused too), the rates of both fades, clip
// existence, a media-backed clip, then fade_in and fade_out sign and length. Rows with an unknown
// clip show an earlier check winning, and a text clip is refused even when no volume is given. A
// fade_in equal to the 60-tick clip is accepted, and 61 is not.
TEST_F(ClipEdits, SetAudioGainChecksInOrder) {
  const Project before = project;
  const std::string mismatch = "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }";
  const struct {
    const char* name;
    ClipId clip;
    std::optional<float> volume;
    RationalTime fade_in, fade_out;
    std::string message;
  } cases[] = {
      {"volume 10.5 before the clip", ClipId{999999}, 10.5f, at30(0), at30(0),
       "invalid parameter: volume must be between 0 and 10"},
      {"volume -0.1", media, -0.1f, at30(0), at30(0), "invalid parameter: volume must be between 0 and 10"},
      {"volume NaN", media, kNaN, at30(0), at30(0), "invalid parameter: volume must be between 0 and 10"},
      {"fade_in rate", ClipId{999999}, 1.0f, RationalTime{0, k25}, at30(0), mismatch},
      {"fade_out rate", media, 1.0f, at30(0), RationalTime{0, k25}, mismatch},
      {"unknown clip", ClipId{999999}, 1.0f, at30(0), at30(0), "unknown clip: ClipId#999999"},
      {"text clip", text, 1.0f, at30(0), at30(0), "invalid parameter: volume requires a media-backed clip"},
      {"text clip, fades only", text, std::nullopt, at30(0), at30(0),
       "invalid parameter: volume requires a media-backed clip"},
      {"negative fade_in", media, 1.0f, at30(-1), at30(-1), "invalid parameter: fade_in must be \u2265 0"},
      {"long fade_in", media, 1.0f, at30(61), at30(0),
       "invalid parameter: fade_in (61 ticks) is longer than the clip (60 ticks)"},
      {"negative fade_out", media, 1.0f, at30(0), at30(-1), "invalid parameter: fade_out must be \u2265 0"},
      {"long fade_out", media, 1.0f, at30(60), at30(61),
       "invalid parameter: fade_out (61 ticks) is longer than the clip (60 ticks)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(set_audio_gain(project, c.clip, c.volume, c.fade_in, c.fade_out)), c.message) << c.name;
    EXPECT_EQ(project, before) << c.name;
  }
}

// A missing volume keeps the existing keyframes, while a given one replaces them with a constant.
// Each fade is bounded by the clip length on its own, which is why 60 + 60 on a 60-tick clip
// passes. 10 and 0 are the inclusive ends of the volume range.
TEST_F(ClipEdits, SetAudioGainStores) {
  clip(media).volume = ScalarParam::keyframed({{0, 0.5f, {}}, {10, 1.0f, {}}});
  ASSERT_TRUE(set_audio_gain(project, media, std::nullopt, at30(60), at30(60)));  // sum beyond the clip
  EXPECT_TRUE(clip(media).volume.is_keyframed());
  EXPECT_EQ(clip(media).fade_in, 60);
  EXPECT_EQ(clip(media).fade_out, 60);
  ASSERT_TRUE(set_audio_gain(project, media, 10.0f, at30(0), at30(5)));
  EXPECT_EQ(clip(media).volume, ScalarParam::constant(10.0f));
  EXPECT_EQ(clip(media).fade_in, 0);
  EXPECT_EQ(clip(media).fade_out, 5);
  ASSERT_TRUE(set_audio_gain(project, media, 0.0f, at30(0), at30(0)));
  EXPECT_EQ(clip(media).volume, ScalarParam::constant(0.0f));
  // The track kind is not consulted.
  ASSERT_TRUE(set_audio_gain(project, audio_clip, 2.0f, at30(1), at30(2)));
  EXPECT_EQ(clip(audio_clip).fade_out, 2);
}

// Unlike set_transform_property, keyframe_local_tick refuses times outside the clip's [start,
// start + duration) span rather than clamping them: 160 and -3 fail, while 100 and 159 map to 0
// and 59.
TEST_F(ClipEdits, KeyframeLocalTick) {
  EXPECT_EQ(keyframe_local_tick(project, media, at30(100)), 0);
  EXPECT_EQ(keyframe_local_tick(project, media, at30(159)), 59);
  EXPECT_EQ(keyframe_local_tick(project, audio_clip, at30(7)), 7);
  EXPECT_EQ(message_of(keyframe_local_tick(project, media, at30(160))),
            "invalid parameter: keyframe position 160 is outside clip " + to_string(media));
  EXPECT_EQ(message_of(keyframe_local_tick(project, media, at30(-3))),
            "invalid parameter: keyframe position -3 is outside clip " + to_string(media));
  EXPECT_EQ(message_of(keyframe_local_tick(project, media, RationalTime{100, k25})),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }");
  EXPECT_EQ(message_of(keyframe_local_tick(project, ClipId{999999}, at30(0))), "unknown clip: ClipId#999999");

  // A clip from a file at another rate than the timeline.
  clip(text).timeline.start.rate = k25;
  // The clip's start rate is compared with the timeline's 30/1, so a clip stored at 25/1 is
  // refused even for an in-range tick.
  EXPECT_EQ(message_of(keyframe_local_tick(project, text, at30(0))),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }");

  // An end beyond the tick range saturates.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  clip(media).timeline.start.value = max - 5;
  clip(media).timeline.duration.value = 100;
  // Start max-5 plus duration 100 overflows, so the end is held at the int64 maximum; max-1 then
  // lies inside the clip and maps to (max-1) - (max-5) = 4.
  EXPECT_EQ(keyframe_local_tick(project, media, at30(max - 1)), 4);
}

}  // namespace
}  // namespace pelorin::models
