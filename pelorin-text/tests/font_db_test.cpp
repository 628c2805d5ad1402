// Family matching and fallback over the system fonts (DejaVu is always installed) and
// fonts added from memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "font_db.hpp"

namespace pelorin::text::detail {
namespace {

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string family_and_style(FontDb& db, FaceId id) {
  OpenFace* face = db.face(id);
  if (!face) return "<not opened>";
  return std::string(face->ft->family_name) + " " + face->ft->style_name;
}

class FontDbTest : public ::testing::Test {
 protected:
  FreeTypeLibrary library;
  FontDb db{library.get()};
};

TEST_F(FontDbTest, FamiliesMatchTheirRegularFaceWithoutRegardToCaseOrSpaces) {
  ASSERT_GT(db.face_count(), 0u);
  for (const char* name : {"DejaVu Sans", "dejavu sans", "DEJAVU SANS", "DejaVuSans", " dejavu  sans "}) {
    auto id = db.match_family(name);
    ASSERT_TRUE(id.has_value()) << name;
    // Not Bold, Oblique, ExtraLight or Condensed.
    EXPECT_EQ(family_and_style(db, *id), "DejaVu Sans Book") << name;
  }
  EXPECT_FALSE(db.match_family("No Such Family").has_value());
  EXPECT_FALSE(db.match_family("").has_value());
}

TEST(FoldFamily, FoldsCaseInFullAndDropsSpaces) {
  const std::pair<std::string, std::string> cases[] = {
      {"DejaVu Sans", "dejavusans"},
      {" Deja Vu  SANS ", "dejavusans"},
      {"Pelorin Stra\u00dfe", "pelorinstrasse"},      // sharp s folds to "ss"
      {"PELORIN STRASSE", "pelorinstrasse"},
      {"\u00c9COLE \u0391\u0392", "\u00e9cole\u03b1\u03b2"},  // beyond ASCII
      {"\u30da\u30ed\u30ea\u30f3 \u30c6\u30b9\u30c8", "\u30da\u30ed\u30ea\u30f3\u30c6\u30b9\u30c8"},
      {"a\tb", "a\tb"},  // only spaces are blanks
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [name, folded] : cases) EXPECT_EQ(fold_family(name), folded) << name;
}

TEST_F(FontDbTest, ChainsStartWithTheFamilyOrTheSystemDefault) {
  const auto regular = db.match_family("DejaVu Sans");
  ASSERT_TRUE(regular.has_value());
  EXPECT_EQ(db.chain("DejaVu Sans").front(), *regular);
  const auto mono = db.match_family("DejaVu Sans Mono");
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(db.chain("DejaVu Sans Mono").front(), *mono);
  // A family that is not installed, the generic family (not installed here either) and a
  // name that no C interface could take all fall back to a face that draws Latin text.
  for (std::string name : {std::string("No Such Family"), std::string(kGenericSansSerif), std::string("a\0b", 3),
                           std::string("Deja\xffVu \xc0\x80"), std::string(100000, 'x')}) {
    const auto& chain = db.chain(name);
    ASSERT_FALSE(chain.empty()) << name;
    EXPECT_TRUE(db.covers(chain.front(), U'A')) << name;
  }
}

TEST_F(FontDbTest, FallbackCoversWhatThePrimaryLacks) {
  // DejaVu Sans Mono has no Hebrew; a face later in its chain does.
  const auto& chain = db.chain("DejaVu Sans Mono");
  ASSERT_FALSE(db.covers(chain.front(), U'\u05e9'));
  bool covered = false;
  for (FaceId id : chain) covered |= db.covers(id, U'\u05e9');
  EXPECT_TRUE(covered);
}

TEST_F(FontDbTest, MemoryFacesJoinTheirFamilyAndEveryChain) {
  auto data = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (data.empty()) GTEST_SKIP() << "DejaVu Sans Bold not installed";
  const std::size_t before = db.face_count();
  const auto& old_chain = db.chain("No Such Family");
  const std::size_t old_length = old_chain.size();
  EXPECT_EQ(db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))), 1u);
  ASSERT_EQ(db.face_count(), before + 1);
  const auto added = static_cast<FaceId>(before);
  EXPECT_EQ(family_and_style(db, added), "DejaVu Sans Bold");
  // The regular system face still wins its family; the bold one is a fallback everywhere.
  EXPECT_NE(db.match_family("DejaVu Sans"), std::optional<FaceId>(added));
  const auto& chain = db.chain("No Such Family");
  EXPECT_EQ(chain.size(), old_length + 1);
  EXPECT_NE(std::ranges::find(chain, added), chain.end());
}

}  // namespace
}  // namespace pelorin::text::detail

namespace pelorin::text::detail {
namespace {

FontBytes bytes_of(std::vector<std::uint8_t> data) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

TEST_F(FontDbTest, TheSameBytesAddTheirFacesOnce) {
  auto data = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (data.empty()) GTEST_SKIP() << "DejaVu Sans Bold not installed";
  const std::size_t before = db.face_count();
  EXPECT_EQ(db.add_memory_font(bytes_of(data)), 1u);
  // A copy of the bytes, not the same buffer.
  EXPECT_EQ(db.add_memory_font(bytes_of(data)), 0u);
  EXPECT_EQ(db.face_count(), before + 1);
  // One byte more is another file, though it holds the same font.
  data.push_back(0);
  EXPECT_EQ(db.add_memory_font(bytes_of(data)), 1u);
  EXPECT_EQ(db.add_memory_font(bytes_of(data)), 0u);
  EXPECT_EQ(db.face_count(), before + 2);
}

// A loaded face of an installed face's family, weight, style and width stands in for it in
// every chain that reaches it, not only when its family is named; the installed face stays
// right after it, for the characters the loaded cut may lack.
TEST_F(FontDbTest, ALoadedCutStandsInForTheInstalledFaceInEveryChain) {
  auto data = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (data.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  const auto installed = db.match_family("DejaVu Sans");
  ASSERT_TRUE(installed.has_value());
  const std::vector<std::string> families = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "No Such Family", ""};
  for (const auto& family : families) {
    const auto& chain = db.chain(family);
    ASSERT_NE(std::ranges::find(chain, *installed), chain.end()) << family;
  }
  ASSERT_EQ(db.add_memory_font(bytes_of(std::move(data))), 1u);
  const auto loaded = static_cast<FaceId>(db.face_count() - 1);
  EXPECT_EQ(db.match_family("DejaVu Sans"), loaded);
  for (const auto& family : families) {
    const auto& chain = db.chain(family);
    const auto at = std::ranges::find(chain, loaded);
    ASSERT_NE(at, chain.end()) << family;
    ASSERT_NE(at + 1, chain.end()) << family;
    EXPECT_EQ(*(at + 1), *installed) << family;
  }
}

// Two loaded files of one installed face (a font and a later release of it): both stand in
// for it, the later first, in every chain that reaches it.
TEST_F(FontDbTest, LoadedCutsOfOneFaceGoBeforeItNewestFirst) {
  auto data = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (data.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  const auto installed = db.match_family("DejaVu Sans");
  ASSERT_TRUE(installed.has_value());
  ASSERT_EQ(db.add_memory_font(bytes_of(data)), 1u);
  data.push_back(0);
  ASSERT_EQ(db.add_memory_font(bytes_of(data)), 1u);
  const auto newer = static_cast<FaceId>(db.face_count() - 1);
  const auto older = static_cast<FaceId>(db.face_count() - 2);
  for (const std::string family : {"DejaVu Sans", "DejaVu Serif", "No Such Family"}) {
    const auto& chain = db.chain(family);
    const auto at = std::ranges::find(chain, newer);
    ASSERT_GE(std::distance(at, chain.end()), std::ptrdiff_t{3}) << family;
    EXPECT_EQ(std::vector<FaceId>(at, at + 3), (std::vector<FaceId>{newer, older, *installed})) << family;
  }
}

}  // namespace
}  // namespace pelorin::text::detail
