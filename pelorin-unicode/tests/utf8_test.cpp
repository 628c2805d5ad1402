// One table of well-formed and ill-formed UTF-8, read character by character and judged as a
// whole; and the code points written back as UTF-8 and UTF-16.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pelorin/unicode/utf8.hpp"

namespace {

using pelorin::unicode::Utf8Char;
namespace unicode = pelorin::unicode;

constexpr char32_t kBad = unicode::kReplacementCharacter;

// Expected readings: ok is a well-formed character of `length` bytes, and bad is an ill-formed run
// of `length` bytes that reads as U+FFFD.
Utf8Char ok(char32_t c, std::size_t length) { return {c, length, true}; }
Utf8Char bad(std::size_t length) { return {kBad, length, false}; }

// Reads the whole text as next_utf8 sees it, stepping by each result's length. The loop ends
// because every length is at least one.
std::vector<Utf8Char> read_all(std::string_view text) {
  std::vector<Utf8Char> out;
  for (std::size_t pos = 0; pos < text.size();) {
    out.push_back(unicode::next_utf8(text, pos));
    pos += out.back().length;
  }
  return out;
}

// One input and the characters expected from it, in order. `what` names the case in failure
// messages.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Utf8Char> chars;
};

TEST(Utf8, ReadsEachSequenceByUnicodesRule) {
  // Overlong forms, surrogates and values past U+10FFFF each read as one bad byte at a time,
  // because their lead can't be followed by that second byte, so the maximal subpart is the lead
  // alone. A lead whose valid trails stop early, as in F1 80 80 or E2 82, reads as one bad run
  // covering all of them.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"ASCII and NUL", std::string("a\0", 2), {ok(U'a', 1), ok(0, 1)}},
      {"two bytes", "\xC3\xA9", {ok(0xE9, 2)}},
      {"lowest two-byte", "\xC2\x80", {ok(0x80, 2)}},
      {"three bytes", "\xE2\x82\xAC", {ok(0x20AC, 3)}},
      {"lowest three-byte", "\xE0\xA0\x80", {ok(0x800, 3)}},
      {"just below the surrogates", "\xED\x9F\xBF", {ok(0xD7FF, 3)}},
      {"just above the surrogates", "\xEE\x80\x80", {ok(0xE000, 3)}},
      {"a real U+FFFD", "\xEF\xBF\xBD", {ok(0xFFFD, 3)}},
      {"four bytes", "\xF0\x9F\x98\x80", {ok(0x1F600, 4)}},
      {"lowest four-byte", "\xF0\x90\x80\x80", {ok(0x10000, 4)}},
      {"highest scalar", "\xF4\x8F\xBF\xBF", {ok(0x10FFFF, 4)}},
      {"stray trail bytes", "\x80\xBF", {bad(1), bad(1)}},
      {"lead bytes never used", "\xC0\xC1\xF5\xFE\xFF", {bad(1), bad(1), bad(1), bad(1), bad(1)}},
      {"overlong two-byte", "\xC0\xAF", {bad(1), bad(1)}},
      {"overlong three-byte", "\xE0\x80\xAF", {bad(1), bad(1), bad(1)}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", {bad(1), bad(1), bad(1), bad(1)}},
      {"leading surrogate", "\xED\xA0\x80", {bad(1), bad(1), bad(1)}},
      {"trailing surrogate", "\xED\xBF\xBF", {bad(1), bad(1), bad(1)}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad(1), bad(1), bad(1), bad(1)}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", {bad(1), bad(1), bad(1), bad(1), bad(1)}},
      {"cut short at the end", "\xF0\x9F\x98", {bad(3)}},
      {"lone lead at the end", "\xC3", {bad(1)}},
      {"cut short before ASCII", "\xE2\x82" "a", {bad(2), ok(U'a', 1)}},
      {"cut short before a lead", "\xE2\xC3\xA9", {bad(1), ok(0xE9, 2)}},
      // The example of maximal subparts that Unicode gives for U+FFFD substitution.
      {"maximal subparts",
       "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {ok(U'a', 1), bad(3), bad(2), bad(1), ok(U'b', 1), bad(1), ok(U'c', 1), bad(1), bad(1), ok(U'd', 1)}},
  };
  for (const auto& c : cases) {
    const auto chars = read_all(c.bytes);
    // ASSERT ends the test on a count mismatch, so the loop below never indexes past either
    // vector.
    ASSERT_EQ(chars.size(), c.chars.size()) << c.what;
    bool all_well_formed = true;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      EXPECT_EQ(chars[i].code_point, c.chars[i].code_point) << c.what << " #" << i;
      EXPECT_EQ(chars[i].length, c.chars[i].length) << c.what << " #" << i;
      EXPECT_EQ(chars[i].well_formed, c.chars[i].well_formed) << c.what << " #" << i;
      // The text counts as well formed only if every expected character is, and the empty case
      // stays true.
      all_well_formed = all_well_formed && c.chars[i].well_formed;
    }
    EXPECT_EQ(unicode::is_well_formed_utf8(c.bytes), all_well_formed) << c.what;
    // Behind well-formed text the judgement is the same.
    EXPECT_EQ(unicode::is_well_formed_utf8("ok \xC3\xA9 " + c.bytes), all_well_formed) << c.what;
  }
}

// Each code point sits at a length boundary. It is appended after an "x" and read back from
// position 1, so the test also covers reading at a nonzero offset.
TEST(Utf8, WritesEveryLengthAndReadsItBack) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0, std::string("\0", 1)},       {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},             {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},   {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, bytes] : cases) {
    std::string out = "x";
    unicode::append_utf8(out, c);
    EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned>(c);
    // Utf8Char's defaulted == compares the code point, the length and the flag together.
    EXPECT_EQ(unicode::next_utf8(out, 1), ok(c, bytes.size())) << static_cast<unsigned>(c);
  }
}

// Code points up to U+FFFF take one unit, and those above take a lead and a trail, e.g. U+1F600 as
// D83D DE00.
TEST(Utf16, WritesSurrogatePairsAboveTheBasicPlane) {
  const std::vector<std::pair<char32_t, std::vector<char16_t>>> cases = {
      {U'A', {u'A'}},
      {0xFFFF, {0xFFFF}},
      {0x10000, {0xD800, 0xDC00}},
      {0x1F600, {0xD83D, 0xDE00}},
      {0x10FFFF, {0xDBFF, 0xDFFF}},
  };
  for (const auto& [c, units] : cases) {
    // The leading 'x' shows that the units are added after existing content, not written over it.
    std::vector<char16_t> out = {u'x'};
    EXPECT_EQ(unicode::append_utf16(out, c), units.size()) << static_cast<unsigned>(c);
    std::vector<char16_t> expected = {u'x'};
    expected.insert(expected.end(), units.begin(), units.end());
    EXPECT_EQ(out, expected) << static_cast<unsigned>(c);
  }
}

TEST(Utf16, SurrogatePairsStandForCodePointsAboveTheBasicPlane) {
  struct Case {
    char32_t unit;
    bool lead;
    bool trail;
  };
  // 0x1D800 has 0xD800 as its low 16 bits, so it checks that the whole 32-bit value is tested.
  const Case units[] = {
      {0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false}, {0xDC00, false, true},
      {0xDFFF, false, true},  {0xE000, false, false}, {U'A', false, false}, {0x1D800, false, false},
  };
  for (const auto& c : units) {
    EXPECT_EQ(unicode::is_lead_surrogate(c.unit), c.lead) << static_cast<unsigned>(c.unit);
    EXPECT_EQ(unicode::is_trail_surrogate(c.unit), c.trail) << static_cast<unsigned>(c.unit);
  }
  const std::vector<std::pair<char32_t, std::vector<char16_t>>> pairs = {
      {0x10000, {0xD800, 0xDC00}},
      {0x1F600, {0xD83D, 0xDE00}},
      {0x10FFFF, {0xDBFF, 0xDFFF}},
  };
  for (const auto& [c, units16] : pairs) {
    // These are the same pairs as in the writing test, read back the other way.
    EXPECT_EQ(unicode::surrogate_pair_code_point(units16[0], units16[1]), c) << static_cast<unsigned>(c);
  }
}

}  // namespace
