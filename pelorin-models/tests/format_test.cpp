/*
 * Checks two text formatters against tables of inputs and exact outputs. quoted_form wraps a
 * string in double quotes and escapes what would not show plainly, and format_f32 writes a float
 * in the fewest digits that read back, never with an exponent.
 */
#include "pelorin/models/format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pelorin::models {
namespace {

TEST(Quoted, Table) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"Main", "\"Main\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"it's", "\"it's\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"a\0b"s, "\"a\\0b\""},
      {"\x01", "\"\\u{1}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},            // NEL, a control
      {"\xc2\xa0", "\"\\u{a0}\""},            // no-break space
      {"\xe2\x80\x8b", "\"\\u{200b}\""},      // zero-width space, a format character
      {"\xe2\x80\xa8", "\"\\u{2028}\""},      // line separator
      {"\xee\x80\x80", "\"\\u{e000}\""},      // private use
      {"\xef\xbf\xbf", "\"\\u{ffff}\""},      // noncharacter, unassigned
      {"a b", "\"a b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},     // printable non-ASCII stands
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},         // combining mark stands
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xff", "\"\xef\xbf\xbd\""},           // not UTF-8
      {"a\xe2\x82", "\"a\xef\xbf\xbd\""},     // truncated sequence
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // encoded surrogate
  };
  // A byte that starts no valid sequence, or a cut-off sequence as a whole, becomes one three-byte
  // sequence. So the truncated case yields one of these, and the three bytes of the encoded
  // surrogate yield three.
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted_form(in), out) << in;
}

// 123456789 is not a float: the nearest is 123456792, since floats there are 8 apart. The fewest
// digits that still read back to it are 12345679, padded with a zero to 123456790. Likewise max is
// 8 significant digits followed by 31 zeros.
TEST(FormatF32, ShortestWithoutExponentOrTrailingZero) {
  const std::pair<float, const char*> cases[] = {
      {8192.0f, "8192"},
      {512.0f, "512"},
      {0.35f, "0.35"},
      {0.01f, "0.01"},
      {0.6f, "0.6"},
      {100.0f, "100"},
      {64.0f, "64"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {-1.5f, "-1.5"},
      {90.0f, "90"},
      {1.2f, "1.2"},
      {1e10f, "10000000000"},
      {1e-7f, "0.0000001"},
      {1e20f, "100000000000000000000"},
      {123456789.0f, "123456790"},
      {-2.5e-3f, "-0.0025"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(),
       "0.000000000000000000000000000000000000000000001"},
      {16777216.0f, "16777216"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_f32(v), text);
  // Extremes fit and read back.
  for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                  -std::numeric_limits<float>::max()}) {
    // The longest outputs must still parse to the same float. The from_chars result is ignored: on
    // a failed parse, back stays 0 and the equality check fails.
    const std::string s = format_f32(v);
    EXPECT_EQ(s.find('e'), std::string::npos);
    float back = 0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    EXPECT_EQ(back, v) << s;
  }
}

}  // namespace
}  // namespace pelorin::models
