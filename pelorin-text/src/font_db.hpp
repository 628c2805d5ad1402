#pragma once
// The font database: system faces found through fontconfig plus faces added from memory,
// family matching and the per-family fallback chain, and the opened FreeType and HarfBuzz
// objects of each face.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include "pelorin/core/c_handle.hpp"

namespace pelorin::text::detail {

using FaceId = std::uint32_t;
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The family asked for when a style names none.
inline constexpr std::string_view kGenericSansSerif = "Open Sans";

enum class FaceStyle : std::uint8_t { Normal, Italic, Oblique };

// An FT_Library for the life of its owner.
class FreeTypeLibrary {
 public:
  FreeTypeLibrary();
  ~FreeTypeLibrary();
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

// One face, opened: the FreeType face for rasterising and the HarfBuzz font for shaping,
// both over the same bytes. HarfBuzz positions are in font units (scale = units per em).
using FtFacePtr = core::CHandle<FT_FaceRec_, FT_Done_Face>;
using HbFontPtr = core::CHandle<hb_font_t, hb_font_destroy>;

struct OpenFace {
  FtFacePtr ft;
  HbFontPtr hb;
  FontBytes data;  // memory faces: the bytes both objects read
  std::uint32_t units_per_em = 1000;
  float ascender = 0.0f;   // font units, up positive
  float descender = 0.0f;  // font units, down positive
};

struct FaceInfo {
  std::string path;       // system faces; empty for memory faces
  FontBytes data;         // memory faces
  long index = 0;         // face index, plus named instance << 16 for system faces
  std::vector<std::string> families;
  std::uint16_t weight = 400;
  FaceStyle style = FaceStyle::Normal;
  std::uint16_t stretch = 5;  // 1 (ultra-condensed) to 9 (ultra-expanded)
  std::shared_ptr<FcCharSet> charset;  // system faces, when fontconfig knows it
  bool open_failed = false;
  std::unique_ptr<OpenFace> open;
};

class FontDb {
 public:
  explicit FontDb(FT_Library library);
  FontDb(const FontDb&) = delete;
  FontDb& operator=(const FontDb&) = delete;

  std::size_t face_count() const { return faces_.size(); }

  // Adds every usable face of a font file's bytes; returns how many were added. Each face
  // answers to every family name fontconfig reads from it, and stands in for an installed face
  // of one of those families with its weight, style and width. Bytes that added faces before
  // add nothing.
  std::uint64_t add_memory_font(FontBytes data);

  // Faces to try for a family, best first: the family's regular face, the system faces
  // fontconfig ranks for it, then the faces added from memory; a face added from memory goes
  // before each installed face it stands in for, the latest first. Empty only when the database
  // is empty.
  const std::vector<FaceId>& chain(std::string_view family);

  // The face opened on first use; null when it cannot be opened.
  OpenFace* face(FaceId id);

  bool covers(FaceId id, char32_t cp);

  // The regular face of a family (a name as fold_family compares it), by the CSS font
  // matching rules, among its faces that open.
  std::optional<FaceId> match_family(std::string_view family);

 private:
  FaceId best_regular(std::vector<FaceId> candidates) const;
  void discover_system_fonts();
  std::vector<FaceId> build_chain(std::string_view family);

  FT_Library library_;
  // Before the faces, so that their character sets go first.
  core::CHandle<FcConfig, FcConfigDestroy> config_;
  std::vector<FaceInfo> faces_;
  std::map<std::pair<std::string, long>, FaceId> by_file_;
  std::unordered_map<std::string, std::vector<FaceId>> by_family_;  // folded name
  std::vector<FaceId> memory_faces_;
  std::unordered_map<FaceId, std::vector<FaceId>> newer_cuts_;  // installed face -> memory faces for it, newest last
  std::unordered_multimap<std::size_t, FontBytes> loaded_files_;  // by hash of the bytes
  std::unordered_map<std::string, std::vector<FaceId>> chains_;
};

// A family name as fontconfig compares them: case-folded, without spaces.
std::string fold_family(std::string_view family);

}  // namespace pelorin::text::detail
