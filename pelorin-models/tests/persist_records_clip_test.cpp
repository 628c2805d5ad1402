// File form of clips: content, transform, crop, effects and finishing attachments.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pelorin/models/clip.hpp"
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

// Pairs an input text with the exact error message the reader must report for it; the crop and
// effect refusal tables use it.
struct ErrorCase {
  const char* text;
  const char* error;
};

// Wraps the Clip codec's writer in a lambda so the support helper `written` can take it as a
// callable; the transform wrapper below does the same for AnimatedTransform.
auto write_clip_fn = [](JsonWriter& w, const Clip& c) { Codec<Clip>::write(w, c); };
auto write_transform_fn = [](JsonWriter& w, const AnimatedTransform& t) {
  Codec<AnimatedTransform>::write(w, t);
};

// Frame rate used by every time value of the baseline clip; in the object form it is written as
// {"num": 30,"den": 1}.
constexpr Rational k30{30, 1};

// Builds the baseline clip: a Media source covering frames 0 to 60 of media 2, placed at frame 30
// of the timeline for 60 frames, with every other field left at its default. Each test edits a
// fresh copy, so any change it makes shows up in the text.
Clip media_clip() {
  Clip c;
  c.id = ClipId{4};
  c.content = ClipSource{ClipSource::Media{MediaId{2}, {{0, k30}, {60, k30}}}};
  c.timeline = {{30, k30}, {60, k30}};
  return c;
}

// Expected compact text of the baseline clip through its timeline. The required keys id, content
// and timeline come first in this order. The trailing comma lets `clip_text` append the link and
// everything after it.
constexpr const char* kHead =
    R"({"id": 4,"content": {"Media": {"media": 2,"source": {"start": {"value": 0,"rate": {"num": 30,"den": 1}},)"
    R"("duration": {"value": 60,"rate": {"num": 30,"den": 1}}}}},)"
    R"("timeline": {"start": {"value": 30,"rate": {"num": 30,"den": 1}},)"
    R"("duration": {"value": 60,"rate": {"num": 30,"den": 1}}},)";
// Compact form of a default AnimatedTransform. anchor_point is absent because it is omitted at its
// default, and constant params are written as bare numbers or pairs.
constexpr const char* kDefaultTransform =
    R"({"position": [0.0,0.0],"scale": 1.0,"rotation": 0.0,"opacity": 1.0})";

// Prefixes the fixed head, so each expectation only spells out what follows the timeline.
std::string clip_text(const std::string& link_and_rest) {
  return std::string(kHead) + link_and_rest;
}

// id, content, timeline, link and transform are written even at their defaults, with link as null
// when unset. Every other default-valued field is left out. Reading the text back must give an
// equal clip.
TEST(PersistClip, DefaultClipHasFiveKeys) {
  const std::string text = written(write_clip_fn, media_clip());
  EXPECT_EQ(compact(text), clip_text(std::string(R"("link": null,"transform": )") + kDefaultTransform + "}"));
  auto back = read_text(Codec<Clip>::read, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, media_clip());
}

// Each case sets one field away from its default; the written tail after "transform" and the
// read-back clip are checked.
TEST(PersistClip, EachFieldWrittenOnlyAwayFromItsDefault) {
  // One row per field: a name for the trace, a function that moves the field off its default, and
  // the exact compact text that field must add after the transform.
  struct Case {
    const char* name;
    void (*edit)(Clip&);
    const char* tail;
  };
  // In rows that set two fields, the tail also fixes their relative order. The volume row shows
  // that a keyframed param is written even when each key holds the constant default. The mask,
  // chroma_key, filter and replaceable rows show that sub-fields at their defaults are dropped
  // inside the attachment.
  const std::vector<Case> cases = {
      {"speed", [](Clip& c) { c.speed = {2, 1}; }, R"(,"speed": {"num": 2,"den": 1})"},
      {"reversed", [](Clip& c) { c.reversed = true; }, R"(,"reversed": true)"},
      {"speed curve", [](Clip& c) { c.speed_curve = ScalarParam::constant(2.0f); },
       R"(,"speed_curve": 2.0)"},
      {"preserve pitch", [](Clip& c) { c.preserve_pitch = false; }, R"(,"preserve_pitch": false)"},
      {"keyframed volume at one",
       [](Clip& c) { c.volume = ScalarParam::keyframed({{0, 1.0f, {}}, {10, 1.0f, {}}}); },
       R"(,"volume": {"kf": [{"t": 0,"v": 1.0},{"t": 10,"v": 1.0}]})"},
      {"fades", [](Clip& c) { c.fade_in = 5; c.fade_out = -3; }, R"(,"fade_in": 5,"fade_out": -3)"},
      {"denoise", [](Clip& c) { c.denoise = true; }, R"(,"denoise": true)"},
      {"crop", [](Clip& c) { c.crop = {0, 0, 1, 0.5f}; },
       R"(,"crop": {"x": 0.0,"y": 0.0,"w": 1.0,"h": 0.5})"},
      {"flips", [](Clip& c) { c.flip_h = true; c.flip_v = true; }, R"(,"flip_h": true,"flip_v": true)"},
      {"effects",
       [](Clip& c) {
         // An effect with no params writes only effect_id; params are written as a list of [name,
         // value] pairs.
         c.effects.push_back({"vignette", {}});
         c.effects.push_back({"gaussian_blur", {{"radius", ScalarParam::constant(3.0f)}}});
       },
       R"(,"effects": [{"effect_id": "vignette"},{"effect_id": "gaussian_blur","params": [["radius",3.0]]}])"},
      {"beats", [](Clip& c) { c.beats = {-1, 0, 9223372036854775807}; },
       R"(,"beats": [-1,0,9223372036854775807])"},
      {"mask", [](Clip& c) { c.mask = Mask{MaskKind::Circle, 0.0f, false}; },
       R"(,"mask": {"kind": "circle"})"},
      {"chroma key", [](Clip& c) { c.chroma_key = ChromaKey{{0, 255, 0}, 0.0f, 0.0f}; },
       R"(,"chroma_key": {"rgb": [0,255,0]})"},
      {"stabilize", [](Clip& c) { c.stabilize = StabilizeLevel::MaxSmooth; },
       R"(,"stabilize": "max_smooth")"},
      {"filter", [](Clip& c) { c.filter = Filter{"film", 0.8f}; }, R"(,"filter": {"id": "film"})"},
      {"adjust", [](Clip& c) { c.adjust.temperature = -0.25f; },
       R"(,"adjust": {"temperature": -0.25})"},
      {"animations",
       [](Clip& c) {
         // A present AnimationRef is written even when its id is empty, so being present is what
         // decides whether the key appears.
         c.animation_in = AnimationRef{"fade"};
         c.animation_out = AnimationRef{"zoom"};
         c.animation_combo = AnimationRef{""};
       },
       R"(,"animation_in": {"id": "fade"},"animation_out": {"id": "zoom"},"animation_combo": {"id": ""})"},
      {"audio role", [](Clip& c) { c.audio_role = AudioRole::Voiceover; }, R"(,"audio_role": "voiceover")"},
      {"replaceable", [](Clip& c) { c.replaceable = Replaceable{2, SlotMedia::Any, std::nullopt}; },
       R"(,"replaceable": {"order": 2,"accepts": "any"})"},
      {"text editable", [](Clip& c) { c.text_editable = true; }, R"(,"text_editable": true)"},
  };
  // SCOPED_TRACE labels any failure with the row name. Each row starts from a fresh baseline, so
  // edits never carry over between rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip clip = media_clip();
    c.edit(clip);
    const std::string text = written(write_clip_fn, clip);
    // The whole text is compared, not just the tail, so a row that also changed some other key
    // would fail here.
    EXPECT_EQ(compact(text), clip_text(std::string(R"("link": null,"transform": )") +
                                       kDefaultTransform + c.tail + "}"));
    // ASSERT ends only this test on a read failure, before `*back` would be dereferenced.
    auto back = read_text(Codec<Clip>::read, text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, clip);
  }
}

// The largest u64 value shows that link is written and read as an unsigned 64-bit number without
// loss.
TEST(PersistClip, LinkIsWrittenAsItsNumber) {
  Clip clip = media_clip();
  clip.link = 18446744073709551615ull;
  const std::string text = written(write_clip_fn, clip);
  // A substring search is enough because only the link key matters here; the trailing comma shows
  // that transform still follows it.
  EXPECT_NE(compact(text).find(R"("link": 18446744073709551615,)"), std::string::npos);
  EXPECT_EQ(*read_text(Codec<Clip>::read, text), clip);
}

// A speed of {2, 2} is equal to one, so the writer treats it as the default and omits it. Reading
// back then gives the default {1, 1} rather than {2, 2}. That is why only the speed is checked
// instead of comparing whole clips.
TEST(PersistClip, EqualPartsSpeedIsLeftOutAndReadsAsOne) {
  Clip clip = media_clip();
  clip.speed = {2, 2};
  const std::string text = written(write_clip_fn, clip);
  EXPECT_EQ(text.find("speed"), std::string::npos);
  EXPECT_EQ(read_text(Codec<Clip>::read, text)->speed, (Rational{1, 1}));
}

// Sets every field at once, with extreme and unusual values: a Generated text source and a
// 24000/1001 rate. It also uses a negative timeline start, a zero numerator with a negative
// denominator, the int64 extremes as fades, and effect params out of name order.
TEST(PersistClip, EveryFieldSurvivesTogether) {
  Clip clip;
  clip.id = ClipId{77};
  clip.content = ClipSource{ClipSource::Generated{Generator{Generator::Text{"Hello", {}}}}};
  clip.timeline = {{-5, {24000, 1001}}, {0, {25, 1}}};
  clip.link = 3;
  // A keyframe carrying a bezier easing; the easing must survive the round trip along with time
  // and value.
  clip.transform.position = Vec2Param::keyframed({{0, {1, 2}, Easing::bezier(0.42f, 0, 0.58f, 1)}});
  clip.transform.anchor_point = Vec2Param::constant({0.5f, 0.25f});
  clip.transform.scale = ScalarParam::constant(-1.0f);
  clip.transform.rotation = ScalarParam::constant(720.0f);
  // A keyframed param with no keys must come back as such, and not as some constant.
  clip.transform.opacity = ScalarParam::keyframed({});
  // This ratio does not have equal parts, so unlike {2, 2} it is written, and it must compare
  // equal after reading.
  clip.speed = {0, -3};
  clip.reversed = true;
  // The keys are given out of time order (5 then 1). The round trip still compares equal, so the
  // reader accepts this order.
  clip.speed_curve = ScalarParam::keyframed({{5, 2.0f, Easing::ease_out()}, {1, 0.5f, {}}});
  clip.preserve_pitch = false;
  clip.volume = ScalarParam::constant(0.0f);
  // Written as an expression because the literal 9223372036854775808 does not fit a signed 64-bit
  // integer; the value is the int64 minimum.
  clip.fade_in = -9223372036854775807 - 1;
  clip.fade_out = 9223372036854775807;
  clip.denoise = true;
  clip.crop = {-0.5f, 2.0f, 0.0f, 1e-7f};
  clip.flip_h = true;
  clip.flip_v = true;
  // The params are added b before a; the effect test below shows the writer emits them sorted by
  // name.
  clip.effects = {{"unknown_effect", {{"b", ScalarParam::constant(1.0f)}, {"a", ScalarParam::constant(2.0f)}}}};
  // The beats are unsorted here and must still come back equal to the clip's own value.
  clip.beats = {3, 1, 2};
  clip.mask = Mask{MaskKind::Star, 0.3f, true};
  clip.chroma_key = ChromaKey{{1, 2, 3}, 0.5f, 0.25f};
  clip.stabilize = StabilizeLevel::Recommended;
  clip.filter = Filter{"f", 0.0f};
  clip.adjust = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  clip.animation_in = AnimationRef{"in"};
  clip.animation_out = AnimationRef{"out"};
  clip.animation_combo = AnimationRef{"combo"};
  clip.audio_role = AudioRole::Extracted;
  // The largest u32 order, a non-default accepts value and a label, so all three Replaceable
  // fields are written.
  clip.replaceable = Replaceable{4294967295u, SlotMedia::AudioOnly, std::string("slot")};
  clip.text_editable = true;

  // The text must read back to an equal clip, and writing that clip again must reproduce the text
  // exactly.
  const std::string text = written(write_clip_fn, clip);
  auto back = read_text(Codec<Clip>::read, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, clip);
  // Written once more, the text is the same.
  EXPECT_EQ(written(write_clip_fn, *back), text);
}

// The reader also accepts an array that lists fields by position in declaration order. Trailing
// fields may be left out and take their defaults. Time values use the [value, [num, den]] form.
TEST(PersistClip, PositionalFormAndDefaults) {
  const std::string head = R"([4, {"Media": {"media": 2, "source": [[0, [30, 1]], [60, [30, 1]]]}},
                               [[30, [30, 1]], [60, [30, 1]]])";
  // Only the three required elements: id, content and timeline.
  auto minimal = read_text(Codec<Clip>::read, head + "]");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(*minimal, media_clip());

  Clip expected = media_clip();
  expected.link = 9;
  expected.transform.scale = ScalarParam::constant(2.0f);
  expected.speed = {1, 2};
  expected.reversed = true;
  // The next four positions are link, transform, speed and reversed. A transform object with only
  // scale gets defaults for the rest, and the integer 2 reads as the float 2.0.
  auto longer = read_text(Codec<Clip>::read, head + R"(, 9, {"scale": 2}, [1, 2], true])");
  ASSERT_TRUE(longer) << longer.error();
  EXPECT_EQ(*longer, expected);

  std::string full = head;
  // These 26 explicit defaults, added after the three required elements, make 29, the count named
  // in the "struct Clip with 29 elements" refusal. All of them read back as the baseline, so
  // writing a default and leaving it out agree.
  const char* tail[] = {"null", "{}", "[1, 1]", "false", "1", "true", "1", "0", "0", "false",
                        "[0, 0, 1, 1]", "false", "false", "[]", "[]", "null", "null", "null",
                        "null", "[]", "null", "null", "null", "null", "null", "false"};
  for (const char* t : tail) full += std::string(", ") + t;
  auto all = read_text(Codec<Clip>::read, full + "]");
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, media_clip());
  // A thirtieth element is refused, and the reported length counts every element including the
  // extra one.
  EXPECT_EQ(read_error(Codec<Clip>::read, full + ", false]"),
            "invalid length 30, expected fewer elements in array");
}

// Unknown keys such as label and extra are skipped, and null is accepted for link and for every
// optional attachment. The object and positional forms of time values may be mixed freely within
// one document.
TEST(PersistClip, NullOptionalsAndUnknownKeys) {
  auto clip = read_text(Codec<Clip>::read, R"({"id": 4, "label": "x", "mask": null, "link": null,
      "replaceable": null, "stabilize": null, "audio_role": null, "filter": null,
      "chroma_key": null, "animation_in": null, "animation_out": null, "animation_combo": null,
      "content": {"Media": {"media": 2, "extra": 1,
        "source": {"start": {"value": 0, "rate": [30, 1]}, "duration": [60, [30, 1]]}}},
      "timeline": [[30, [30, 1]], [60, {"num": 30, "den": 1}]]})");
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ(*clip, media_clip());
}

// base is the smallest accepted clip text, with a Generated Sticker content. Each row drops a
// required key or adds one bad field, and fixes the exact error message.
TEST(PersistClip, ReaderRefusals) {
  const std::string content = R"("content": {"Generated": "Sticker"})";
  const std::string timeline = R"("timeline": [[0, [30, 1]], [1, [30, 1]]])";
  const std::string base = "{\"id\": 1, " + content + ", " + timeline;
  struct Case {
    std::string text;
    std::string error;
  };
  // Null is refused for fields that have a default but are not optional (reversed, volume, adjust,
  // crop, transform, effects). Integers are range-checked as i64 and u64, and enum words must
  // match case and underscores exactly. A content must be a single-key map whose payload shape
  // matches its variant; a bare variant name is refused because both variants carry data.
  const std::vector<Case> cases = {
      {"{" + timeline + "}", "missing field `id`"},
      {"{\"id\": 1, " + timeline + "}", "missing field `content`"},
      {"{\"id\": 1, " + content + "}", "missing field `timeline`"},
      {base + R"(, "reversed": null})", "invalid type: null, expected a boolean"},
      {base + R"(, "volume": null})", "data did not match any variant of untagged enum Param"},
      {base + R"(, "speed_curve": [1]})", "data did not match any variant of untagged enum Param"},
      {base + R"(, "adjust": null})", "invalid type: null, expected struct ColorAdjustments"},
      {base + R"(, "crop": null})", "invalid type: null, expected struct CropRect"},
      {base + R"(, "transform": null})", "invalid type: null, expected struct AnimatedTransform"},
      {base + R"(, "effects": null})", "invalid type: null, expected a sequence"},
      {base + R"(, "beats": [1.5]})", "invalid type: floating point `1.5`, expected i64"},
      {base + R"(, "fade_in": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {base + R"(, "link": -1})", "invalid value: integer `-1`, expected u64"},
      {base + R"(, "speed": [1]})", "invalid length 1, expected struct Rational with 2 elements"},
      {base + R"(, "stabilize": "max-smooth"})",
       "unknown variant `max-smooth`, expected one of `recommended`, `smooth`, `max_smooth`"},
      {base + R"(, "audio_role": "Music"})",
       "unknown variant `Music`, expected one of `music`, `sfx`, `voiceover`, `extracted`"},
      {"[1, {\"Generated\": \"Sticker\"}]",
       "invalid length 2, expected struct Clip with 29 elements"},
      {"\"clip\"", "invalid type: string \"clip\", expected struct Clip"},
      {R"({"id": 1, "content": "Generated"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"id": 1, "content": "Media"})", "invalid type: unit variant, expected struct variant"},
      {R"({"id": 1, "content": "Image"})", "unknown variant `Image`, expected `Media` or `Generated`"},
      {R"({"id": 1, "content": {"Media": [4, [[0, [30, 1]], [1, [30, 1]]]]}})",
       "invalid type: sequence, expected struct variant"},
      {R"({"id": 1, "content": {"Media": {}, "Generated": "Sticker"}})",
       "invalid value: map, expected map with a single key"},
      {R"({"id": 1, "content": {"Media": {}}})", "missing field `media`"},
      {R"({"id": 1, "content": {"Media": {"media": 1}}})", "missing field `source`"},
      {R"({"id": 1, "content": 7})", "invalid type: integer `7`, expected string or map"},
  };
  // read_error returns the reader's error text, so these rows fix its exact wording, and any
  // change to a message must be made here too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(Codec<Clip>::read, c.text), c.error);
  }
}

// A repeated key is not an error: the later value replaces the earlier one, as 0.25 shows.
TEST(PersistClip, RepeatedKeyKeepsTheLaterValue) {
  auto clip = read_text(Codec<Clip>::read, R"({"id": 4, "volume": 0.5, "volume": 0.25,
      "content": {"Generated": "Effect"}, "timeline": [[0, [30, 1]], [1, [30, 1]]]})");
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ(clip->volume, ScalarParam::constant(0.25f));
}

// Transform, crop and effects -------------------------------------------------------------------

TEST(PersistTransform, AnchorWrittenOnlyAwayFromTheCentre) {
  AnimatedTransform t;
  // The default transform gives exactly the shared constant, so anchor_point stays out while at
  // its default.
  EXPECT_EQ(compact(written(write_transform_fn, t)), kDefaultTransform);

  // A constant anchor away from its default is written between position and scale.
  t.anchor_point = Vec2Param::constant({0.5f, 0.25f});
  EXPECT_EQ(compact(written(write_transform_fn, t)),
            R"({"position": [0.0,0.0],"anchor_point": [0.5,0.25],"scale": 1.0,"rotation": 0.0,"opacity": 1.0})");

  // A keyframed anchor uses the {"kf": [...]} form, and a key with an empty easing writes only t
  // and v.
  t.anchor_point = Vec2Param::keyframed({{0, {0.5f, 0.5f}, {}}});
  const std::string keyframed = written(write_transform_fn, t);
  EXPECT_EQ(compact(keyframed),
            R"({"position": [0.0,0.0],"anchor_point": {"kf": [{"t": 0,"v": [0.5,0.5]}]},"scale": 1.0,"rotation": 0.0,"opacity": 1.0})");
  EXPECT_EQ(*read_text(Codec<AnimatedTransform>::read, keyframed), t);
}

TEST(PersistTransform, ReaderForms) {
  // An empty object and an empty array both give the default transform.
  EXPECT_EQ(*read_text(Codec<AnimatedTransform>::read, "{}"), AnimatedTransform{});
  EXPECT_EQ(*read_text(Codec<AnimatedTransform>::read, "[]"), AnimatedTransform{});
  AnimatedTransform moved;
  moved.position = Vec2Param::constant({10, 20});
  // Position comes first in the positional form. The integer input 10 and the float input 10.0
  // read to the same value, and the unknown key skew is ignored.
  EXPECT_EQ(*read_text(Codec<AnimatedTransform>::read, "[[10.0, 20.0]]"), moved);
  EXPECT_EQ(*read_text(Codec<AnimatedTransform>::read, R"({"position": [10, 20], "skew": 3})"), moved);
  // Six elements are one more than the five transform fields, so the array is refused.
  EXPECT_EQ(read_error(Codec<AnimatedTransform>::read, "[[0, 0], [0, 0], 1, 0, 1, 0]"),
            "invalid length 6, expected fewer elements in array");
  // A string is not an accepted param form, so "1" fails even though its text is numeric.
  EXPECT_EQ(read_error(Codec<AnimatedTransform>::read, R"({"opacity": "1"})"),
            "data did not match any variant of untagged enum Param");
}

TEST(PersistCrop, WrittenWholeAndReadStrictly) {
  const std::string text =
      written([](JsonWriter& w, const CropRect& c) { Codec<CropRect>::write(w, c); }, CropRect{});
  // CropRect is written with all four fields, even at its default.
  EXPECT_EQ(compact(text), R"({"x": 0.0,"y": 0.0,"w": 1.0,"h": 1.0})");
  // The positional order is x, y, w, h.
  EXPECT_EQ(*read_text(Codec<CropRect>::read, "[0.25, 0, 0.5, 1]"), (CropRect{0.25f, 0, 0.5f, 1}));
  // Every crop field is required in both forms, and null is not accepted for an f32.
  const std::vector<ErrorCase> cases = {
      {R"({"x": 0, "y": 0, "h": 1})", "missing field `w`"},
      {R"({"y": 0, "h": 1})", "missing field `x`"},
      {"[0, 0, 1]", "invalid length 3, expected struct CropRect with 4 elements"},
      {"[0, 0, 1, 1, 0]", "invalid length 5, expected fewer elements in array"},
      {R"({"x": null, "y": 0, "w": 1, "h": 1})", "invalid type: null, expected f32"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(Codec<CropRect>::read, c.text), c.error);
  }
}

// Params are read from [name, value] pairs and written sorted by name, as amount coming before
// radius shows; integer values come back as floats.
TEST(PersistEffect, ParamsSortedByNameAndReadAsPairs) {
  auto effect = read_text(Codec<EffectInstance>::read,
                          R"({"effect_id": "vignette", "params": [["radius", 2], ["amount", 1]]})");
  ASSERT_TRUE(effect) << effect.error();
  const std::string text =
      written([](JsonWriter& w, const EffectInstance& e) { Codec<EffectInstance>::write(w, e); }, *effect);
  EXPECT_EQ(compact(text), R"({"effect_id": "vignette","params": [["amount",1.0],["radius",2.0]]})");

  // The positional form is [effect_id, params]. A repeated name keeps the last value, leaving one
  // entry holding 3.
  auto repeated = read_text(Codec<EffectInstance>::read, R"(["blur", [["amount", 1], ["amount", 3]]])");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->params.size(), 1u);
  EXPECT_EQ(repeated->params.at("amount"), ScalarParam::constant(3.0f));

  // An empty params list, or omitting params in the positional form, both give an effect with no
  // params.
  EXPECT_EQ(*read_text(Codec<EffectInstance>::read, R"({"effect_id": "vignette", "params": []})"),
            (EffectInstance{"vignette", {}}));
  EXPECT_EQ(*read_text(Codec<EffectInstance>::read, R"(["vignette"])"), (EffectInstance{"vignette", {}}));

  // A null params is refused even though params may be omitted. Pair length, name type and value
  // form are each checked separately.
  const std::vector<ErrorCase> cases = {
      {R"({"effect_id": "v", "params": null})", "invalid type: null, expected a sequence"},
      {R"({"params": []})", "missing field `effect_id`"},
      {"[]", "invalid length 0, expected struct EffectInstance with 2 elements"},
      {R"(["v", [], 1])", "invalid length 3, expected fewer elements in array"},
      {R"(["v", [["a"]]])", "invalid length 1, expected a tuple of size 2"},
      {R"(["v", [[1, 2]]])", "invalid type: integer `1`, expected a string"},
      {R"(["v", [["a", "b"]]])", "data did not match any variant of untagged enum Param"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(Codec<EffectInstance>::read, c.text), c.error);
  }
}

// Finishing and template attachments ------------------------------------------------------------

TEST(PersistAttachments, SkipRulesAndDefaults) {
  // The filter intensity is written unless it equals 0.8, so 0.0 is written.
  auto write_filter_fn = [](JsonWriter& w, const Filter& f) { Codec<Filter>::write(w, f); };
  EXPECT_EQ(compact(written(write_filter_fn, Filter{"film", 0.8f})), R"({"id": "film"})");
  EXPECT_EQ(compact(written(write_filter_fn, Filter{"film", 0.0f})), R"({"id": "film","intensity": 0.0})");
  // The neighbours of the f32 nearest to 0.8 are written.
  EXPECT_EQ(compact(written(write_filter_fn, Filter{"film", std::nextafter(0.8f, 1.0f)})),
            R"({"id": "film","intensity": 0.8000001})");
  // The digits written are enough to tell each neighbour apart from 0.8 itself, so neither
  // neighbour is taken for the default.
  EXPECT_EQ(compact(written(write_filter_fn, Filter{"film", std::nextafter(0.8f, 0.0f)})),
            R"({"id": "film","intensity": 0.79999995})");
  // A missing intensity reads as 0.8, in both the object and the positional form, which matches
  // the write-side skip rule.
  EXPECT_EQ(*read_text(Codec<Filter>::read, R"({"id": "film"})"), (Filter{"film", 0.8f}));
  EXPECT_EQ(*read_text(Codec<Filter>::read, R"(["film"])"), (Filter{"film", 0.8f}));

  auto write_mask_fn = [](JsonWriter& w, const Mask& m) { Codec<Mask>::write(w, m); };
  // A feather of -0.0 is left out, so the default check treats negative zero like 0.0; invert
  // false is left out too.
  EXPECT_EQ(compact(written(write_mask_fn, Mask{MaskKind::Linear, -0.0f, false})), R"({"kind": "linear"})");
  EXPECT_EQ(compact(written(write_mask_fn, Mask{MaskKind::Heart, 0.5f, true})),
            R"({"kind": "heart","feather": 0.5,"invert": true})");
  EXPECT_EQ(*read_text(Codec<Mask>::read, R"({"kind": "circle"})"), (Mask{MaskKind::Circle, 0, false}));
  // The kind may also be a map from the word to null, which reads the same as the bare word.
  EXPECT_EQ(*read_text(Codec<Mask>::read, R"({"kind": {"circle": null}})"), (Mask{MaskKind::Circle, 0, false}));

  auto write_key_fn = [](JsonWriter& w, const ChromaKey& k) { Codec<ChromaKey>::write(w, k); };
  // strength and shadow are written when non-zero and read as 0 when absent.
  EXPECT_EQ(compact(written(write_key_fn, ChromaKey{{0, 255, 0}, 0.5f, 0.25f})),
            R"({"rgb": [0,255,0],"strength": 0.5,"shadow": 0.25})");
  EXPECT_EQ(*read_text(Codec<ChromaKey>::read, R"({"rgb": [0, 255, 0]})"), (ChromaKey{{0, 255, 0}, 0, 0}));

  auto write_adjust_fn = [](JsonWriter& w, const ColorAdjustments& a) { Codec<ColorAdjustments>::write(w, a); };
  // Default adjustments write an empty object. The values {0.1, 0, 0, 0, 0.5} show brightness in
  // the first position and temperature in the fifth, with zero fields left out.
  EXPECT_EQ(written(write_adjust_fn, ColorAdjustments{}), "{}");
  EXPECT_EQ(compact(written(write_adjust_fn, ColorAdjustments{0.1f, 0, 0, 0, 0.5f})),
            R"({"brightness": 0.1,"temperature": 0.5})");
  EXPECT_EQ(*read_text(Codec<ColorAdjustments>::read, "[]"), ColorAdjustments{});
  EXPECT_EQ(*read_text(Codec<ColorAdjustments>::read, "{}"), ColorAdjustments{});
  // A one-element array sets brightness only.
  EXPECT_EQ(*read_text(Codec<ColorAdjustments>::read, "[0.5]"), (ColorAdjustments{0.5f, 0, 0, 0, 0}));

  auto write_slot_fn = [](JsonWriter& w, const Replaceable& r) { Codec<Replaceable>::write(w, r); };
  // All three fields are written here. When read, accepts defaults to Any, and both a missing
  // label and a null label give none.
  EXPECT_EQ(compact(written(write_slot_fn, Replaceable{7, SlotMedia::VideoOnly, std::string("Intro")})),
            R"({"order": 7,"accepts": "video_only","label": "Intro"})");
  EXPECT_EQ(*read_text(Codec<Replaceable>::read, R"({"order": 2})"), (Replaceable{2, SlotMedia::Any, std::nullopt}));
  EXPECT_EQ(*read_text(Codec<Replaceable>::read, R"({"order": 2, "label": null})"),
            (Replaceable{2, SlotMedia::Any, std::nullopt}));
  // The positional order is order, accepts, label, and trailing elements may be left out.
  EXPECT_EQ(*read_text(Codec<Replaceable>::read, "[3]"), (Replaceable{3, SlotMedia::Any, std::nullopt}));
  EXPECT_EQ(*read_text(Codec<Replaceable>::read, R"([3, "image_only", null])"),
            (Replaceable{3, SlotMedia::ImageOnly, std::nullopt}));

  // AnimationRef has a single field, written under the key id and readable from a one-element
  // array.
  EXPECT_EQ(compact(written([](JsonWriter& w, const AnimationRef& a) { Codec<AnimationRef>::write(w, a); },
                            AnimationRef{"pop"})),
            R"({"id": "pop"})");
  EXPECT_EQ(*read_text(Codec<AnimationRef>::read, R"(["pop"])"), AnimationRef{"pop"});
}

// Each error is computed while the table is built, so a row holds the actual and expected message
// and the loop only compares them under the row name.
TEST(PersistAttachments, ReaderRefusals) {
  struct Case {
    const char* name;
    std::string error;
    std::string expected;
  };
  // A positional array that is too short reports the struct's full field count; one that is too
  // long reports "fewer elements". Enum words are lower case, and integers outside u8 or u32
  // range, or with a fraction, are refused.
  const std::vector<Case> cases = {
      {"mask without kind", read_error(Codec<Mask>::read, R"({"feather": 1})"), "missing field `kind`"},
      {"mask kind case", read_error(Codec<Mask>::read, R"({"kind": "Circle"})"),
       "unknown variant `Circle`, expected one of `linear`, `mirror`, `circle`, `rectangle`, `heart`, `star`"},
      {"mask kind content", read_error(Codec<Mask>::read, R"({"kind": {"circle": 1}})"),
       "invalid type: integer `1`, expected unit"},
      {"mask too long", read_error(Codec<Mask>::read, R"(["star", 0, false, 1])"),
       "invalid length 4, expected fewer elements in array"},
      {"empty mask", read_error(Codec<Mask>::read, "[]"), "invalid length 0, expected struct Mask with 3 elements"},
      {"empty filter", read_error(Codec<Filter>::read, "[]"),
       "invalid length 0, expected struct Filter with 2 elements"},
      {"empty chroma key", read_error(Codec<ChromaKey>::read, "[]"),
       "invalid length 0, expected struct ChromaKey with 3 elements"},
      {"chroma key channel", read_error(Codec<ChromaKey>::read, "[[0, 256, 0]]"),
       "invalid value: integer `256`, expected u8"},
      {"empty animation", read_error(Codec<AnimationRef>::read, "[]"),
       "invalid length 0, expected struct AnimationRef with 1 element"},
      {"animation too long", read_error(Codec<AnimationRef>::read, R"(["a", 1])"),
       "invalid length 2, expected fewer elements in array"},
      {"empty slot", read_error(Codec<Replaceable>::read, "[]"),
       "invalid length 0, expected struct Replaceable with 3 elements"},
      {"negative order", read_error(Codec<Replaceable>::read, R"({"order": -1})"),
       "invalid value: integer `-1`, expected u32"},
      {"fractional order", read_error(Codec<Replaceable>::read, R"({"order": 1.5})"),
       "invalid type: floating point `1.5`, expected u32"},
      {"slot media", read_error(Codec<Replaceable>::read, R"({"order": 1, "accepts": "video"})"),
       "unknown variant `video`, expected one of `any`, `video_only`, `image_only`, `audio_only`"},
      {"null adjust", read_error(Codec<ColorAdjustments>::read, "null"),
       "invalid type: null, expected struct ColorAdjustments"},
      {"null filter", read_error(Codec<Filter>::read, "null"), "invalid type: null, expected struct Filter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

// Writing each enum value and reading it back must give the same value. The loop bounds match the
// variant counts listed in the error messages above: six mask kinds, four audio roles and slot
// media kinds, and three stabilize levels. The casts from the index need the enumerators numbered
// from 0 without gaps.
TEST(PersistAttachments, EveryWordReadsBack) {
  for (int i = 0; i < 6; ++i) {
    const auto kind = static_cast<MaskKind>(i);
    EXPECT_EQ(*read_text(Codec<MaskKind>::read, written([](JsonWriter& w, MaskKind k) { Codec<MaskKind>::write(w, k); }, kind)), kind);
  }
  for (int i = 0; i < 4; ++i) {
    const auto role = static_cast<AudioRole>(i);
    EXPECT_EQ(*read_text(Codec<AudioRole>::read, written([](JsonWriter& w, AudioRole r) { Codec<AudioRole>::write(w, r); }, role)), role);
    const auto media = static_cast<SlotMedia>(i);
    EXPECT_EQ(*read_text(Codec<SlotMedia>::read, written([](JsonWriter& w, SlotMedia m) { Codec<SlotMedia>::write(w, m); }, media)), media);
  }
  for (int i = 0; i < 3; ++i) {
    const auto level = static_cast<StabilizeLevel>(i);
    EXPECT_EQ(*read_text(Codec<StabilizeLevel>::read,
                         written([](JsonWriter& w, StabilizeLevel l) { Codec<StabilizeLevel>::write(w, l); }, level)),
              level);
  }
}

}  // namespace
}  // namespace pelorin::models
