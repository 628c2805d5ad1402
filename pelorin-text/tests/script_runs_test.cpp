// Which face draws each character: a mark comes from a face that has it, with its base where one
// face has the whole cluster; a space and other neutral characters take the face of the run
// around them. Widths are measured against pango-view drawing the same string (pango1.0-tools;
// the Noto fonts come from fonts-noto-core and fonts-noto-cjk).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_db.hpp"
#include "layout.hpp"

namespace pelorin::text::detail {
namespace {

// A line of the Quran in Uthmani spelling on letters of DejaVu Sans, which lacks the marks
// U+06E1, U+06DB, U+0656 and U+08F0.
constexpr std::string_view kUthmani =
    "\u0630\u064e\u0670\u0644\u0650\u0643\u064e \u0627\u0644\u06e1\u0643\u0650\u062a\u064e\u0670\u0628\u064f "
    "\u0644\u064e\u0627 \u0631\u064e\u064a\u06e1\u0628\u064e\u06db \u0641\u0650\u064a\u0647\u0650\u06db "
    "\u0647\u064f\u062f\u08f0\u0649\u0656 \u0644\u0651\u0650\u0644\u06e1\u0645\u064f\u062a\u0651\u064e\u0642\u0650"
    "\u064a\u0646\u064e";

class ScriptRuns : public ::testing::Test {
 protected:
  std::vector<LaidLine> lay_out(std::string_view text, std::string_view family, float size = 60.0f) {
    LayoutRequest request;
    request.font_size = size;
    request.line_height = size * 1.2f;
    return layout_text(db, text, family, request);
  }

  // The faces of a cluster's glyphs, by the byte offset the cluster starts at.
  std::vector<FaceId> faces_at(const LaidLine& line, std::size_t start) {
    std::vector<FaceId> faces;
    for (const LaidGlyph& g : line.glyphs) {
      if (g.start == start) faces.push_back(g.face);
    }
    return faces;
  }

  FreeTypeLibrary library;
  FontDb db{library.get()};
};

// The logical width of the line pango-view sets: the width of its picture without margins.
std::optional<double> pango_width(std::string_view family, float size, std::string_view text) {
  std::string dir_template = (std::filesystem::temp_directory_path() / "pelorin-pango-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) return std::nullopt;
  const std::filesystem::path dir = dir_template;
  std::ofstream(dir / "text.txt", std::ios::binary) << text;
  const std::string command = "pango-view --no-display --margin=0 --pixels --font='" + std::string(family) + " " +
                              std::to_string(static_cast<int>(size)) + "px' -o '" + (dir / "out.png").string() +
                              "' '" + (dir / "text.txt").string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::optional<double> width;
  std::ifstream png(dir / "out.png", std::ios::binary);
  unsigned char header[24] = {};
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      png.read(reinterpret_cast<char*>(header), sizeof header)) {
    width = (std::uint32_t{header[16]} << 24) | (std::uint32_t{header[17]} << 16) |
            (std::uint32_t{header[18]} << 8) | header[19];
  }
  png.close();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return width;
}

TEST_F(ScriptRuns, MarksComeFromAFaceThatHasThem) {
  // Keycaps and the enclosing circle: DejaVu Sans has the bases, not the marks.
  for (std::string_view text : {kUthmani, std::string_view("Press 1\u20e3 or #\u20e3 now"),
                                std::string_view("A\u20dd 1\u20dd \u05e9\u20e3")}) {
    const auto lines = lay_out(text, "DejaVu Sans");
    ASSERT_EQ(lines.size(), 1u);
    for (const LaidGlyph& g : lines[0].glyphs) {
      EXPECT_NE(g.glyph, 0u) << "a missing-glyph box at byte " << g.start << " of " << text;
    }
  }
}

TEST_F(ScriptRuns, AClusterIsDrawnWholeFromTheFirstFaceThatHasItAll) {
  const auto dejavu = db.match_family("DejaVu Sans");
  ASSERT_TRUE(dejavu);
  struct Case {
    std::string_view text;
    std::size_t cluster;  // byte offset of the cluster with the mark
    std::vector<char32_t> cluster_cps;
  };
  const Case cases[] = {
      {"Press 1\u20e3 or", 6, {U'1', 0x20e3}},
      {"Press #\u20e3 or", 6, {U'#', 0x20e3}},
      {"A\u20dd", 0, {U'A', 0x20dd}},
      // Three dots above on a letter of DejaVu Sans, in the middle of a word.
      {"\u0631\u064e\u064a\u06e1\u0628\u064e", 4, {0x064a, 0x06e1}},
  };
  for (const Case& c : cases) {
    const auto lines = lay_out(c.text, "DejaVu Sans");
    ASSERT_EQ(lines.size(), 1u);
    const auto faces = faces_at(lines[0], c.cluster);
    ASSERT_FALSE(faces.empty()) << c.text;
    for (FaceId face : faces) {
      EXPECT_EQ(face, faces.front()) << c.text;
      EXPECT_NE(face, *dejavu) << c.text;
      for (char32_t cp : c.cluster_cps) EXPECT_TRUE(db.covers(face, cp)) << c.text << " U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    // The letters around stay in the family's face.
    EXPECT_EQ(lines[0].glyphs.front().face == faces.front(), c.cluster == 0) << c.text;
  }
}

TEST_F(ScriptRuns, WithoutAFaceForTheWholeClusterTheBaseKeepsItsFace) {
  // No face has both a Hebrew letter and the keycap.
  const auto lines = lay_out("\u05e9\u20e3", "DejaVu Sans");
  ASSERT_EQ(lines.size(), 1u);
  const auto& glyphs = lines[0].glyphs;
  ASSERT_EQ(glyphs.size(), 2u);
  const auto dejavu = db.match_family("DejaVu Sans");
  ASSERT_TRUE(dejavu);
  const LaidGlyph& letter = glyphs[0].start == 0 ? glyphs[0] : glyphs[1];
  const LaidGlyph& mark = glyphs[0].start == 0 ? glyphs[1] : glyphs[0];
  EXPECT_EQ(letter.face, *dejavu);
  EXPECT_NE(mark.face, *dejavu);
  EXPECT_TRUE(db.covers(mark.face, 0x20e3));
  EXPECT_NE(letter.glyph, 0u);
  EXPECT_NE(mark.glyph, 0u);
}

TEST_F(ScriptRuns, NeutralCharactersTakeTheFaceOfTheRunAroundThem) {
  struct Case {
    std::string_view text;
    std::string_view family;
  };
  // Noto Sans has no Hebrew; its space, hyphen and digits must not split the Hebrew run.
  const Case cases[] = {
      {"\u05db\u05d5\u05ea\u05e8\u05ea    \u05d4\u05e1\u05e8\u05d8", "Noto Sans"},
      {" \u05e9\u05dc\u05d5\u05dd", "Noto Sans"},
      {"\u05d0-\u05d1 1 \u05d2", "Noto Sans"},
      {"\u4f60\u597d \u4e16\u754c", ""},
  };
  for (const Case& c : cases) {
    const auto lines = lay_out(c.text, c.family);
    ASSERT_EQ(lines.size(), 1u);
    for (const LaidGlyph& g : lines[0].glyphs) {
      EXPECT_EQ(g.face, lines[0].glyphs.front().face) << c.text << " at byte " << g.start;
    }
  }
  // A space between two scripts goes with the run it continues, as in pango: the word before
  // it, unless the word after it shares its direction and the word before does not.
  const auto noto = db.match_family("Noto Sans");
  ASSERT_TRUE(noto);
  const std::string_view mixed = "Hi \u05e9\u05dc\u05d5\u05dd there";
  const auto lines = lay_out(mixed, "Noto Sans");
  ASSERT_EQ(lines.size(), 1u);
  for (const LaidGlyph& g : lines[0].glyphs) {
    const bool hebrew = g.start >= 3 && g.start < 11;
    EXPECT_EQ(g.face == *noto, !hebrew) << "at byte " << g.start;
  }
}

TEST_F(ScriptRuns, LinesAreAsWideAsPangoSetsThem) {
  struct Case {
    std::string_view family;  // for pango-view; ours draws in the same
    std::string_view text;
    double tolerance;  // 1 px a space, or a share of the width where pango draws otherwise
  };
  const Case cases[] = {
      {"Noto Sans", "\u05db\u05d5\u05ea\u05e8\u05ea    \u05d4\u05e1\u05e8\u05d8    \u05d4\u05d7\u05d3\u05e9    \u05e9\u05dc\u05e0\u05d5", 12.0},
      {"sans-serif", "\u4f60\u597d \u4e16\u754c", 1.0},
      // pango draws each mark apart from its letter; here the letter goes with its marks to a
      // face that has them all, which sets it a little wider: within 2% (boxes made it 20% wider).
      {"DejaVu Sans", kUthmani, 0.0},
  };
  for (const Case& c : cases) {
    const auto pango = pango_width(c.family, 60.0f, c.text);
    ASSERT_TRUE(pango) << "pango-view failed; scripts/install-deps installs pango1.0-tools";
    const auto lines = lay_out(c.text, c.family == "sans-serif" ? "" : c.family);
    ASSERT_EQ(lines.size(), 1u);
    const double tolerance = c.tolerance > 0.0 ? c.tolerance : *pango / 50.0;
    // pango's picture is its logical width rounded up.
    EXPECT_NEAR(lines[0].width, *pango - 0.5, tolerance + 0.5) << c.text;
  }
}

}  // namespace
}  // namespace pelorin::text::detail
