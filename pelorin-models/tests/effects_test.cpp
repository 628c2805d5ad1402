/*
 * Tests the effect catalogue and the functions that read, set, animate and check effect
 * parameters, then the clip-level chain edits made through a project. The helpers reduce a result
 * to its InvalidParameter text, so each test compares exact messages, and a success or a different
 * error kind shows up as a mismatch. Parameters are read by id but set by index, so several tests
 * check that both routes reach the same catalogue entry. The EffectChain fixture rebuilds a
 * project with one video and one audio track, each holding one clip, before every test in that
 * group.
 */
#include "pelorin/models/effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effect_edits.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::models {
namespace {

// Rate used for every clip the fixture places, matching the project's 30/1.
constexpr Rational k30{30, 1};
// Used with std::nextafter to step exactly one float past a bound, and as a non-finite value in
// its own right.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Any other error kind yields a marker that carries its message, so an unexpected kind fails the
// comparison instead of matching by accident.
std::string invalid_text(const ModelError& e) {
  const auto* p = e.get_if<ModelError::InvalidParameter>();
  return p ? p->text : "<not InvalidParameter: " + e.message() + ">";
}

// On success this returns "<succeeded>", which never equals an error text, so a call that should
// have failed is reported with that marker.
template <class T>
std::string failure_text(const ModelResult<T>& r) {
  if (r) return "<succeeded>";
  return invalid_text(r.error());
}

// No parameter is stored, so every read falls back to the catalogue default.
EffectInstance fresh(std::string id) { return EffectInstance{std::move(id), {}}; }

// Every effect as a script meets it: listed in this order, found by id with its label, each
// parameter found by id, read as its default on a fresh instance, and settable exactly
// within its range.
TEST(EffectCatalogue, EveryEffectAsListed) {
  // One expected parameter: its id, display label, default and inclusive bounds.
  struct Param {
    const char* id;
    const char* label;
    float default_value, min, max;
  };
  struct Row {
    const char* id;
    const char* label;
    std::vector<Param> params;
  };
  // Order matters: the catalogue is compared to this list index by index.
  const std::vector<Row> expected = {
      {"gaussian_blur", "Gaussian Blur", {{"radius", "Radius", 4.0f, 0.0f, 64.0f}}},
      {"vignette", "Vignette", {{"amount", "Amount", 0.6f, 0.0f, 1.0f}}},
      {"sharpen", "Sharpen", {{"amount", "Amount", 0.5f, 0.0f, 3.0f}}},
      {"pixelate", "Pixelate", {{"size", "Cell Size", 8.0f, 1.0f, 256.0f}}},
      {"glitch",
       "Glitch",
       {{"amount", "Amount", 0.5f, 0.0f, 1.0f}, {"seed", "Seed", 0.0f, 0.0f, 1000.0f}}},
      {"chromatic_aberration", "Chromatic Aberration", {{"amount", "Amount", 0.4f, 0.0f, 1.0f}}},
      {"grain",
       "Film Grain",
       {{"amount", "Amount", 0.3f, 0.0f, 1.0f}, {"seed", "Seed", 0.0f, 0.0f, 1000.0f}}},
      {"glow",
       "Glow",
       {{"threshold", "Threshold", 0.7f, 0.0f, 1.0f},
        {"intensity", "Intensity", 0.8f, 0.0f, 4.0f}}},
      {"zoom_blur", "Zoom Blur", {{"amount", "Amount", 0.5f, 0.0f, 1.0f}}},
      {"mirror", "Mirror", {{"mode", "Mode", 0.0f, 0.0f, 3.0f}}},
  };
  const auto catalogue = effect_catalogue();
  // A size mismatch stops the test before the loop would index past either vector.
  ASSERT_EQ(catalogue.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Row& row = expected[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(catalogue[i].id, row.id);
    // Lookup by id must reach the same entry that the listing holds at this position.
    const EffectSpec* spec = find_effect_spec(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    ASSERT_EQ(spec->params.size(), row.params.size());
    for (std::uint32_t j = 0; j < row.params.size(); ++j) {
      const Param& want = row.params[j];
      SCOPED_TRACE(want.id);
      const ParamSpec* param = find_param_spec(*spec, want.id);
      // Pointer identity ties the id lookup to index j, which is the index the setters below take.
      ASSERT_EQ(param, &spec->params[j]);
      EXPECT_EQ(param->label, want.label);
      // A new instance per parameter, so the default read is not disturbed by earlier sets.
      EffectInstance e = fresh(row.id);
      EXPECT_EQ(effect_param_value(e, want.id, 0.0), want.default_value);
      // Both bounds are inclusive: min and max are accepted and read back unchanged.
      EXPECT_TRUE(set_effect_param_value(e, j, want.min));
      EXPECT_EQ(effect_param_value(e, want.id, 0.0), want.min);
      EXPECT_TRUE(set_effect_param_value(e, j, want.max));
      EXPECT_EQ(effect_param_value(e, want.id, 0.0), want.max);
      // nextafter toward -inf gives the largest float below min (for min 0, the smallest negative
      // subnormal), so even a one-ulp miss is refused.
      EXPECT_FALSE(set_effect_param_value(e, j, std::nextafter(want.min, -kInf)));
      EXPECT_FALSE(set_effect_param_value(e, j, std::nextafter(want.max, kInf)));
    }
  }
  // The f32 nearest 0.6, as scripts will see it widened.
  EXPECT_EQ(static_cast<double>(*effect_param_value(fresh("vignette"), "amount", 0.0)),
            0.6000000238418579);
}

// Lookups match ids exactly: a different case, a trailing space or an empty id all find nothing.
TEST(EffectCatalogue, LookupsAreExact) {
  ASSERT_NE(find_effect_spec("glow"), nullptr);
  EXPECT_EQ(find_effect_spec("glow")->label, "Glow");
  EXPECT_EQ(find_effect_spec("Glow"), nullptr);
  EXPECT_EQ(find_effect_spec("glow "), nullptr);
  EXPECT_EQ(find_effect_spec(""), nullptr);

  const EffectSpec& glow = *find_effect_spec("glow");
  ASSERT_NE(find_param_spec(glow, "intensity"), nullptr);
  // The parameter lookup returns a pointer into the spec's own list, here the second entry.
  EXPECT_EQ(find_param_spec(glow, "intensity"), &glow.params[1]);
  EXPECT_EQ(find_param_spec(glow, "radius"), nullptr);

  // effect_spec_of reports an unknown id as an InvalidParameter error naming the id in quotes.
  EXPECT_EQ(failure_text(effect_spec_of(fresh("Glow"))), "unknown effect 'Glow'");
  // On success it yields the same spec pointer that find_effect_spec returns.
  EXPECT_EQ(*effect_spec_of(fresh("mirror")), find_effect_spec("mirror"));
}

// A default does not depend on time: negative, zero and very distant times all read the same
// value.
TEST(EffectParams, FreshInstanceReadsDefaults) {
  const EffectInstance glow = fresh("glow");
  for (double t : {-5.0, 0.0, 12.5, 1e12}) {
    EXPECT_EQ(effect_param_value(glow, "threshold", t), 0.7f);
    EXPECT_EQ(effect_param_value(glow, "intensity", t), 0.8f);
  }
  // A parameter the effect lacks, or an effect the catalogue lacks, reads as nullopt rather than
  // failing.
  EXPECT_EQ(effect_param_value(glow, "radius", 0.0), std::nullopt);
  EXPECT_EQ(effect_param_value(fresh("nope"), "radius", 0.0), std::nullopt);
}

TEST(EffectParams, ReadsHeldValuesAndSamplesKeyframes) {
  EffectInstance glow = fresh("glow");
  // Values are written straight into the map here, bypassing the range checks of the setters.
  glow.params["threshold"] = ScalarParam::constant(0.25f);
  // With default easing the keys interpolate linearly: tick 5 is halfway from 0.0 to 2.0, giving
  // 1.0, and ticks past the last key hold 2.0.
  glow.params["intensity"] = ScalarParam::keyframed({{0, 0.0f, {}}, {10, 2.0f, {}}});
  EXPECT_EQ(effect_param_value(glow, "threshold", 3.0), 0.25f);
  EXPECT_EQ(effect_param_value(glow, "intensity", 5.0), 1.0f);
  EXPECT_EQ(effect_param_value(glow, "intensity", 20.0), 2.0f);

  // Only a file can bring an empty list; it reads as the default rather than failing.
  glow.params["intensity"] = ScalarParam::keyframed({});
  EXPECT_EQ(effect_param_value(glow, "intensity", 0.0), 0.8f);
}

// Every parameter of the catalogue: both bounds pass, a step outside either bound and the
// non-finite values are refused with the parameter's own range text.
TEST(EffectParams, EveryRangeMessage) {
  // The loop walks the catalogue itself rather than the table above, so an effect added later is
  // covered without editing this test.
  for (const EffectSpec& spec : effect_catalogue()) {
    for (std::uint32_t i = 0; i < spec.params.size(); ++i) {
      const ParamSpec& p = spec.params[i];
      SCOPED_TRACE(std::string(spec.id) + "." + std::string(p.id));
      EffectInstance e = fresh(std::string(spec.id));
      EXPECT_TRUE(set_effect_param_value(e, i, p.min));
      EXPECT_TRUE(set_effect_param_value(e, i, p.max));
      EXPECT_EQ(effect_param_value(e, p.id, 0.0), p.max);

      // Every catalogued minimum is 0 or 1, so the expected lower bound is picked from p.min; for
      // pixelate this gives " out of range [1, ". The upper bound text is not checked here.
      const std::string range = " out of range [" + std::string(p.min == 1.0f ? "1" : "0") + ", ";
      const float below = std::nextafter(p.min, -kInf);
      const float above = std::nextafter(p.max, kInf);
      // Each of these must be refused: one step outside either bound, NaN and both infinities.
      for (float bad : {below, above, kNaN, kInf, -kInf}) {
        // The copy already holds the max set above, so the comparison below proves a refused value
        // leaves that earlier value in place.
        const EffectInstance before = e;
        const auto r = set_effect_param_value(e, i, bad);
        const std::string text = failure_text(r);
        // rfind at position 0 returning 0 means the text starts with the parameter id followed by
        // " = ".
        EXPECT_EQ(text.rfind(std::string(p.id) + " = ", 0), 0u) << text;
        EXPECT_NE(text.find(range), std::string::npos) << text;
        EXPECT_EQ(e, before);
      }
    }
  }
}

// Exact texts: numbers are printed in their shortest form (100, not 100.0), NaN as "NaN", and
// infinities as "inf" and "-inf".
TEST(EffectParams, RangeMessagesSpelledOut) {
  struct Case {
    const char* effect;
    std::uint32_t index;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {"gaussian_blur", 0, 100.0f, "radius = 100 out of range [0, 64]"},
      {"vignette", 0, 1.0001f, "amount = 1.0001 out of range [0, 1]"},
      {"vignette", 0, -0.1f, "amount = -0.1 out of range [0, 1]"},
      {"vignette", 0, kNaN, "amount = NaN out of range [0, 1]"},
      {"vignette", 0, kInf, "amount = inf out of range [0, 1]"},
      {"sharpen", 0, 3.5f, "amount = 3.5 out of range [0, 3]"},
      {"pixelate", 0, 0.5f, "size = 0.5 out of range [1, 256]"},
      {"pixelate", 0, 257.0f, "size = 257 out of range [1, 256]"},
      {"glitch", 1, 1000.5f, "seed = 1000.5 out of range [0, 1000]"},
      {"chromatic_aberration", 0, 2.0f, "amount = 2 out of range [0, 1]"},
      {"grain", 1, -1.0f, "seed = -1 out of range [0, 1000]"},
      {"glow", 0, 1.5f, "threshold = 1.5 out of range [0, 1]"},
      {"glow", 1, 4.25f, "intensity = 4.25 out of range [0, 4]"},
      {"zoom_blur", 0, -kInf, "amount = -inf out of range [0, 1]"},
      {"mirror", 0, 3.0001f, "mode = 3.0001 out of range [0, 3]"},
  };
  for (const Case& c : cases) {
    EffectInstance e = fresh(c.effect);
    // Setting a constant and adding a keyframe refuse the same value with the same text.
    EXPECT_EQ(failure_text(set_effect_param_value(e, c.index, c.value)), c.text);
    EXPECT_EQ(failure_text(animate_effect_param(e, c.index, 0, c.value, {})), c.text);
    // Neither refused call stored anything on the instance.
    EXPECT_TRUE(e.params.empty());
  }
}

// An index past the effect's parameter count is refused by all three editing functions with one
// text.
TEST(EffectParams, IndexAndUnknownEffectErrors) {
  EffectInstance vignette = fresh("vignette");
  EXPECT_EQ(failure_text(set_effect_param_value(vignette, 1, 0.5f)),
            "effect 'vignette' has no parameter at index 1");
  EXPECT_EQ(failure_text(animate_effect_param(vignette, 7, 0, 0.5f, {})),
            "effect 'vignette' has no parameter at index 7");
  EXPECT_EQ(failure_text(remove_effect_keyframe(vignette, 1, 0)),
            "effect 'vignette' has no parameter at index 1");

  // An unknown id wins over a bad index or value.
  EffectInstance unknown = fresh("blur");
  // The unknown id is reported although index 9 and NaN are also bad, so the effect id is checked
  // first.
  EXPECT_EQ(failure_text(set_effect_param_value(unknown, 9, kNaN)), "unknown effect 'blur'");
  EXPECT_EQ(failure_text(animate_effect_param(unknown, 0, 0, 0.5f, {})), "unknown effect 'blur'");
  EXPECT_EQ(failure_text(remove_effect_keyframe(unknown, 0, 0)), "unknown effect 'blur'");
  // None of the refused calls left a parameter behind.
  EXPECT_TRUE(vignette.params.empty());
  EXPECT_TRUE(unknown.params.empty());
}

TEST(EffectParams, SetReplacesKeyframes) {
  EffectInstance glow = fresh("glow");
  ASSERT_TRUE(animate_effect_param(glow, 0, 5, 0.1f, {}));
  ASSERT_TRUE(animate_effect_param(glow, 0, 9, 0.2f, {}));
  // Setting a value replaces the whole keyframe list with a constant, not just the key at one
  // tick.
  ASSERT_TRUE(set_effect_param_value(glow, 0, 0.9f));
  EXPECT_EQ(glow.params.at("threshold"), ScalarParam::constant(0.9f));
}

// The first keyframe starts a list of one key; no key holding the default is added at tick 0, and
// the other parameters stay unset.
TEST(EffectParams, AnimateStartsWithoutTheDefault) {
  EffectInstance glow = fresh("glow");
  ASSERT_TRUE(animate_effect_param(glow, 0, 12, 0.2f, Easing::ease_in()));
  EXPECT_EQ(glow.params.at("threshold"), ScalarParam::keyframed({{12, 0.2f, Easing::ease_in()}}));
  EXPECT_FALSE(glow.params.contains("intensity"));

  // Tick 3 is placed before 12 to keep the list sorted; animating tick 12 again replaces its value
  // and its easing, which goes back to the default.
  ASSERT_TRUE(animate_effect_param(glow, 0, 3, 0.4f, {}));
  ASSERT_TRUE(animate_effect_param(glow, 0, 12, 0.5f, {}));
  EXPECT_EQ(glow.params.at("threshold"),
            ScalarParam::keyframed({{3, 0.4f, {}}, {12, 0.5f, {}}}));

  // A held constant is replaced by the first keyframe, not kept as one.
  ASSERT_TRUE(set_effect_param_value(glow, 1, 3.0f));
  ASSERT_TRUE(animate_effect_param(glow, 1, 0, 1.0f, {}));
  EXPECT_EQ(glow.params.at("intensity"), ScalarParam::keyframed({{0, 1.0f, {}}}));
}

// With a valid value the bad easing is reported, but with value 5 the range text wins, so the
// value is checked before the easing.
TEST(EffectParams, AnimateChecksEasingAfterValue) {
  EffectInstance glow = fresh("glow");
  EXPECT_EQ(failure_text(animate_effect_param(glow, 0, 0, 0.5f, Easing::bezier(2, 0, 0.5f, 1))),
            "bezier easing x control points must be in 0..=1");
  EXPECT_EQ(failure_text(animate_effect_param(glow, 0, 0, 5.0f, Easing::bezier(2, 0, 0.5f, 1))),
            "threshold = 5 out of range [0, 1]");
  // Both refused calls left the instance empty.
  EXPECT_TRUE(glow.params.empty());
}

TEST(EffectParams, RemoveKeyframe) {
  // An unset parameter and a constant have no keyframes, so removal fails with the tick and the
  // effect.param name, and the constant is kept.
  EffectInstance glow = fresh("glow");
  EXPECT_EQ(failure_text(remove_effect_keyframe(glow, 0, 12)),
            "no keyframe at tick 12 on glow.threshold");
  ASSERT_TRUE(set_effect_param_value(glow, 0, 0.3f));
  EXPECT_EQ(failure_text(remove_effect_keyframe(glow, 0, 12)),
            "no keyframe at tick 12 on glow.threshold");
  EXPECT_EQ(glow.params.at("threshold"), ScalarParam::constant(0.3f));

  ASSERT_TRUE(animate_effect_param(glow, 1, 4, 2.0f, {}));
  ASSERT_TRUE(animate_effect_param(glow, 1, 8, 3.0f, {}));
  EXPECT_EQ(failure_text(remove_effect_keyframe(glow, 1, -4)),
            "no keyframe at tick -4 on glow.intensity");
  // Keys at ticks 4 and 8 are removed in turn; once none is left, the parameter holds 3.0 as a
  // constant rather than returning to its default.
  ASSERT_TRUE(remove_effect_keyframe(glow, 1, 4));
  ASSERT_TRUE(remove_effect_keyframe(glow, 1, 8));
  EXPECT_EQ(glow.params.at("intensity"), ScalarParam::constant(3.0f));
}

// check_effect_instance validates an instance as a file would bring it, with no edits applied:
// known effect, known parameter names, keyframe list shape, easing and ranges.
TEST(EffectParams, CheckInstance) {
  EXPECT_TRUE(check_effect_instance(fresh("glitch")));
  EXPECT_EQ(failure_text(check_effect_instance(fresh("Glitch"))), "unknown effect 'Glitch'");

  struct Case {
    // std::map keeps entries sorted by name, which fixes the order in which faults are found.
    std::map<std::string, ScalarParam> params;
    const char* text;  // null: passes
  };
  // In the last two cases "amount" sorts before "seed" and before "zzz", so its range fault is
  // reported first, although the unknown name "zzz" would also fail.
  const std::vector<Case> cases = {
      {{{"amount", ScalarParam::constant(1.0f)}, {"seed", ScalarParam::constant(1000.0f)}},
       nullptr},
      {{{"amount", ScalarParam::keyframed({{0, 0.0f, {}}, {5, 1.0f, {}}})}}, nullptr},
      {{{"radius", ScalarParam::constant(1.0f)}}, "effect 'glitch' has no parameter 'radius'"},
      {{{"amount", ScalarParam::keyframed({})}}, "keyframed param with no keyframes"},
      {{{"amount", ScalarParam::keyframed({{3, 0.1f, {}}, {3, 0.2f, {}}})}},
       "keyframes must be strictly sorted by tick"},
      {{{"amount", ScalarParam::keyframed({{0, 0.1f, Easing::bezier(1.5f, 0, 0, 1)}})}},
       "bezier easing x control points must be in 0..=1"},
      {{{"amount", ScalarParam::keyframed({{0, 0.1f, {}}, {4, 1.5f, {}}, {8, 2.0f, {}}})}},
       "amount = 1.5 out of range [0, 1]"},
      {{{"seed", ScalarParam::constant(kNaN)}}, "seed = NaN out of range [0, 1000]"},
      // Name order decides which of two faults is reported.
      {{{"seed", ScalarParam::constant(-1.0f)}, {"amount", ScalarParam::constant(2.0f)}},
       "amount = 2 out of range [0, 1]"},
      {{{"zzz", ScalarParam::constant(0.0f)}, {"amount", ScalarParam::constant(2.0f)}},
       "amount = 2 out of range [0, 1]"},
  };
  for (const Case& c : cases) {
    // Every case runs against a glitch instance, whose parameters are amount and seed.
    const EffectInstance e{"glitch", c.params};
    if (c.text == nullptr) {
      // On an unexpected failure the message is streamed, so the failing case can be identified.
      EXPECT_TRUE(check_effect_instance(e)) << failure_text(check_effect_instance(e));
    } else {
      EXPECT_EQ(failure_text(check_effect_instance(e)), c.text);
    }
  }
}

// effect_at yields a pointer to the chain element, or an error that names the index; the const
// overload behaves the same way.
TEST(EffectParams, EffectAt) {
  std::vector<EffectInstance> chain = {fresh("glow"), fresh("mirror")};
  EXPECT_EQ(*effect_at(chain, 1), &chain[1]);
  EXPECT_EQ(failure_text(effect_at(chain, 2)), "effect index 2 out of range");
  const auto& const_chain = chain;
  // The largest uint32 index is printed as an unsigned number, not as -1.
  EXPECT_EQ(failure_text(effect_at(const_chain, 4294967295u)),
            "effect index 4294967295 out of range");
}

// Fixture with one video and one audio track, each holding one clip; add_effect accepts only the
// video one.
class EffectChain : public ::testing::Test {
 protected:
  void SetUp() override {
    video = add_track(project.timeline, new_track(TrackKind::Video, "v"));
    audio = add_track(project.timeline, new_track(TrackKind::Audio, "a"));
    // place builds a 30-tick media clip at tick 0 on each track; each track gets exactly one, so
    // the inserts cannot overlap.
    clip = place(video);
    audio_clip = place(audio);
  }

  ClipId place(TrackId track) {
    Clip c;
    // A fresh id from next_clip_id, so the two clips never collide.
    c.id = next_clip_id();
    c.content.value = ClipSource::Media{MediaId{1}, {{0, k30}, {30, k30}}};
    c.timeline = {{0, k30}, {30, k30}};
    // Dereferenced without a check: setup assumes the insert succeeds.
    return *insert_clip(project.timeline, track, std::move(c));
  }

  // Reads only the video clip's chain, in order, as the list of effect ids.
  std::vector<std::string> chain_ids() const {
    std::vector<std::string> ids;
    for (const EffectInstance& e : find_clip(project.timeline, clip)->effects) {
      ids.push_back(e.effect_id);
    }
    return ids;
  }

  Project project = new_project("p", 30, 1);
  TrackId video;
  TrackId audio;
  ClipId clip;
  ClipId audio_clip;
};

TEST_F(EffectChain, AddAppendsAndReturnsIndex) {
  // add_effect appends and returns the new entry's index; the same effect may appear twice in one
  // chain.
  EXPECT_EQ(add_effect(project, clip, "glow"), 0u);
  EXPECT_EQ(add_effect(project, clip, "vignette"), 1u);
  EXPECT_EQ(add_effect(project, clip, "glow"), 2u);
  EXPECT_EQ(chain_ids(), (std::vector<std::string>{"glow", "vignette", "glow"}));
  // A new entry stores no parameter values, so it reads its defaults.
  EXPECT_TRUE(find_clip(project.timeline, clip)->effects[1].params.empty());
}

TEST_F(EffectChain, AddErrors) {
  const ClipId missing{999999999};
  // The id is checked before the clip.
  EXPECT_EQ(failure_text(add_effect(project, missing, "Glow")), "unknown effect 'Glow'");
  EXPECT_EQ(add_effect(project, missing, "glow").error(), ModelError{ModelError::UnknownClip{missing}});
  // The clip exists, but an audio track cannot hold an effect, so the error names the track and
  // its kind, and nothing is appended.
  EXPECT_EQ(add_effect(project, audio_clip, "glow").error(),
            (ModelError{ModelError::TrackCannotHold{audio, TrackKind::Audio}}));
  EXPECT_TRUE(find_clip(project.timeline, audio_clip)->effects.empty());

  // An index entry whose track is gone names that track.
  const TrackId ghost{888888888};
  // clip_index maps clip id to track id; pointing the missing clip at a track that does not exist
  // changes the error to UnknownTrack.
  project.timeline.clip_index[missing] = ghost;
  EXPECT_EQ(add_effect(project, missing, "glow").error(), ModelError{ModelError::UnknownTrack{ghost}});
}

TEST_F(EffectChain, RemoveShiftsLaterEntries) {
  for (const char* id : {"glow", "vignette", "mirror"}) ASSERT_TRUE(add_effect(project, clip, id));
  // An index equal to the chain length is out of range, and the refused call leaves all three
  // entries.
  EXPECT_EQ(failure_text(remove_effect(project, clip, 3)), "effect index 3 out of range");
  EXPECT_EQ(chain_ids().size(), 3u);
  // Removing index 0 shifts the later entries down, so "mirror" is then at index 1.
  ASSERT_TRUE(remove_effect(project, clip, 0));
  EXPECT_EQ(chain_ids(), (std::vector<std::string>{"vignette", "mirror"}));
  ASSERT_TRUE(remove_effect(project, clip, 1));
  EXPECT_EQ(chain_ids(), (std::vector<std::string>{"vignette"}));

  EXPECT_EQ(remove_effect(project, ClipId{999999999}, 0).error(),
            ModelError{ModelError::UnknownClip{ClipId{999999999}}});
}

TEST_F(EffectChain, RemoveAndSetWorkOnAudioTracks) {
  // Only adding looks at the track kind; a loaded audio clip's chain can still be edited.
  find_clip(project.timeline, audio_clip)->effects.push_back(fresh("glow"));
  EXPECT_TRUE(set_clip_effect_param(project, audio_clip, 0, 0, 0.1f));
  EXPECT_TRUE(remove_effect(project, audio_clip, 0));
}

TEST_F(EffectChain, SetClipEffectParam) {
  ASSERT_TRUE(add_effect(project, clip, "glow"));
  ASSERT_TRUE(add_effect(project, clip, "pixelate"));
  // Arguments after the clip are the effect index in the chain, then the parameter index within
  // that effect.
  ASSERT_TRUE(set_clip_effect_param(project, clip, 1, 0, 32.0f));
  EXPECT_EQ(effect_param_value(find_clip(project.timeline, clip)->effects[1], "size", 0.0), 32.0f);

  // Each failure names its own cause: a bad effect index, a bad parameter index, then a value out
  // of range.
  EXPECT_EQ(failure_text(set_clip_effect_param(project, clip, 2, 0, 1.0f)),
            "effect index 2 out of range");
  EXPECT_EQ(failure_text(set_clip_effect_param(project, clip, 0, 2, 1.0f)),
            "effect 'glow' has no parameter at index 2");
  EXPECT_EQ(failure_text(set_clip_effect_param(project, clip, 0, 1, 4.5f)),
            "intensity = 4.5 out of range [0, 4]");
  // The refused calls stored nothing on the glow entry.
  EXPECT_TRUE(find_clip(project.timeline, clip)->effects[0].params.empty());
  EXPECT_EQ(set_clip_effect_param(project, ClipId{999999999}, 0, 0, 0.0f).error(),
            ModelError{ModelError::UnknownClip{ClipId{999999999}}});

  // A loaded chain may name an effect the catalogue lacks: every edit of it is refused.
  find_clip(project.timeline, clip)->effects.push_back(fresh("old_effect"));
  // The unknown effect sits at index 2 and is refused by id before its parameter index or value is
  // looked at.
  EXPECT_EQ(failure_text(set_clip_effect_param(project, clip, 2, 0, 0.0f)),
            "unknown effect 'old_effect'");
}

}  // namespace
}  // namespace pelorin::models
