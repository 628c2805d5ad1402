// Runs of combining marks are cut into pieces of at most 30 non-starters with U+034F before
// text is shaped; text with shorter runs is left exactly as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "layout.hpp"
#include "pelorin/text/text_renderer.hpp"
#include "text_layout.hpp"

namespace pelorin::text {
namespace {

using detail::decode_utf8;
using detail::DecodedText;
using detail::make_stream_safe;

constexpr char32_t kJoiner = 0x034F;

// Encodes each code point by its range into one to four UTF-8 bytes, so tests can build inputs
// from code points. For example, U+0301 gives 0xC0|(0x301>>6)=0xCC, then 0x80|(0x301&0x3F)=0x81.
std::string utf8(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string repeat(char32_t c, std::size_t n) { return std::u32string(n, c); }

// Decodes, then cuts runs in place. Tests compare its result with decode_utf8 alone to see exactly
// what make_stream_safe changed.
DecodedText stream_safe(const std::string& text) {
  DecodedText d = decode_utf8(text);
  make_stream_safe(d);
  return d;
}

TEST(StreamSafeText, OrdinaryTextIsUnchanged) {
  const std::u32string nfd_vietnamese = U"Vie\u0323\u0302t Nam: Nguye\u0302\u0303n";
  // The last three entries sit at the edge. Two runs of exactly 30 marks, split by a starter.
  // U+1E09 brings two non-starters from its decomposition, and 2 + 28 = 30. Malformed bytes decode
  // to something that must also pass through untouched.
  const std::vector<std::string> texts = {
      "",
      "Plain ASCII, with punctuation!",
      "Tiếng Việt có dấu: Nguyễn Thị Ngọc Ánh, phở bò, Hồ Chí Minh",
      utf8(nfd_vietnamese),
      "नमस्ते दुनिया — क्षत्रिय, श्रीमान्, द्वार्‍",
      "بِسْمِ ٱللَّٰهِ ٱلرَّحْمَٰنِ ٱلرَّحِيمِ",
      "בְּרֵאשִׁית בָּרָא אֱלֹהִים",
      "ที่นี่มีน้ำ",
      "한국어 조선말 ᄒᆞᆫ",
      "ཨོཾ་མ་ཎི་པདྨེ་ཧཱུྃ",
      "Emoji 👩‍👩‍👧 👍🏽 🇫🇷",
      utf8(U"a" + repeat(0x0301, 30) + U"b" + repeat(0x0323, 30)),  // exactly at the bound
      utf8(U"\u1E09" + repeat(0x0301, 28)),                          // two in the decomposition
      "\xff\xfe broken UTF-8 \xe2\x82",
  };
  // Unchanged means both the code points and the byte offsets match the plain decode.
  for (const auto& text : texts) {
    const DecodedText plain = decode_utf8(text);
    const DecodedText safe = stream_safe(text);
    EXPECT_EQ(safe.cps, plain.cps) << text;
    EXPECT_EQ(safe.offsets, plain.offsets) << text;
  }
}

TEST(StreamSafeText, LongRunsOfNonStartersAreCut) {
  const std::u32string j(1, kJoiner);
  struct Case {
    const char* name;
    std::u32string in;
    std::u32string out;
  };
  // The count spans mark classes and decompositions. With 20 + 11 marks the cut falls after the
  // 30th mark whatever its class. U+0344 counts as two non-starters, so 15 of them reach 30 and
  // the 16th is cut off. 61 marks give 30, a joiner, 30, a joiner, then 1.
  const Case cases[] = {
      {"31 marks", U"a" + repeat(0x0301, 31), U"a" + repeat(0x0301, 30) + j + U"\u0301"},
      {"61 marks", U"a" + repeat(0x0301, 61),
       U"a" + repeat(0x0301, 30) + j + repeat(0x0301, 30) + j + U"\u0301"},
      {"marks without a base", repeat(0x0301, 31) + U"x", repeat(0x0301, 30) + j + U"\u0301x"},
      {"mixed classes count together", U"a" + repeat(0x0323, 20) + repeat(0x0301, 11),
       U"a" + repeat(0x0323, 20) + repeat(0x0301, 10) + j + U"\u0301"},
      // U+1E09 decomposes to c, U+0327, U+0301: two non-starters trail it.
      {"non-starters trailing a decomposition", U"\u1E09" + repeat(0x0301, 29),
       U"\u1E09" + repeat(0x0301, 28) + j + U"\u0301"},
      // U+0344 decomposes to two non-starters; U+0F73 has class 0 but decomposes to two.
      {"decompositions of two non-starters", U"a" + repeat(0x0344, 16), U"a" + repeat(0x0344, 15) + j + U"\u0344"},
      {"class 0 character of non-starters", U"\u0F40" + repeat(0x0F73, 16),
       U"\u0F40" + repeat(0x0F73, 15) + j + U"\u0F73"},
      {"a starter ends the run", U"a" + repeat(0x0301, 20) + U"b" + repeat(0x0301, 20),
       U"a" + repeat(0x0301, 20) + U"b" + repeat(0x0301, 20)},
      {"a joiner already there ends the run", U"a" + repeat(0x0301, 30) + j + repeat(0x0301, 30),
       U"a" + repeat(0x0301, 30) + j + repeat(0x0301, 30)},
  };
  for (const auto& c : cases) {
    const std::string text = utf8(c.in);
    const DecodedText safe = stream_safe(text);
    EXPECT_EQ(std::u32string(safe.cps.begin(), safe.cps.end()), c.out) << c.name;
    // Offsets hold the start byte of each code point plus one closing entry. After inserting
    // joiners the closing entry must still equal the input's byte length.
    ASSERT_EQ(safe.offsets.size(), safe.cps.size() + 1) << c.name;
    EXPECT_EQ(safe.offsets.back(), text.size()) << c.name;
  }
}

TEST(StreamSafeText, HugeRunIsBoundedAndKeepsTheOriginalOffsets) {
  constexpr std::size_t kMarks = 25000;
  const std::string text = utf8(U"a" + repeat(0x0301, kMarks) + U"z");
  const DecodedText plain = decode_utf8(text);
  const DecodedText safe = stream_safe(text);
  ASSERT_EQ(safe.offsets.size(), safe.cps.size() + 1);
  // run counts consecutive U+0301 in the output. A joiner or any other character resets it, so
  // longest is the largest piece between joiners.
  std::size_t run = 0, longest = 0, joiners = 0;
  DecodedText without;  // the result with its joiners taken out
  for (std::size_t i = 0; i < safe.cps.size(); ++i) {
    if (safe.cps[i] == kJoiner) {
      ++joiners;
      run = 0;
      // A joiner sits at the offset of the character after it and covers no bytes.
      EXPECT_EQ(safe.offsets[i], safe.offsets[i + 1]);
      continue;
    }
    run = safe.cps[i] == 0x0301 ? run + 1 : 0;
    longest = std::max(longest, run);
    without.cps.push_back(safe.cps[i]);
    without.offsets.push_back(safe.offsets[i]);
  }
  // Adds the closing offset so that without matches the offsets-plus-one layout of plain.
  without.offsets.push_back(safe.offsets.back());
  EXPECT_EQ(longest, detail::kMaxNonStarters);
  // Pieces are full 30s with the remainder last. 25000 marks make 833 full pieces and one of 10,
  // so 833 joiners, and (25000 - 1) / 30 = 833. Exactly 30 marks give (30 - 1) / 30 = 0 joiners.
  EXPECT_EQ(joiners, (kMarks - 1) / detail::kMaxNonStarters);
  EXPECT_EQ(without.cps, plain.cps);
  EXPECT_EQ(without.offsets, plain.offsets);
}

TEST(StreamSafeText, LongRunStillDrawsItsBaseLetter) {
  auto renderer = new_text_renderer();
  TextLayerStyle s;
  s.family = "DejaVu Sans";
  s.font_size = 48.0f;
  s.line_height = 57.6f;
  s.color = {255, 255, 255, 255};
  // 200 marks exceed the bound several times, so shaping sees inserted joiners. The layout must
  // still draw the base letter and report clusters in the original byte offsets.
  const std::string text = utf8(U"a" + repeat(0x0301, 200) + U"b");
  const TextLayout layout = rasterize_text(renderer, text, s);
  ASSERT_FALSE(layout.clusters.empty());
  EXPECT_GT(layout.ink_width, 0u);
  // Clusters keep their offsets in the text as given.
  EXPECT_EQ(layout.clusters.front().start, 0u);
  EXPECT_EQ(layout.clusters.back().end, text.size());
}

}  // namespace
}  // namespace pelorin::text
