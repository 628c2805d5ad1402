/*
 * These tests cover the building blocks the record codecs are made of. They include the readers
 * for integers, floats, strings, booleans and fixed arrays, optionals and lists, the generic
 * record reader in both object and positional forms, tagged and unit enums, maps written as pairs,
 * animated params, time values and ids. The helpers json, error_of and write_with turn text into a
 * parsed value, a result into a comparable string, and a writer call into its pretty text. Every
 * case checks the exact error wording, so changing a reader's message text breaks these tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "persist/json.hpp"
#include "persist/record.hpp"
#include "persist/record_table.hpp"
#include "persist/values.hpp"

namespace pelorin::models {
namespace {

using records_detail::Codec;

// A parse failure fails the test and returns a default-constructed value, so the reader under test
// then reports a type error instead of dereferencing an empty result.
JsonValue json(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().to_string());
  return v ? std::move(*v) : JsonValue();
}

// Success maps to "(ok)", so a single string column in each case table can hold both passing and
// failing expectations.
template <class T>
std::string error_of(const ReadResult<T>& r) {
  return r ? std::string("(ok)") : r.error();
}

// The helper runs f on a fresh writer, fails the test if the writer recorded an error, and returns
// the pretty text.
template <class F>
std::string write_with(F&& f) {
  JsonWriter w;
  f(w);
  EXPECT_FALSE(w.error());
  return w.text();
}

// Single values ---------------------------------------------------------------------------------

TEST(PersistSingleValues, IntegerRules) {
  // Each row gives one input and the expected outcome for each of the five integer readers, in the
  // order u8, u32, u64, i32, i64.
  struct Case {
    std::string text;
    std::string u8, u32, u64, i32, i64;
  };
  // Any number written with a fraction or exponent form is refused, even 2.0. 2147483648 (2^31)
  // fits u32 but not i32, 4294967296 (2^32) fits neither, and 9223372036854775808 (2^63) fits only
  // u64. "-0" parses as floating point -0.0, so it is refused as a float.
  const Case cases[] = {
      {"2.0", "invalid type: floating point `2.0`, expected u8",
       "invalid type: floating point `2.0`, expected u32",
       "invalid type: floating point `2.0`, expected u64",
       "invalid type: floating point `2.0`, expected i32",
       "invalid type: floating point `2.0`, expected i64"},
      {"-1", "invalid value: integer `-1`, expected u8", "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u64", "(ok)", "(ok)"},
      {"256", "invalid value: integer `256`, expected u8", "(ok)", "(ok)", "(ok)", "(ok)"},
      {"4294967296", "invalid value: integer `4294967296`, expected u8",
       "invalid value: integer `4294967296`, expected u32", "(ok)",
       "invalid value: integer `4294967296`, expected i32", "(ok)"},
      {"2147483648", "invalid value: integer `2147483648`, expected u8", "(ok)", "(ok)",
       "invalid value: integer `2147483648`, expected i32", "(ok)"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected u8",
       "invalid value: integer `-2147483649`, expected u32",
       "invalid value: integer `-2147483649`, expected u64",
       "invalid value: integer `-2147483649`, expected i32", "(ok)"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u8",
       "invalid value: integer `9223372036854775808`, expected u32", "(ok)",
       "invalid value: integer `9223372036854775808`, expected i32",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"-0", "invalid type: floating point `-0.0`, expected u8",
       "invalid type: floating point `-0.0`, expected u32",
       "invalid type: floating point `-0.0`, expected u64",
       "invalid type: floating point `-0.0`, expected i32",
       "invalid type: floating point `-0.0`, expected i64"},
      {"\"1\"", "invalid type: string \"1\", expected u8", "invalid type: string \"1\", expected u32",
       "invalid type: string \"1\", expected u64", "invalid type: string \"1\", expected i32",
       "invalid type: string \"1\", expected i64"},
      {"null", "invalid type: null, expected u8", "invalid type: null, expected u32",
       "invalid type: null, expected u64", "invalid type: null, expected i32",
       "invalid type: null, expected i64"},
  };
  for (const Case& c : cases) {
    const JsonValue v = json(c.text);
    EXPECT_EQ(error_of(read_u8(v)), c.u8) << c.text;
    EXPECT_EQ(error_of(read_u32(v)), c.u32) << c.text;
    EXPECT_EQ(error_of(read_u64(v)), c.u64) << c.text;
    EXPECT_EQ(error_of(read_i32(v)), c.i32) << c.text;
    EXPECT_EQ(error_of(read_i64(v)), c.i64) << c.text;
  }
  // The extreme ends of each range read exactly, with no loss through a double.
  EXPECT_EQ(*read_i64(json("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*read_u64(json("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*read_i32(json("-2147483648")), std::numeric_limits<std::int32_t>::min());
}

TEST(PersistSingleValues, FloatsStringsBooleans) {
  // f32 accepts integers. Values beyond the float range (1e39) become infinity rather than being
  // refused.
  EXPECT_EQ(*read_f32(json("2")), 2.0f);
  EXPECT_EQ(*read_f32(json("-3")), -3.0f);
  EXPECT_EQ(*read_f32(json("0.1")), 0.1f);
  EXPECT_EQ(*read_f32(json("1e39")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read_f32(json("-1e39")), -std::numeric_limits<float>::infinity());
  // The largest f32 and values that still round down to it.
  EXPECT_EQ(*read_f32(json("3.4028235e38")), std::numeric_limits<float>::max());
  // 3.40282356e38 is above the largest float but rounds down to it.
  EXPECT_EQ(*read_f32(json("3.40282356e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(error_of(read_f32(json("null"))), "invalid type: null, expected f32");
  EXPECT_EQ(error_of(read_f32(json("\"1\""))), "invalid type: string \"1\", expected f32");

  EXPECT_EQ(error_of(read_string(json("null"))), "invalid type: null, expected a string");
  // The path reader has its own expectation text, "path string", distinct from the plain string
  // reader's.
  EXPECT_EQ(error_of(read_path(json("5"))), "invalid type: integer `5`, expected path string");
  EXPECT_EQ(error_of(read_bool(json("null"))), "invalid type: null, expected a boolean");
  EXPECT_EQ(error_of(read_bool(json("1"))), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(*read_bool(json("true")), true);
}

TEST(PersistSingleValues, FixedArraysColoursVectors) {
  // A colour is exactly four u8 values. A short array reports its length against 4, while a long
  // one reports "fewer elements".
  EXPECT_EQ(*read_color(json("[255, 128, 0, 255]")), (Color{255, 128, 0, 255}));
  EXPECT_EQ(error_of(read_color(json("[255, 128, 0]"))),
            "invalid length 3, expected an array of length 4");
  EXPECT_EQ(error_of(read_color(json("[255, 128, 0, 255, 1]"))),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(error_of(read_color(json("[255, 128, 0, 256]"))),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(error_of(read_color(json("{}"))), "invalid type: map, expected an array of length 4");
  // Present elements are decoded before the length is judged.
  EXPECT_EQ(error_of(read_rgb(json("[1, 300]"))), "invalid value: integer `300`, expected u8");
  EXPECT_EQ(error_of(read_rgb(json("[1, 2]"))), "invalid length 2, expected an array of length 3");
  EXPECT_EQ(*read_vec2(json("[1, 2.5]")), (Vec2{1.0f, 2.5f}));
  EXPECT_EQ(error_of(read_vec2(json("[1, 2, 3]"))),
            "invalid length 3, expected fewer elements in array");

  // The pretty writer puts each array element on its own line. Floats always keep a fractional
  // part, so -1 is written as -1.0.
  EXPECT_EQ(write_with([](JsonWriter& w) { write_color(w, Color{255, 128, 0, 255}); }),
            "[\n  255,\n  128,\n  0,\n  255\n]");
  EXPECT_EQ(write_with([](JsonWriter& w) { write_vec2(w, Vec2{0.5f, -1.0f}); }),
            "[\n  0.5,\n  -1.0\n]");
}

TEST(PersistSingleValues, OptionalsAndLists) {
  // null gives a successful result holding an empty optional. Any other value goes to the inner
  // reader, whose error is returned unchanged.
  auto none = read_optional<std::string>(json("null"), read_string);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto some = read_optional<std::string>(json("\"x\""), read_string);
  EXPECT_EQ(**some, "x");
  EXPECT_EQ(error_of(read_optional<std::string>(json("1"), read_string)),
            "invalid type: integer `1`, expected a string");

  // A list reader applies the element reader in order and stops at the first failing element,
  // reporting that element's error.
  auto list = read_list<std::int64_t>(json("[1, -2, 3]"), read_i64);
  EXPECT_EQ(*list, (std::vector<std::int64_t>{1, -2, 3}));
  EXPECT_EQ(error_of(read_list<std::int64_t>(json("null"), read_i64)),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of(read_list<std::int64_t>(json("[1, 1.5]"), read_i64)),
            "invalid type: floating point `1.5`, expected i64");
}

// Records ----------------------------------------------------------------------------------------

struct Sample {
  std::uint32_t a = 0;
  std::string b;
  bool c = true;
  std::optional<std::string> d;
};

// The field index in this table is the case number in read_sample's switch. A field with no rule,
// like "b", is required. "a" also accepts the alias "alpha". The Defaulted "c" keeps its member
// initialiser, true, when absent, and the Optional "d" may be absent or null.
constexpr RecordField kSampleFields[] = {
    {"a", FieldRule::Required, "alpha"},
    {"b"},
    {"c", FieldRule::Defaulted},
    {"d", FieldRule::Optional},
};
constexpr RecordShape kSampleShape{"Sample", kSampleFields};

ReadResult<Sample> read_sample(const JsonValue& v) {
  Sample s;
  // read_record calls the callback with each present field's table index and value. The callback
  // stores the decoded value into s, and the first failing status ends the read.
  auto st = read_record(v, kSampleShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return assign(s.a, read_u32(f));
      case 1: return assign(s.b, read_string(f));
      case 2: return assign(s.c, read_bool(f));
      default: return assign(s.d, read_optional<std::string>(f, read_string));
    }
  });
  // The status error becomes the ReadResult's error. On success s holds each field that was read,
  // plus the initialisers of any that were absent.
  if (!st) return std::unexpected(st.error());
  return s;
}

TEST(PersistRecords, ObjectForm) {
  // Unknown keys, even with nested content, are skipped. Absent "c" stays true and absent "d"
  // stays empty.
  auto s = read_sample(json(R"({"b": "x", "a": 3, "unknown": [1, {"deep": null}]})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->a, 3u);
  EXPECT_EQ(s->b, "x");
  EXPECT_TRUE(s->c);
  EXPECT_FALSE(s->d);

  struct Case {
    std::string text;
    std::string error;
  };
  // "alpha" fills "a", giving both is a duplicate, and keys match case-sensitively, so "A" leaves
  // "a" missing.
  const Case cases[] = {
      {"{}", "missing field `a`"},
      {R"({"a": 1})", "missing field `b`"},
      {R"({"alpha": 1, "b": "x"})", "(ok)"},
      {R"({"a": 1, "alpha": 2, "b": "x"})", "duplicate field `a`"},
      // Keys are visited in byte order: "b" fails before "c".
      {R"({"c": 1, "b": 2, "a": 1})", "invalid type: integer `2`, expected a string"},
      // A faulty present field is reported before a missing one.
      {R"({"b": 2})", "invalid type: integer `2`, expected a string"},
      {R"({"a": 1, "b": "x", "c": null})", "invalid type: null, expected a boolean"},
      {R"({"a": 1, "b": "x", "d": null})", "(ok)"},
      {R"({"A": 1, "b": "x"})", "missing field `a`"},
      {"5", "invalid type: integer `5`, expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read_sample(json(c.text))), c.error) << c.text;
}

TEST(PersistRecords, ArrayForm) {
  auto s = read_sample(json(R"([7, "y", false, "z"])"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->a, 7u);
  EXPECT_FALSE(s->c);
  EXPECT_EQ(*s->d, "z");

  struct Case {
    std::string text;
    std::string error;
  };
  // In [1, "x"] the defaulted "c" is counted once filled, giving a length of 3. The missing "d"
  // then fails against the 4 expected.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct Sample with 4 elements"},
      {"[1]", "invalid length 1, expected struct Sample with 4 elements"},
      // The defaulted "c" is filled; the optional "d" has no default by position.
      {R"([1, "x"])", "invalid length 3, expected struct Sample with 4 elements"},
      {R"([1, "x", true, null])", "(ok)"},
      {R"([1, "x", true, null, 0])", "invalid length 5, expected fewer elements in array"},
      // Elements are decoded before an overlong array is refused.
      {R"([-1, "x", true, null, 0])", "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read_sample(json(c.text))), c.error) << c.text;

  constexpr RecordField kOne[] = {{"id"}};
  // With one field the expectation says "element", singular.
  EXPECT_EQ(record_array_expectation(RecordShape{"AnimationRef", kOne}),
            "struct AnimationRef with 1 element");
}

TEST(PersistRecords, StructVariantContentIsObjectOnly) {
  // The object-only reader refuses a sequence, and its last argument is the expectation text
  // placed in that type error.
  auto st = read_record_object(json("[1, \"x\"]"), kSampleShape,
                               [](std::size_t, const JsonValue&) -> ReadStatus { return {}; },
                               "struct variant");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "invalid type: sequence, expected struct variant");
}

// Enumerations -----------------------------------------------------------------------------------

constexpr VariantSpec kShapeLike[] = {
    {"Rectangle", VariantForm::Unit},
    {"Polygon", VariantForm::Struct},
    {"Path", VariantForm::Newtype},
};

TEST(PersistEnums, TaggedForms) {
  // A unit variant may be a bare string or a single-key map with null content. index is the
  // variant's position in kShapeLike.
  EXPECT_EQ(read_tagged(json("\"Rectangle\""), kShapeLike)->index, 0u);
  EXPECT_EQ(read_tagged(json(R"({"Rectangle": null})"), kShapeLike)->index, 0u);
  const JsonValue polygon = json(R"({"Polygon": {"sides": 6}})");
  auto poly = read_tagged(polygon, kShapeLike);  // the content points into `polygon`
  ASSERT_TRUE(poly);
  EXPECT_EQ(poly->index, 1u);
  EXPECT_TRUE(poly->content->is_object());

  struct Case {
    std::string text;
    std::string error;
  };
  // A struct or newtype variant cannot be given as a bare string. A map must have exactly one key,
  // and unit content must be null.
  const Case cases[] = {
      {"\"Polygon\"", "invalid type: unit variant, expected struct variant"},
      {"\"Path\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Circle\"", "unknown variant `Circle`, expected one of `Rectangle`, `Polygon`, `Path`"},
      {R"({"Circle": null})", "unknown variant `Circle`, expected one of `Rectangle`, `Polygon`, `Path`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Rectangle": null, "Path": 1})", "invalid value: map, expected map with a single key"},
      {R"({"Rectangle": 1})", "invalid type: integer `1`, expected unit"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"[\"Rectangle\"]", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(read_tagged(json(c.text), kShapeLike)), c.error) << c.text;
  }
}

TEST(PersistEnums, UnknownVariantLists) {
  constexpr std::string_view one[] = {"a"};
  constexpr std::string_view two[] = {"Media", "Generated"};
  // The list wording depends on the count: one word is plain, two are joined by "or", and three or
  // more take "one of" with commas.
  EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", two), "unknown variant `x`, expected `Media` or `Generated`");
  constexpr std::string_view words[] = {"linear", "mirror", "circle"};
  // The result is the word's position in the list, and matching is case-sensitive.
  EXPECT_EQ(*read_unit_enum(json("\"circle\""), words), 2u);
  EXPECT_EQ(error_of(read_unit_enum(json("\"Circle\""), words)),
            "unknown variant `Circle`, expected one of `linear`, `mirror`, `circle`");
}

// Maps -------------------------------------------------------------------------------------------

TEST(PersistMaps, SortedPairsOut) {
  // The map's keys come out in ascending order (2, 7, 10), and each entry is written as a [key,
  // value] array.
  std::map<MediaId, std::string> ids{{MediaId{10}, "x"}, {MediaId{2}, "y"}, {MediaId{7}, "z"}};
  const std::string text = write_with([&](JsonWriter& w) {
    write_sorted_pairs(
        w, ids, [](JsonWriter& w2, MediaId id) { w2.uint_value(id.value); },
        [](JsonWriter& w2, const std::string& s) { w2.string_value(s); });
  });
  auto back = parse_json(text);
  ASSERT_TRUE(back);
  const auto& pairs = back->as_array();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].as_array()[0].as_uint(), 2u);
  EXPECT_EQ(pairs[1].as_array()[0].as_uint(), 7u);
  EXPECT_EQ(pairs[2].as_array()[0].as_uint(), 10u);
  // The first 21 characters check the pretty layout of the first pair, key 2 holding "y".
  EXPECT_EQ(text.substr(0, 21), "[\n  [\n    2,\n    \"y\"\n");

  const std::map<int, int> empty;
  // An empty map writes "[]" with no line break inside.
  EXPECT_EQ(write_with([&](JsonWriter& w) {
              write_sorted_pairs(w, empty, [](JsonWriter&, int) {}, [](JsonWriter&, int) {});
            }),
            "[]");
}

TEST(PersistMaps, PairsIn) {
  std::map<std::string, std::int64_t> out;
  // Pairs are read into the captured map out.
  const auto read = [&](std::string_view text) {
    return read_pairs_into_map(json(text), out, read_string, read_i64);
  };
  // A repeated key keeps its last value, so radius ends as 5.
  ASSERT_TRUE(read(R"([["radius", 2], ["amount", 1], ["radius", 5]])"));
  EXPECT_EQ(out, (std::map<std::string, std::int64_t>{{"amount", 1}, {"radius", 5}}));

  struct Case {
    std::string text;
    std::string error;
  };
  // Each element must be a two-element array. In the last case the value 1.5 is reported before
  // the extra third element.
  const Case cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {"[5]", "invalid type: integer `5`, expected a tuple of size 2"},
      {"[[]]", "invalid length 0, expected a tuple of size 2"},
      {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
      {R"([["a", 1, 2]])", "invalid length 3, expected fewer elements in array"},
      {R"([[1, 1]])", "invalid type: integer `1`, expected a string"},
      {R"([["a", 1.5, 2]])", "invalid type: floating point `1.5`, expected i64"},
  };
  for (const Case& c : cases) {
    auto st = read(c.text);
    EXPECT_EQ(st ? std::string("(ok)") : st.error(), c.error) << c.text;
  }
}

// Animated values --------------------------------------------------------------------------------

TEST(PersistParams, WrittenForms) {
  // A constant is written as the bare value. A keyframed param is written as {"kf": [...]}, with
  // each keyframe an object of t, v and e, and e left out for linear easing.
  EXPECT_EQ(write_with([](JsonWriter& w) { write_param(w, ScalarParam::constant(0.5f)); }), "0.5");
  EXPECT_EQ(write_with([](JsonWriter& w) {
              write_param(w, ColorParam::constant(Color{255, 128, 0, 255}));
            }),
            "[\n  255,\n  128,\n  0,\n  255\n]");
  const ScalarParam fade = ScalarParam::keyframed(
      {Keyframe<float>{0, 1.0f, Easing::ease_in()}, Keyframe<float>{30, 0.0f, Easing::linear()}});
  EXPECT_EQ(write_with([&](JsonWriter& w) { write_param(w, fade); }),
            "{\n"
            "  \"kf\": [\n"
            "    {\n"
            "      \"t\": 0,\n"
            "      \"v\": 1.0,\n"
            "      \"e\": \"ease_in\"\n"
            "    },\n"
            "    {\n"
            "      \"t\": 30,\n"
            "      \"v\": 0.0\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty keyframe list is still written in the keyframed form, not as a constant.
  EXPECT_EQ(write_with([](JsonWriter& w) { write_param(w, ScalarParam::keyframed({})); }),
            "{\n  \"kf\": []\n}");
  EXPECT_EQ(write_with([](JsonWriter& w) {
              // Bezier easing is written as a map holding a "points" array of four floats.
              write_easing(w, Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f));
            }),
            "{\n  \"bezier\": {\n    \"points\": [\n      0.42,\n      0.0,\n      0.58,\n"
            "      1.0\n    ]\n  }\n}");
}

TEST(PersistParams, ReadForms) {
  // An integer reads as a float constant. An array of the element's width reads as a colour or
  // vector constant.
  EXPECT_EQ(*read_scalar_param(json("0.5")), ScalarParam::constant(0.5f));
  EXPECT_EQ(*read_scalar_param(json("2")), ScalarParam::constant(2.0f));
  EXPECT_EQ(*read_color_param(json("[255, 128, 0, 255]")),
            ColorParam::constant(Color{255, 128, 0, 255}));
  EXPECT_EQ(*read_vec2_param(json("[1, 2]")), Vec2Param::constant(Vec2{1.0f, 2.0f}));

  // A keyframe may be [t, v], [t, v, e], or an object with unknown keys ignored. An absent easing
  // reads as linear. Bezier takes either the newtype array wrapping four points or the struct form
  // with "points", with extra keys skipped.
  auto kf = read_scalar_param(json(R"({"kf": [[12, 0.5], {"t": 20, "v": 1, "e": {"linear": null}, "x": 0},
                                              [30, 2, {"bezier": [[0.42, 0.0, 0.58, 1.0]]}],
                                              {"t": 40, "v": 3, "e": {"bezier": {"points": [0, 0, 1, 1], "y": 1}}}],
                                       "other": 1})"));
  ASSERT_TRUE(kf) << kf.error();
  const auto& list = *kf->keyframes();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (Keyframe<float>{12, 0.5f, Easing::linear()}));
  EXPECT_EQ(list[1], (Keyframe<float>{20, 1.0f, Easing::linear()}));
  EXPECT_EQ(list[2], (Keyframe<float>{30, 2.0f, Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f)}));
  EXPECT_EQ(list[3], (Keyframe<float>{40, 3.0f, Easing::bezier(0.0f, 0.0f, 1.0f, 1.0f)}));

  // An empty list, an unsorted list, a repeated tick: forms only are checked.
  EXPECT_EQ(*read_scalar_param(json(R"({"kf": []})")), ScalarParam::keyframed({}));
  // Keyframes with a repeated tick and out of order are accepted, since order is not checked.
  EXPECT_TRUE(read_scalar_param(json(R"({"kf": [[5, 1], [5, 2], [1, 0]]})")));
  EXPECT_EQ(read_scalar_param(json(R"({"kf": [[0, 1, "ease_in_out"]]})"))->keyframes()->at(0).e,
            Easing::ease_in_out());
}

TEST(PersistParams, RefusedFormsShareOneText) {
  // Every refused form, whatever inner part failed, yields the same untagged-enum message. The
  // text therefore never tells which keyframe or field was wrong.
  const char* scalar_refused[] = {
      "null",
      "\"1\"",
      "[[0, 1]]",                        // the array form of the keyframed value
      R"([{"kf": []}])",
      R"({"x": 1})",                     // no "kf"
      R"({"kf": [[12]]})",               // keyframe of one element
      R"({"kf": [[1, 2, "linear", 4]]})",
      R"({"kf": [{"t": 3.0, "v": 1}]})",  // tick with a fraction
      R"({"kf": [{"v": 1}]})",
      R"({"kf": [{"t": 1}]})",
      R"({"kf": [[1, 2, "bezier"]]})",
      R"({"kf": [[1, 2, "Linear"]]})",
      R"({"kf": [[1, 2, {"ease_in": 1}]]})",
      R"({"kf": [[1, 2, {"bezier": {"points": [0, 0, 1]}}]]})",
      R"({"kf": [[1, 2, {"bezier": {}}]]})",
      R"({"kf": [[1, 2, {"bezier": []}]]})",
      R"({"kf": [[1, 2, {"bezier": [[0, 0, 1, 1], 1]}]]})",
      R"({"kf": [[1, 2, {"linear": null, "ease_in": null}]]})",
      R"({"kf": [[9223372036854775808, 2]]})",
      R"({"kf": null})",
  };
  for (const char* text : scalar_refused) {
    EXPECT_EQ(error_of(read_scalar_param(json(text))),
              "data did not match any variant of untagged enum Param")
        << text;
  }
  // A colour param needs four u8 integers. A bare scalar is refused because no scalar constant
  // form exists for colours.
  const char* colour_refused[] = {"[255, 128, 0]", "[255, 128, 0, 256]", "[255, 128, 0, -1]",
                                  "[255.0, 128, 0, 255]", "0.5"};
  for (const char* text : colour_refused) {
    EXPECT_EQ(error_of(read_color_param(json(text))),
              "data did not match any variant of untagged enum Param")
        << text;
  }
  EXPECT_FALSE(read_vec2_param(json("[1]")));
  EXPECT_FALSE(read_vec2_param(json("[1, 2, 3]")));
}

TEST(PersistParams, RoundTripKeepsEveryKeyframe) {
  // The keyframes are deliberately unsorted and use the extreme i64 ticks. The round trip must
  // keep their order and every float bit, including a tiny denormal-range value and 1e20.
  const Vec2Param position = Vec2Param::keyframed({
      Keyframe<Vec2>{-5, Vec2{0.1f, -3e-7f}, Easing::ease_out()},
      Keyframe<Vec2>{std::numeric_limits<std::int64_t>::max(), Vec2{1e20f, 0.0f},
                     Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f)},
      Keyframe<Vec2>{std::numeric_limits<std::int64_t>::min(), Vec2{-0.0f, 7.0f}, Easing::linear()},
  });
  const std::string text = write_with([&](JsonWriter& w) { write_param(w, position); });
  auto back = read_vec2_param(json(text));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, position);
  // -0.0 equals 0.0 under ==, so the sign bit is checked separately to show the writer keeps it.
  EXPECT_TRUE(std::signbit(back->keyframes()->at(2).v.x));

  const ColorParam colour = ColorParam::keyframed(
      {Keyframe<Color>{0, Color{1, 2, 3, 4}, Easing::ease_in()}, Keyframe<Color>{9, Color{}, {}}});
  auto colour_back = read_color_param(json(write_with([&](JsonWriter& w) { write_param(w, colour); })));
  ASSERT_TRUE(colour_back);
  EXPECT_EQ(*colour_back, colour);
}

// Time values ------------------------------------------------------------------------------------

TEST(PersistTime, WrittenForms) {
  EXPECT_EQ(write_with([](JsonWriter& w) { Codec<Rational>::write(w, Rational{30, 1}); }),
            "{\n  \"num\": 30,\n  \"den\": 1\n}");
  EXPECT_EQ(write_with([](JsonWriter& w) {
              // The writer does not validate time values: a negative duration and a zero
              // denominator are written as given.
              Codec<TimeRange>::write(w, TimeRange{RationalTime{0, {30, 1}}, RationalTime{-5, {25, 0}}});
            }),
            "{\n"
            "  \"start\": {\n"
            "    \"value\": 0,\n"
            "    \"rate\": {\n"
            "      \"num\": 30,\n"
            "      \"den\": 1\n"
            "    }\n"
            "  },\n"
            "  \"duration\": {\n"
            "    \"value\": -5,\n"
            "    \"rate\": {\n"
            "      \"num\": 25,\n"
            "      \"den\": 0\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(PersistTime, ReadForms) {
  EXPECT_EQ(*Codec<Rational>::read(json(R"({"num": 60, "den": 2})")), (Rational{60, 2}));
  // A zero denominator also reads without complaint.
  EXPECT_EQ(*Codec<Rational>::read(json(R"({"num": 30, "den": 0})")), (Rational{30, 0}));
  const RationalTime expected{120, {30, 1}};
  // RationalTime accepts an array or an object, and its rate may itself be in either form.
  EXPECT_EQ(*Codec<RationalTime>::read(json("[120, [30, 1]]")), expected);
  EXPECT_EQ(*Codec<RationalTime>::read(json(R"([120, {"num": 30, "den": 1}])")), expected);
  EXPECT_EQ(*Codec<RationalTime>::read(json(R"({"value": 120, "rate": [30, 1]})")), expected);
  EXPECT_EQ(Codec<RationalTime>::read(json(R"({"value": 9223372036854775807, "rate": [1, 1]})"))->value,
            std::numeric_limits<std::int64_t>::max());
  auto range = Codec<TimeRange>::read(json(R"([[0, [30, 1]], {"value": 10, "rate": [25, 1]}])"));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->duration.rate, (Rational{25, 1}));

  struct Case {
    std::string text;
    std::string error;
  };
  // The missing-field error names num before den even when the object is empty.
  const Case rational_cases[] = {
      {R"({"den": 1})", "missing field `num`"},
      {"{}", "missing field `num`"},
      {R"({"num": 1})", "missing field `den`"},
      {"[30]", "invalid length 1, expected struct Rational with 2 elements"},
      {"[30, 1, 0]", "invalid length 3, expected fewer elements in array"},
      {R"({"num": 2147483648, "den": 1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"num": 30.0, "den": 1})", "invalid type: floating point `30.0`, expected i32"},
      {"\"30/1\"", "invalid type: string \"30/1\", expected struct Rational"},
  };
  for (const Case& c : rational_cases) EXPECT_EQ(error_of(Codec<Rational>::read(json(c.text))), c.error) << c.text;

  EXPECT_EQ(error_of(Codec<RationalTime>::read(json("\"5\""))),
            "invalid type: string \"5\", expected struct RationalTime");
  EXPECT_EQ(error_of(Codec<RationalTime>::read(json("5"))),
            "invalid type: integer `5`, expected struct RationalTime");
  EXPECT_EQ(error_of(Codec<RationalTime>::read(json(R"({"value": 1})"))), "missing field `rate`");
  EXPECT_EQ(error_of(Codec<TimeRange>::read(json(R"({"duration": [1, [1, 1]]})"))), "missing field `start`");
  EXPECT_EQ(error_of(Codec<TimeRange>::read(json("[[1, [1, 1]]]"))),
            "invalid length 1, expected struct TimeRange with 2 elements");
  // Deep inner failures surface alone.
  EXPECT_EQ(error_of(Codec<TimeRange>::read(json(R"([[1, [1, 1]], {"value": 1}])"))), "missing field `rate`");
}

TEST(PersistTime, Ids) {
  // Ids read as u64 across the whole range, and negative or fractional numbers are refused with
  // the u64 messages.
  EXPECT_EQ(*read_clip_id(json("0")), ClipId{0});
  EXPECT_EQ(*read_track_id(json("18446744073709551615")), TrackId{18446744073709551615ull});
  EXPECT_EQ(error_of(read_media_id(json("-1"))), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of(read_marker_id(json("1.0"))), "invalid type: floating point `1.0`, expected u64");
}

}  // namespace
}  // namespace pelorin::models
