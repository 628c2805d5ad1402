// Family matching and fallback over the system fonts (DejaVu is always installed) and
// fonts added from memory.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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

TEST_F(FontDbTest, FamiliesMatchTheirRegularFaceWithoutRegardToCase) {
  ASSERT_GT(db.face_count(), 0u);
  for (const char* name : {"DejaVu Sans", "dejavu sans", "DEJAVU SANS"}) {
    auto id = db.match_family(name);
    ASSERT_TRUE(id.has_value()) << name;
    // Not Bold, Oblique, ExtraLight or Condensed.
    EXPECT_EQ(family_and_style(db, *id), "DejaVu Sans Book") << name;
  }
  EXPECT_FALSE(db.match_family("No Such Family").has_value());
  EXPECT_FALSE(db.match_family("").has_value());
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
  EXPECT_EQ(chain.back(), added);
}

}  // namespace
}  // namespace pelorin::text::detail
