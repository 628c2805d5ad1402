// Font bytes from a user's file are hostile: damaged fonts must load, shape and rasterise
// without crashing or reading out of bounds, or be refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "composite.hpp"
#include "font_db.hpp"
#include "glyph_cache.hpp"

namespace pelorin::text::detail {
namespace {

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void exercise_face(FontDb& db, GlyphCache& glyphs, FaceId id) {
  OpenFace* face = db.face(id);
  if (!face) return;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, "Hello, \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d! fi AV", -1, 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face->hb.get(), buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  for (unsigned int i = 0; i < count; ++i) {
    glyphs.get(db, {id, infos[i].codepoint, std::bit_cast<std::uint32_t>(40.0f), 1, 2});
  }
  hb_buffer_destroy(buffer);
  for (std::uint32_t glyph = 0; glyph < 48; ++glyph) {
    glyphs.get(db, {id, glyph * 37, std::bit_cast<std::uint32_t>(23.5f), 3, 0});
  }
  for (char32_t cp : {U'A', U'\u05e9', U'\uFFFD'}) db.covers(id, cp);
}

TEST(CraftedFonts, DamagedBytesNeverCrash) {
  const auto original = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_GT(original.size(), 100000u);
  FreeTypeLibrary library;
  FontDb db(library.get());
  GlyphCache glyphs;
  const std::size_t system_faces = db.face_count();
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    auto data = original;
    const int damage = 1 + static_cast<int>(rng() % 48);
    for (int i = 0; i < damage; ++i) {
      // Half the damage hits the headers and table directory, the rest anywhere.
      const std::size_t span = (i % 2 == 0) ? 4096 : data.size();
      data[rng() % span] = static_cast<std::uint8_t>(rng());
    }
    if (round % 5 == 0) data.resize(rng() % data.size());
    const std::size_t before = db.face_count();
    db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(std::move(data)));
    for (std::size_t id = before; id < db.face_count(); ++id) exercise_face(db, glyphs, static_cast<FaceId>(id));
  }
  // Most damage leaves a face FreeType still opens, so the shaping and rasterising ran.
  EXPECT_GT(db.face_count() - system_faces, 50u);
  EXPECT_GT(glyphs.size(), 1000u);
}

TEST(CraftedFonts, CollectionHeadersClaimingManyFaces) {
  FreeTypeLibrary library;
  FontDb db(library.get());
  const std::size_t before = db.face_count();
  // "ttcf", version 1.0, 0xFFFFFFFF faces, offsets pointing past the end.
  std::vector<std::uint8_t> data = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff};
  for (int i = 0; i < 64; ++i) data.insert(data.end(), {0x7f, 0xff, 0xff, 0xf0});
  EXPECT_EQ(db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(data)), 0u);
  EXPECT_EQ(db.face_count(), before);
}

}  // namespace
}  // namespace pelorin::text::detail

namespace pelorin::text::detail {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v >> 16);
  put16(out, at + 2, v & 0xFFFF);
}
std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 | std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

// An OpenType font with two more tables: a one-layer COLR entry that draws `glyph` in the
// single colour of a one-entry CPAL palette (B, G, R, A).
std::vector<std::uint8_t> with_colour_layer(const std::vector<std::uint8_t>& font, std::uint16_t glyph,
                                            std::array<std::uint8_t, 4> bgra) {
  const std::size_t tables = std::size_t{font[4]} << 8 | font[5];
  struct Table {
    std::uint32_t tag;
    std::vector<std::uint8_t> data;
  };
  std::vector<Table> all;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t rec = 12 + i * 16;
    const std::uint32_t offset = get32(font, rec + 8), length = get32(font, rec + 12);
    all.push_back({get32(font, rec), {font.begin() + offset, font.begin() + offset + length}});
  }
  std::vector<std::uint8_t> colr(26, 0);
  put16(colr, 2, 1);   // one base glyph
  put32(colr, 4, 14);  // base glyph records
  put32(colr, 8, 20);  // layer records
  put16(colr, 12, 1);  // one layer
  put16(colr, 14, glyph);
  put16(colr, 18, 1);
  put16(colr, 20, glyph);
  std::vector<std::uint8_t> cpal(18, 0);
  put16(cpal, 2, 1);   // entries per palette
  put16(cpal, 4, 1);   // palettes
  put16(cpal, 6, 1);   // colour records
  put32(cpal, 8, 14);  // colour records offset
  std::copy(bgra.begin(), bgra.end(), cpal.begin() + 14);
  all.push_back({0x434F4C52, colr});  // 'COLR'
  all.push_back({0x4350414C, cpal});  // 'CPAL'
  std::ranges::sort(all, {}, &Table::tag);

  std::vector<std::uint8_t> out(12 + all.size() * 16, 0);
  std::copy(font.begin(), font.begin() + 4, out.begin());
  put16(out, 4, static_cast<std::uint32_t>(all.size()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    while (out.size() % 4) out.push_back(0);
    const std::size_t rec = 12 + i * 16;
    put32(out, rec, all[i].tag);
    put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
    put32(out, rec + 12, static_cast<std::uint32_t>(all[i].data.size()));
    out.insert(out.end(), all[i].data.begin(), all[i].data.end());
  }
  return out;
}

TEST(ColourGlyphs, LayersComeOutAsStraightAlphaColour) {
  const auto original = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(original.empty());
  FreeTypeLibrary library;
  FontDb db(library.get());
  const auto plain_id = static_cast<FaceId>(db.face_count());
  ASSERT_EQ(db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(original)), 1u);
  const auto glyph = static_cast<std::uint16_t>(FT_Get_Char_Index(db.face(plain_id)->ft.get(), 'O'));
  ASSERT_NE(glyph, 0);

  const auto colour_id = static_cast<FaceId>(db.face_count());
  ASSERT_EQ(db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(
                with_colour_layer(original, glyph, {40, 120, 200, 255}))),
            1u);
  GlyphCache glyphs;
  const auto size = std::bit_cast<std::uint32_t>(40.0f);
  const auto mask = glyphs.get(db, {plain_id, glyph, size, 1, 0});
  const auto colour = glyphs.get(db, {colour_id, glyph, size, 1, 0});
  ASSERT_TRUE(mask && colour);
  EXPECT_EQ(mask->kind, GlyphKind::Mask);
  ASSERT_EQ(colour->kind, GlyphKind::Color);
  int partial = 0;
  for (std::size_t i = 0; i < colour->data.size(); i += 4) {
    const std::uint8_t a = colour->data[i + 3];
    if (a == 0) continue;
    // Edges are partly covered, yet keep the palette colour: the alpha is not multiplied in.
    // FreeType's premultiplied bytes carry less colour precision the fainter the pixel.
    const double tolerance = 255.0 / a + 1.0;
    EXPECT_NEAR(colour->data[i], 200, tolerance) << int(a);
    EXPECT_NEAR(colour->data[i + 1], 120, tolerance) << int(a);
    EXPECT_NEAR(colour->data[i + 2], 40, tolerance) << int(a);
    partial += a < 255;
  }
  EXPECT_GT(partial, 10);
  // The fill colour does not tint a colour glyph.
  std::array<std::uint8_t, 4> pixel{};
  for (std::uint32_t row = 0; row < colour->height; ++row) {
    for (std::uint32_t col = 0; col < colour->width; ++col) {
      if (colour->data[(std::size_t{row} * colour->width + col) * 4 + 3] != 255) continue;
      draw_glyph_pixel(*colour, col, row, Fill{255, 255, 255, 255}, pixel.data());
      EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{200, 120, 40, 255}));
      return;
    }
  }
  ADD_FAILURE() << "no opaque pixel";
}

}  // namespace
}  // namespace pelorin::text::detail

namespace pelorin::text::detail {
namespace {

// The font with its name table replaced by one of `records` family names in as many languages,
// all pointing at one string of `chars` characters: appended at the end, the directory pointed
// at it.
std::vector<std::uint8_t> with_shared_names(std::vector<std::uint8_t> font, std::uint32_t records, std::uint32_t chars) {
  std::vector<std::uint8_t> table(6 + 12 * records + 2 * chars);
  put16(table, 2, records);
  put16(table, 4, 6 + 12 * records);
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::size_t at = 6 + 12 * i;
    put16(table, at, 3);                       // Windows
    put16(table, at + 2, 1);                   // Unicode BMP
    put16(table, at + 4, 0x0400 + i % 0x7C00);  // a language each
    put16(table, at + 6, i % 2 ? 16 : 1);      // typographic and legacy family
    put16(table, at + 8, 2 * chars);
  }
  for (std::uint32_t c = 0; c < chars; ++c) put16(table, 6 + 12 * records + 2 * c, c == 0 ? 'Q' : 'x');
  const std::uint32_t tables = std::uint32_t{font[4]} << 8 | font[5];
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t entry = 12 + 16 * i;
    if (get32(font, entry) != 0x6e616d65) continue;  // 'name'
    while (font.size() % 4) font.push_back(0);
    put32(font, entry + 8, static_cast<std::uint32_t>(font.size()));
    put32(font, entry + 12, static_cast<std::uint32_t>(table.size()));
    font.insert(font.end(), table.begin(), table.end());
  }
  return font;
}

// fontconfig reads each record's string however many records share it; a face whose names add
// up to far more than any real font's is refused before fontconfig reads them.
TEST(CraftedFonts, NameRecordsSharingLongStrings) {
  const auto dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (dejavu.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  struct Case {
    std::uint32_t records, chars;
    std::uint64_t added;
  } const cases[] = {
      {2, 20, 1},        // an ordinary family name
      {400, 40, 1},      // translated into every language there is
      {5400, 32000, 0},  // 345 MB of names in a table of 128 kB
  };
  for (const auto& c : cases) {
    FreeTypeLibrary library;
    FontDb db(library.get());
    const auto bytes = with_shared_names(dejavu, c.records, c.chars);
    EXPECT_EQ(db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(bytes)), c.added) << c.records;
    EXPECT_EQ(db.match_family("Q" + std::string(c.chars - 1, 'x')).has_value(), c.added > 0) << c.records;
  }
}

}  // namespace
}  // namespace pelorin::text::detail
