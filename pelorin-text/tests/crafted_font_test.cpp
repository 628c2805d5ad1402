// Font bytes from a user's file are hostile: damaged fonts must load, shape and rasterise
// without crashing or reading out of bounds, or be refused.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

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
  hb_shape(face->hb, buffer, nullptr, 0);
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
