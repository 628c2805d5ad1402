// Text to lay out is read as UTF-8 with each ill-formed sequence drawn as one U+FFFD, the
// offsets keeping every byte of the text.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "layout.hpp"

namespace pelorin::text {
namespace {

TEST(DecodeText, OneReplacementForEachIllFormedSequence) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;
  };
  const std::vector<Case> cases = {
      {"well formed", "a\xC3\xA9\xF0\x9F\x98\x80", {U'a', 0xE9, 0x1F600}, {0, 1, 3, 7}},
      {"cut short", "\xE2\x82" "b", {0xFFFD, U'b'}, {0, 2, 3}},
      {"cut short at the end", "a\xF0\x9F\x98", {U'a', 0xFFFD}, {0, 1, 4}},
      {"stray trail bytes", "\x80\xBF", {0xFFFD, 0xFFFD}, {0, 1, 2}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    const detail::DecodedText d = detail::decode_utf8(c.text);
    EXPECT_EQ(d.cps, c.cps) << c.what;
    EXPECT_EQ(d.offsets, c.offsets) << c.what;
  }
}

}  // namespace
}  // namespace pelorin::text
