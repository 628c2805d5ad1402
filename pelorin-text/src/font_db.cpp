#include "font_db.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ranges>
#include <string>

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <fontconfig/fcfreetype.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "pelorin/unicode/utf8.hpp"

namespace pelorin::text::detail {

namespace {

// Fallback chains are kept per family name; names come from project files, so the map is
// bounded like the text caches.
constexpr std::size_t kChainCacheLimit = 64;

// FreeType reads the face number from the low 16 bits of the index.
constexpr long kMaxFacesPerFont = 0x10000;

// fontconfig reads the string of every name record of a face, and records may all point at the
// same bytes: a name table of a hundred kilobytes can make it read hundreds of megabytes. The
// names of real fonts add up to tens of kilobytes.
constexpr std::uint64_t kMaxNameBytes = 1u << 20;

using FcPatternPtr = core::CHandle<FcPattern, FcPatternDestroy>;
using FcFontSetPtr = core::CHandle<FcFontSet, FcFontSetDestroy>;
using FcObjectSetPtr = core::CHandle<FcObjectSet, FcObjectSetDestroy>;
using CharSetPtr = core::CHandle<FcCharSet, FcCharSetDestroy>;
using HbBlobPtr = core::CHandle<hb_blob_t, hb_blob_destroy>;
using HbFacePtr = core::CHandle<hb_face_t, hb_face_destroy>;

// A face of a font held in memory; null when FreeType refuses it. Index -1 only counts faces.
FtFacePtr new_memory_face(FT_Library library, const FontBytes& data, long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data->data()),
                         static_cast<FT_Long>(data->size()), index, &face) != 0) {
    return nullptr;
  }
  return FtFacePtr(face);
}

FtFacePtr new_file_face(FT_Library library, const std::string& path, long index) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), index, &face) != 0) return nullptr;
  return FtFacePtr(face);
}

std::uint16_t stretch_from_fc_width(int width) {
  // fontconfig widths are percentages of the normal width.
  static constexpr int kWidths[] = {50, 63, 75, 87, 100, 113, 125, 150, 200};
  int best = 0;
  for (int i = 1; i < 9; ++i) {
    if (std::abs(width - kWidths[i]) < std::abs(width - kWidths[best])) best = i;
  }
  return static_cast<std::uint16_t>(best + 1);
}

void destroy_font_bytes(void* user) { delete static_cast<FontBytes*>(user); }

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// fontconfig takes names as NUL-terminated UTF-8.
bool usable_c_name(std::string_view s) { return !has_nul(s) && unicode::is_well_formed_utf8(s); }

void free_bytes(void* bytes) { std::free(bytes); }

// A table as FreeType reads it from the face it opened; null when the face has none.
hb_blob_t* reference_freetype_table(hb_face_t*, hb_tag_t tag, void* user) {
  // Tag 0 asks for the whole file, which HarfBuzz never needs of a face read table by table.
  if (tag == 0) return nullptr;
  const auto face = static_cast<FT_Face>(user);
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0 || length > UINT_MAX) return nullptr;
  auto* bytes = static_cast<FT_Byte*>(std::malloc(length));
  if (!bytes) return nullptr;
  if (FT_Load_Sfnt_Table(face, tag, 0, bytes, &length) != 0) {
    std::free(bytes);
    return nullptr;
  }
  return hb_blob_create(reinterpret_cast<const char*>(bytes), static_cast<unsigned int>(length),
                        HB_MEMORY_MODE_WRITABLE, bytes, free_bytes);
}

void release_freetype_face(void* user) { FT_Done_Face(static_cast<FT_Face>(user)); }

// HarfBuzz's face for what FreeType opened. HarfBuzz reads an OpenType file or collection in
// place; a file FreeType unpacks first (WOFF, WOFF2) it reads through FreeType, table by table,
// holding a reference to the FreeType face.
HbFacePtr harfbuzz_face(FT_Face ft, hb_blob_t* bytes, unsigned int index) {
  HbFacePtr in_place(hb_face_create(bytes, index));
  if (in_place && hb_face_get_table_tags(in_place.get(), 0, nullptr, nullptr) > 0) return in_place;
  if (FT_Reference_Face(ft) != 0) return nullptr;
  return HbFacePtr(hb_face_create_for_tables(reference_freetype_table, ft, release_freetype_face));
}

// The face opened by both libraries, or null when either cannot read it: a face HarfBuzz has
// no horizontal metrics for would set its lines at ascent and descent 0 and shape nothing.
std::unique_ptr<OpenFace> open_face(FT_Library library, const FaceInfo& info) {
  auto open = std::make_unique<OpenFace>();
  HbBlobPtr blob;
  if (info.data) {
    open->data = info.data;
    open->ft = new_memory_face(library, info.data, info.index);
    blob.reset(hb_blob_create(reinterpret_cast<const char*>(info.data->data()),
                              static_cast<unsigned int>(info.data->size()), HB_MEMORY_MODE_READONLY,
                              new FontBytes(info.data), destroy_font_bytes));
  } else {
    if (has_nul(info.path)) return nullptr;
    open->ft = new_file_face(library, info.path, info.index);
    blob.reset(hb_blob_create_from_file_or_fail(info.path.c_str()));
  }
  if (!open->ft || !blob) return nullptr;
  const HbFacePtr hb_face = harfbuzz_face(open->ft.get(), blob.get(), static_cast<unsigned int>(info.index & 0xFFFF));
  if (!hb_face) return nullptr;
  open->hb.reset(hb_font_create(hb_face.get()));
  if (!open->hb || hb_font_get_face(open->hb.get()) == hb_face_get_empty()) return nullptr;
  if (const long instance = info.index >> 16; instance > 0) {
    hb_font_set_var_named_instance(open->hb.get(), static_cast<unsigned int>(instance - 1));
  }
  const unsigned int upem = hb_face_get_upem(hb_face.get());
  open->units_per_em = upem > 0 ? upem : 1000;
  hb_font_set_scale(open->hb.get(), static_cast<int>(open->units_per_em), static_cast<int>(open->units_per_em));
  hb_font_extents_t extents{};
  if (!hb_font_get_h_extents(open->hb.get(), &extents)) return nullptr;
  open->ascender = static_cast<float>(extents.ascender);
  open->descender = static_cast<float>(-extents.descender);
  return open;
}

// The family names, weight, style, width and characters that fontconfig gives a face, so that
// a face loaded from memory is described by the same rules as an installed one. Values the
// pattern lacks or gives as ranges (a variable font as a whole) are left as they are.
void describe_face(FcPattern* p, FaceInfo& info) {
  for (int n = 0;; ++n) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, n, &family) != FcResultMatch || !family) break;
    info.families.emplace_back(reinterpret_cast<const char*>(family));
  }
  double weight = FC_WEIGHT_REGULAR;
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch) {
    double ot = FcWeightToOpenTypeDouble(weight);
    if (ot >= 1.0 && ot <= 1000.0) info.weight = static_cast<std::uint16_t>(ot + 0.5);
  }
  int slant = FC_SLANT_ROMAN;
  if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch) {
    info.style = slant == FC_SLANT_ITALIC ? FaceStyle::Italic
                 : slant == FC_SLANT_OBLIQUE ? FaceStyle::Oblique
                                             : FaceStyle::Normal;
  }
  int width = FC_WIDTH_NORMAL;
  if (FcPatternGetInteger(p, FC_WIDTH, 0, &width) == FcResultMatch) info.stretch = stretch_from_fc_width(width);
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
    info.charset = std::shared_ptr<FcCharSet>(FcCharSetCopy(charset), FcCharSetDestroy);
  }
}

// The weight and width of a face's default instance, from its OS/2 table: what fontconfig
// gives as ranges for a variable font.
void describe_default_instance(FT_Face face, FaceInfo& info) {
  if (face->style_flags & FT_STYLE_FLAG_BOLD) info.weight = 700;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) info.weight = os2->usWeightClass;
    if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) info.stretch = os2->usWidthClass;
  }
}

// Whether the strings of the face's name records add up to no more than kMaxNameBytes.
bool names_within_bounds(FT_Face face) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_name, 0, nullptr, &length) != 0 || length < 6) return true;
  FT_Byte header[6];
  FT_ULong header_length = sizeof header;
  if (FT_Load_Sfnt_Table(face, TTAG_name, 0, header, &header_length) != 0) return false;
  const unsigned int count = (header[2] << 8) | header[3];
  FT_ULong records_length = std::min<FT_ULong>(length, 6 + 12ul * count);
  std::vector<FT_Byte> records(records_length);
  if (FT_Load_Sfnt_Table(face, TTAG_name, 0, records.data(), &records_length) != 0) return false;
  std::uint64_t total = 0;
  for (std::size_t at = 6; at + 12 <= records.size(); at += 12) total += (records[at + 8] << 8) | records[at + 9];
  return total <= kMaxNameBytes;
}

// Hashes the bytes of a font file, to find a file loaded before.
std::size_t hash_bytes(const std::vector<std::uint8_t>& bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string fold_family(std::string_view family) {
  std::vector<char16_t> utf16;
  utf16.reserve(family.size());
  for (std::size_t i = 0; i < family.size();) {
    const unicode::Utf8Char c = unicode::next_utf8(family, i);
    if (c.code_point != U' ') unicode::append_utf16(utf16, c.code_point);
    i += c.length;
  }
  std::string out;
  out.reserve(family.size());
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(INT32_MAX) / 3) return out;
  // Full folding can lengthen a string (U+00DF to "ss"), at most threefold.
  std::vector<char16_t> folded(utf16.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                    reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                    U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return out;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(folded.data(), i, length, c);
    unicode::append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

FreeTypeLibrary::FreeTypeLibrary() {
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FreeTypeLibrary::~FreeTypeLibrary() {
  if (library_) FT_Done_FreeType(library_);
}

FontDb::FontDb(FT_Library library) : library_(library), config_(FcInitLoadConfigAndFonts()) {
  discover_system_fonts();
}

void FontDb::discover_system_fonts() {
  if (!config_) return;
  FcPatternPtr pattern(FcPatternCreate());
  FcObjectSetPtr objects(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_OUTLINE,
                       FC_VARIABLE, FC_FONTFORMAT, FC_CHARSET, static_cast<char*>(nullptr)));
  if (!pattern || !objects) return;
  FcFontSetPtr set(FcFontList(config_.get(), pattern.get(), objects.get()));
  if (!set) return;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    // Glyphs are drawn from outlines at any size; faces of bitmap strikes only (colour emoji
    // fonts among them) would claim characters that then draw nothing.
    FcBool outline = FcFalse;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
    // A variable font is listed once as a whole (with weight ranges) and once per named
    // instance; the instances are the faces.
    FcBool variable = FcFalse;
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
    // HarfBuzz reads only OpenType files: a Type 1 face cannot be opened, and taking part in the
    // match it would stand before its OpenType twin and draw nothing.
    FcChar8* format = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
        (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 &&
         std::strcmp(reinterpret_cast<const char*>(format), "CFF") != 0)) {
      continue;
    }
    FaceInfo info;
    info.path = reinterpret_cast<const char*>(file);
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    info.index = index;
    describe_face(p, info);
    if (info.families.empty()) continue;
    auto key = std::make_pair(info.path, info.index);
    if (by_file_.contains(key)) continue;
    const auto id = static_cast<FaceId>(faces_.size());
    by_file_.emplace(std::move(key), id);
    for (const auto& family : info.families) by_family_[fold_family(family)].push_back(id);
    faces_.push_back(std::move(info));
  }
}

std::uint64_t FontDb::add_memory_font(FontBytes data) {
  if (!library_ || !data || data->empty()) return 0;
  // Both libraries take the length in narrower types than size_t.
  if (data->size() > static_cast<std::size_t>(LONG_MAX) || data->size() > UINT_MAX) return 0;
  // Bytes loaded before hold faces the database has already: adding them again would only
  // keep another copy, and unpack a web font again.
  const std::size_t hash = hash_bytes(*data);
  for (auto [it, end] = loaded_files_.equal_range(hash); it != end; ++it) {
    if (*it->second == *data) return 0;
  }
  FtFacePtr probe = new_memory_face(library_, data, -1);
  if (!probe) return 0;
  const long count = std::clamp<long>(probe->num_faces, 0, kMaxFacesPerFont);
  probe.reset();

  std::uint64_t added = 0;
  for (long i = 0; i < count; ++i) {
    FaceInfo info;
    info.data = data;
    info.index = i;
    // Opened to be read and then closed, so that a collection of many faces holds only those
    // that are drawn open.
    const auto open = open_face(library_, info);
    if (!open) continue;
    const FT_Face face = open->ft.get();
    if (!FT_IS_SCALABLE(face) || !names_within_bounds(face)) continue;
    describe_default_instance(face, info);
    FcPatternPtr pattern(FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned int>(i), nullptr));
    if (!pattern) continue;
    describe_face(pattern.get(), info);
    if (info.families.empty()) continue;
    const auto id = static_cast<FaceId>(faces_.size());
    for (const auto& family : info.families) {
      auto& members = by_family_[fold_family(family)];
      // A newer cut of an installed face stands in for it wherever that face is reached.
      for (FaceId other : members) {
        if (other == id) continue;  // two of its names fold alike
        const FaceInfo& o = faces_[other];
        if (!o.data && o.weight == info.weight && o.style == info.style && o.stretch == info.stretch) {
          auto& cuts = newer_cuts_[other];
          if (cuts.empty() || cuts.back() != id) cuts.push_back(id);
        }
      }
      if (std::ranges::find(members, id) == members.end()) members.push_back(id);
    }
    memory_faces_.push_back(id);
    faces_.push_back(std::move(info));
    ++added;
  }
  if (added > 0) {
    loaded_files_.emplace(hash, std::move(data));
    // A new face can be the match or a fallback for any family.
    chains_.clear();
  }
  return added;
}

std::optional<FaceId> FontDb::match_family(std::string_view family) {
  auto it = by_family_.find(fold_family(family));
  if (it == by_family_.end()) return std::nullopt;
  std::vector<FaceId> faces = it->second;
  // A face that cannot be opened (a bare CFF program, a damaged file) takes no part: the
  // match is the best of the others.
  while (!faces.empty()) {
    const FaceId best = best_regular(faces);
    if (face(best)) return best;
    std::erase(faces, best);
  }
  return std::nullopt;
}

FaceId FontDb::best_regular(std::vector<FaceId> candidates) const {
  // Stretch: normal if present, else the nearest narrower, else the nearest wider.
  auto stretch_rank = [&](FaceId id) {
    const int s = faces_[id].stretch;
    return s <= 5 ? 5 - s : 5 + s;
  };
  const int best_stretch = stretch_rank(*std::ranges::min_element(
      candidates, {}, [&](FaceId id) { return stretch_rank(id); }));
  std::erase_if(candidates, [&](FaceId id) { return stretch_rank(id) != best_stretch; });

  // Style: normal, then oblique, then italic.
  auto style_rank = [&](FaceId id) {
    switch (faces_[id].style) {
      case FaceStyle::Normal: return 0;
      case FaceStyle::Oblique: return 1;
      case FaceStyle::Italic: return 2;
    }
    return 3;
  };
  const int best_style = style_rank(*std::ranges::min_element(
      candidates, {}, [&](FaceId id) { return style_rank(id); }));
  std::erase_if(candidates, [&](FaceId id) { return style_rank(id) != best_style; });

  // Weight 400: 400, then 500, then lighter ones heaviest first, then heavier ones lightest first.
  auto weight_rank = [&](FaceId id) {
    const int w = faces_[id].weight;
    if (w == 400) return 0;
    if (w == 500) return 1;
    if (w < 400) return 2 + (400 - w);
    return 2000 + w;
  };
  // Among equals, the face added last: a font the script loaded comes after every installed
  // one (a newer cut, a customised brand font), and a later load after an earlier one.
  return *std::ranges::min_element(
      candidates, {}, [&](FaceId id) { return std::pair(weight_rank(id), -static_cast<std::int64_t>(id)); });
}

std::vector<FaceId> FontDb::build_chain(std::string_view family) {
  std::vector<FaceId> chain;
  auto push = [&](FaceId id) {
    // Loaded cuts go before the installed face they stand in for, the newest first; each
    // stays for the characters the ones before it lack.
    if (auto cuts = newer_cuts_.find(id); cuts != newer_cuts_.end()) {
      for (FaceId cut : std::views::reverse(cuts->second)) {
        if (std::ranges::find(chain, cut) == chain.end()) chain.push_back(cut);
      }
    }
    if (std::ranges::find(chain, id) == chain.end()) chain.push_back(id);
  };
  // A name that fontconfig cannot take is a family that no face has.
  const bool usable_name = usable_c_name(family);
  if (usable_name) {
    if (auto id = match_family(family)) push(*id);
  }
  if (config_) {
    const std::string query = usable_name ? std::string(family) : std::string(kGenericSansSerif);
    FcPatternPtr pattern(FcPatternCreate());
    if (pattern) {
      FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(query.c_str()));
      FcPatternAddDouble(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
      FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
      FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
      FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
      FcConfigSubstitute(config_.get(), pattern.get(), FcMatchPattern);
      FcDefaultSubstitute(pattern.get());
      FcResult result = FcResultNoMatch;
      // Trimmed as fontconfig trims (a face that adds no character to those before it goes),
      // but among the faces listed here only: trimmed among all, the OpenType twin of a Type 1
      // face fontconfig ranks first would go.
      FcFontSetPtr sorted(FcFontSort(config_.get(), pattern.get(), FcFalse, nullptr, &result));
      CharSetPtr seen(FcCharSetCreate());
      if (sorted && seen) {
        bool first = true;
        for (int i = 0; i < sorted->nfont; ++i) {
          FcChar8* file = nullptr;
          if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
          int index = 0;
          FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
          auto it = by_file_.find({reinterpret_cast<const char*>(file), index});
          if (it == by_file_.end() || !faces_[it->second].charset) continue;
          FcBool added = FcFalse;
          if (!FcCharSetMerge(seen.get(), faces_[it->second].charset.get(), &added)) added = FcTrue;
          if (added || first) push(it->second);
          first = false;
        }
      }
    }
  }
  for (FaceId id : memory_faces_) push(id);
  if (chain.empty()) {
    for (FaceId id = 0; id < faces_.size(); ++id) push(id);
  }
  return chain;
}

const std::vector<FaceId>& FontDb::chain(std::string_view family) {
  std::string key(family);
  if (auto it = chains_.find(key); it != chains_.end()) return it->second;
  if (chains_.size() >= kChainCacheLimit) chains_.clear();
  auto built = build_chain(family);
  return chains_.emplace(std::move(key), std::move(built)).first->second;
}

OpenFace* FontDb::face(FaceId id) {
  if (id >= faces_.size() || !library_) return nullptr;
  FaceInfo& info = faces_[id];
  if (!info.open && !info.open_failed) {
    info.open = open_face(library_, info);
    info.open_failed = !info.open;
  }
  return info.open.get();
}

bool FontDb::covers(FaceId id, char32_t cp) {
  if (id >= faces_.size()) return false;
  if (const auto& charset = faces_[id].charset) {
    if (!FcCharSetHasChar(charset.get(), static_cast<FcChar32>(cp))) return false;
  }
  OpenFace* f = face(id);
  if (!f) return false;
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(f->hb.get(), cp, &glyph) && glyph != 0;
}

}  // namespace pelorin::text::detail
