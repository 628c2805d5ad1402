/*
 * Tests the JSON layer that project files rest on: the parser, the value tree, number formatting
 * and the writer. Parser cases pin each error text with its line and column, the depth and
 * value-count limits, how numbers are sorted into unsigned, negative and floating kinds, escapes,
 * key order and which characters count as whitespace. Writer cases pin the indented layout, string
 * escapes, integer limits, and failures that are recorded as an error in the writer instead of
 * being written. Two round-trip tests check that any tree parsed from text is written and parsed
 * back as the same tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "persist/json.hpp"

namespace pelorin::models {
namespace {

// Gives "(parsed)" or the error's full text with its position, so each case is one comparison.
std::string parse_error(std::string_view text) {
  auto r = parse_json(text);
  if (r) return "(parsed)";
  return r.error().to_string();
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonParse, ErrorTexts) {
  // Columns count from 1 and point at the last character read; an empty text reports column 0, and
  // whitespace before the end moves the column forward.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{a:1}", "expected `\"` at line 1 column 2"},
      {"{\"a\":1,b:2}", "expected `\"` at line 1 column 8"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e400]", "number out of range at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD8", "EOF while parsing a string at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"NaN", "expected value at line 1 column 1"},
      {"[Infinity]", "expected value at line 1 column 2"},
      {"// c\n1", "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << "text: " << c.text;
  }
}

TEST(JsonParse, DepthLimitIsOneHundredTwentySevenLevels) {
  // 127 nested arrays parse; the 128th bracket, at column 128, is refused.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  // Objects count as levels too, and the limit holds without a closing text.
  std::string mixed;
  // Each piece is six characters and two levels. After 63 pieces (378 characters, 126 levels), the
  // brace at column 379 is level 127 and the bracket at column 384 is level 128.
  for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(parse_error(mixed), "recursion limit exceeded at line 1 column 384");
  // Far deeper than any stack could take by recursion.
  EXPECT_EQ(parse_error(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, ValueCountIsBounded) {
  // The array itself counts as one value.
  std::string text = "[0";
  text.reserve(2 * kJsonMaxValues + 8);
  for (std::size_t i = 2; i < kJsonMaxValues; ++i) text += ",0";
  EXPECT_TRUE(parse_json(text + "]").has_value());
  auto r = parse_json(text + ",0]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "too many values in one document");
  EXPECT_EQ(r.error().column, 2 * kJsonMaxValues);
}

TEST(JsonParse, NumberClasses) {
  struct Case {
    std::string text;
    JsonValue::Kind kind;
  };
  // Integers beyond the unsigned or signed 64-bit range fall back to Double, as does any fraction
  // or exponent; -0 is a Double so its sign is kept.
  const Case cases[] = {
      {"0", JsonValue::Kind::UInt},
      {"18446744073709551615", JsonValue::Kind::UInt},
      {"18446744073709551616", JsonValue::Kind::Double},
      {"-1", JsonValue::Kind::NegInt},
      {"-9223372036854775808", JsonValue::Kind::NegInt},
      {"-9223372036854775809", JsonValue::Kind::Double},
      {"-0", JsonValue::Kind::Double},
      {"2.0", JsonValue::Kind::Double},
      {"2e0", JsonValue::Kind::Double},
      {"1E2", JsonValue::Kind::Double},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_json("18446744073709551615")->as_uint(), 18446744073709551615ull);
  EXPECT_EQ(parse_json("-9223372036854775808")->as_neg_int(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::signbit(parse_json("-0")->as_double()));
  // Underflow gives zero and keeps the sign; a zero mantissa with a huge exponent is zero, while a
  // nonzero one is out of range.
  EXPECT_EQ(parse_json("1e-400")->as_double(), 0.0);
  EXPECT_TRUE(std::signbit(parse_json("-1e-400")->as_double()));
  EXPECT_EQ(parse_json("0.1")->as_double(), 0.1);
  EXPECT_EQ(parse_json("1.7976931348623157e308")->as_double(),
            std::numeric_limits<double>::max());
  EXPECT_EQ(parse_error("1e99999999999999999999"), "number out of range at line 1 column 1");
  EXPECT_EQ(parse_json("0e99999999999999999999")->as_double(), 0.0);
  EXPECT_EQ(parse_json("0.000000000000000000000000000001e-99999999999")->as_double(), 0.0);
}

TEST(JsonParse, StringsAndEscapes) {
  // The escaped surrogate pair becomes one four-byte UTF-8 sequence in the result.
  auto v = parse_json(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(parse_json("\"\\u0000\"")->as_string(), std::string(1, '\0'));
  EXPECT_EQ(parse_json("\"\xE2\x82\xAC\"")->as_string(), "\xE2\x82\xAC");
}

TEST(JsonParse, ObjectsSortKeysAndTheLaterDuplicateWins) {
  // Keys are sorted bytewise, so "A" comes before "a", and for the repeated "b" the later value 3
  // is kept.
  auto v = parse_json(R"({"b": 1, "a": 2, "b": 3, "A": 4, "\u00e9": 5})");
  ASSERT_TRUE(v);
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].key, "A");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(members[2].value.as_uint(), 3u);
  EXPECT_EQ(members[3].key, "\xC3\xA9");  // non-ASCII bytes sort after ASCII
}

TEST(JsonParse, WhitespaceIsOnlySpaceTabNewlineReturn) {
  EXPECT_TRUE(parse_json(" \t\r\n[ 1 ,\t2 ]\r\n"));
  // Form feed and a two-byte non-ASCII sequence are not whitespace, so each fails at column 1.
  EXPECT_EQ(parse_error("\f1"), "expected value at line 1 column 1");
  EXPECT_EQ(parse_error("\xC2\xA0" "1"), "expected value at line 1 column 1");
}

TEST(JsonValueTree, EditsKeepKeyOrder) {
  // set keeps keys sorted and replaces an existing key in place; remove returns the removed value,
  // or nothing for an absent key.
  JsonValue o = JsonValue::object();
  o.set("b", JsonValue::uint(1));
  o.set("a", JsonValue::uint(2));
  o.set("b", JsonValue::uint(3));
  ASSERT_EQ(o.as_object().size(), 2u);
  EXPECT_EQ(o.as_object()[0].key, "a");
  EXPECT_EQ(o.find("b")->as_uint(), 3u);
  auto removed = o.remove("a");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->as_uint(), 2u);
  EXPECT_EQ(o.find("a"), nullptr);
  EXPECT_FALSE(o.remove("zz"));
}

TEST(JsonNumberText, F32Forms) {
  struct Case {
    float value;
    std::string text;
  };
  // Each value is written with the fewest digits that read back as the same f32. Plain form always
  // shows a decimal point; in these cases it runs from 0.000001 to 1e12, and values outside that
  // use an exponent with its sign.
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {1e13f, "1e+13"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {2.5e20f, "2.5e+20"},
      {0.05f, "0.05"},
      {12.5f, "12.5"},
      {100.0f, "100.0"},
      {1234567.0f, "1234567.0"},
      {1e12f, "1000000000000.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.0f, "-2.0"},
      {0.35f, "0.35"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {1.0f / 3.0f, "0.33333334"},
      {0.8f, "0.8"},
      {90.0f, "90.0"},
      {1.2f, "1.2"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_f32_text(c.value), c.text) << c.value;
}

TEST(JsonNumberText, F32TextsReadBackExactly) {
  // A sweep over bit patterns: every finite f32 written reads back to the same bits.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x00012345u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const std::string text = json_f32_text(f);
    auto v = parse_json(text);
    ASSERT_TRUE(v) << text;
    // The parsed number is narrowed back to float before the bits are compared.
    const float back = static_cast<float>(v->number_value());
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
  }
}

TEST(JsonNumberText, F64Forms) {
  EXPECT_EQ(json_f64_text(2.0), "2.0");
  EXPECT_EQ(json_f64_text(0.1), "0.1");
  EXPECT_EQ(json_f64_text(1e300), "1e+300");
  EXPECT_EQ(json_f64_text(-0.0), "-0.0");
}

TEST(JsonDescribe, ValueDescriptions) {
  // Signed and unsigned integers both read as "integer"; a string is shown quoted with its
  // escapes.
  EXPECT_EQ(describe_json_value(JsonValue()), "null");
  EXPECT_EQ(describe_json_value(JsonValue::boolean(true)), "boolean `true`");
  EXPECT_EQ(describe_json_value(JsonValue::integer(-1)), "integer `-1`");
  EXPECT_EQ(describe_json_value(JsonValue::uint(7)), "integer `7`");
  EXPECT_EQ(describe_json_value(JsonValue::number(2.0)), "floating point `2.0`");
  EXPECT_EQ(describe_json_value(JsonValue::string("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(describe_json_value(JsonValue::array()), "sequence");
  EXPECT_EQ(describe_json_value(JsonValue::object()), "map");
}

TEST(JsonWriterLayout, PrettyForm) {
  JsonWriter w;
  w.begin_object();
  w.key("a");
  w.uint_value(1);
  w.key("list");
  w.begin_array();
  w.f32_value(0.5f);
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.end_object();
  w.bool_value(false);
  w.null_value();
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.key("s");
  w.string_value("x");
  w.end_object();
  EXPECT_FALSE(w.error());
  // Each member or element goes on its own line at two spaces per level, and an empty array or
  // object stays on one line as [] or {}.
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"list\": [\n"
            "    0.5,\n"
            "    [],\n"
            "    {},\n"
            "    false,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"s\": \"x\"\n"
            "}");
}

TEST(JsonWriterLayout, StringEscapes) {
  JsonWriter w;
  // The explicit length of 15 keeps every byte of the test string in the value.
  w.string_value(std::string("q\"b\\\b\t\n\f\r\x01\x1F\x7F\xC3\xA9/", 15));
  EXPECT_EQ(w.text(), "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7F\xC3\xA9/\"");
  auto back = parse_json(w.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_string(), std::string("q\"b\\\b\t\n\f\r\x01\x1F\x7F\xC3\xA9/", 15));
}

TEST(JsonWriterLayout, IntegersAtTheirLimits) {
  JsonWriter w;
  w.begin_array();
  w.int_value(std::numeric_limits<std::int64_t>::min());
  w.uint_value(std::numeric_limits<std::uint64_t>::max());
  w.int_value(0);
  w.end_array();
  // Both 64-bit extremes are written in full, with no floating form.
  EXPECT_EQ(w.text(), "[\n  -9223372036854775808,\n  18446744073709551615,\n  0\n]");
}

TEST(JsonWriterFailures, NonFiniteAndInvalidTextFailTheWriter) {
  {
    JsonWriter w;
    w.f32_value(std::numeric_limits<float>::infinity());
    ASSERT_TRUE(w.error());
    // A value that is not finite is not written; the writer records an error that callers read
    // after writing.
    EXPECT_EQ(*w.error(), "cannot write a number that is not finite");
  }
  {
    JsonWriter w;
    w.f32_value(std::nanf(""));
    EXPECT_TRUE(w.error());
  }
  {
    JsonWriter w;
    w.path_value("/tmp/\xFF.mp4");
    ASSERT_TRUE(w.error());
    EXPECT_EQ(*w.error(), "path contains invalid UTF-8 characters");
  }
  {
    JsonWriter w;
    // The bytes are the UTF-8 form of a surrogate, which the writer refuses as invalid.
    w.string_value("\xED\xA0\x80");  // an encoded surrogate
    ASSERT_TRUE(w.error());
    EXPECT_EQ(*w.error(), "string contains invalid UTF-8 characters");
  }
  {
    // The first failure is kept.
    JsonWriter w;
    w.begin_array();
    w.path_value("\xFF");
    w.f32_value(std::numeric_limits<float>::infinity());
    w.end_array();
    // Later failures do not replace the first recorded error.
    EXPECT_EQ(*w.error(), "path contains invalid UTF-8 characters");
  }
}

TEST(JsonRoundTrip, TreeWrittenAndParsedBack) {
  const std::string text = R"({"z": [1, -2, 0.25, true, null, "s"], "a": {"k": []}, "m": {}})";
  auto v = parse_json(text);
  ASSERT_TRUE(v);
  JsonWriter w;
  write_json_value(w, *v);
  ASSERT_FALSE(w.error());
  auto back = parse_json(w.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *v);
  // The written tree lists its keys sorted, so "a" comes first even though the input began with
  // "z".
  EXPECT_EQ(w.text().substr(0, 8), "{\n  \"a\":");
}

// Random texts made of JSON's own characters: the parser never crashes, and every tree it
// gives is written and parsed back unchanged.
TEST(JsonRoundTrip, RandomTexts) {
  // Each text is up to 23 pieces drawn with a fixed seed; a failure must still report a line of at
  // least 1.
  std::mt19937 rng(777);
  const std::string alphabet[] = {"[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "d83d", "de00",
                                  "0", "-", "1", "9", ".", "e", "E", "+", "n", "null", "true",
                                  "false", " ", "\n", "\t", "a", "\xC3\xA9", "\xFF", "\x01", "\"k\":"};
  int parsed = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) text += alphabet[rng() % std::size(alphabet)];
    auto v = parse_json(text);
    if (!v) {
      EXPECT_GE(v.error().line, 1u);
      continue;
    }
    ++parsed;
    JsonWriter w;
    write_json_value(w, *v);
    ASSERT_FALSE(w.error()) << text;
    auto back = parse_json(w.text());
    ASSERT_TRUE(back) << w.text();
    EXPECT_EQ(*back, *v) << text;
  }
  // More than a hundred random texts must parse, so the round trip is really exercised.
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace pelorin::models
