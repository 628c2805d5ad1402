#include "layout.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fribidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/uscript.h>

#include "pelorin/core/c_handle.hpp"
#include "pelorin/unicode/utf8.hpp"

namespace pelorin::text::detail {

namespace {

bool is_line_terminator(char32_t cp) {
  return cp == U'\n' || cp == U'\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_mark(char32_t cp) {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Characters that belong to the character before them and must be shaped with its face.
bool attaches_to_previous(char32_t cp) {
  if (cp == 0x200C || cp == 0x200D) return true;
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true;
  return is_mark(cp);
}

// Whether the character continues the Hangul syllable of the one before it, by the grapheme
// rules: conjoining jamo typed one by one are one syllable, as HarfBuzz composes them.
bool continues_syllable(char32_t previous, char32_t cp) {
  const auto type = [](char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_HANGUL_SYLLABLE_TYPE);
  };
  switch (type(previous)) {
    case U_HST_LEADING_JAMO: {
      const auto next = type(cp);
      return next == U_HST_LEADING_JAMO || next == U_HST_VOWEL_JAMO || next == U_HST_LV_SYLLABLE ||
             next == U_HST_LVT_SYLLABLE;
    }
    case U_HST_LV_SYLLABLE:
    case U_HST_VOWEL_JAMO: return type(cp) == U_HST_VOWEL_JAMO || type(cp) == U_HST_TRAILING_JAMO;
    case U_HST_LVT_SYLLABLE:
    case U_HST_TRAILING_JAMO: return type(cp) == U_HST_TRAILING_JAMO;
    default: return false;
  }
}

bool is_hangul(char32_t cp) {
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_HANGUL_SYLLABLE_TYPE) != U_HST_NOT_APPLICABLE;
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

// Characters the shaper hides (joiners, variation selectors, the grapheme joiner): no face
// needs to have them.
bool is_default_ignorable(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The characters a face must have to draw these: each once, without those the shaper hides.
void keep_drawn(std::vector<char32_t>& cps) {
  std::erase_if(cps, is_default_ignorable);
  std::ranges::sort(cps);
  const auto [dup, dup_end] = std::ranges::unique(cps);
  cps.erase(dup, dup_end);
}

// The text in one of Unicode's normalisation forms; none when ICU cannot make it.
std::optional<std::vector<char16_t>> normalised(const UNormalizer2* form, const std::vector<char16_t>& text) {
  // No form lengthens a character more than fourfold (a syllable into its three jamo).
  std::vector<char16_t> out(text.size() * 4 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unorm2_normalize(form, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                          reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::vector<char32_t> code_points(const std::vector<char16_t>& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;      // code point index in the paragraph
  std::uint32_t cluster_end = 0;  // first code point after the cluster
  double advance = 0.0;
  double x_offset = 0.0;
  double y_offset = 0.0;  // up positive
};

struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
  FriBidiLevel level = 0;
  FaceId face = 0;
  std::vector<ShapedGlyph> glyphs;  // HarfBuzz order: visual within the run
};

struct ParagraphLine {
  std::vector<LaidGlyph> glyphs;  // x relative to the line start, y relative to the baseline
  double width = 0.0;
};


// The cp indices (1..n) after which a line may wrap, from ICU's line break rules; the end of
// the paragraph is always one.
std::vector<std::size_t> soft_breaks(const std::vector<char32_t>& cps) {
  std::vector<char16_t> utf16;
  std::vector<std::size_t> cp_at;  // utf16 index -> cp index
  utf16.reserve(cps.size());
  cp_at.reserve(cps.size() + 1);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    cp_at.insert(cp_at.end(), unicode::append_utf16(utf16, cps[i]), i);
  }
  cp_at.push_back(cps.size());
  std::vector<std::size_t> breaks;
  if (utf16.size() <= static_cast<std::size_t>(INT32_MAX)) {
    UErrorCode status = U_ZERO_ERROR;
    core::CHandle<UBreakIterator, ubrk_close> it(
        ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(utf16.data()),
                  static_cast<int32_t>(utf16.size()), &status));
    if (U_SUCCESS(status) && it) {
      for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
        const std::size_t cp = cp_at[static_cast<std::size_t>(b)];
        if (cp > 0 && (breaks.empty() || breaks.back() < cp)) breaks.push_back(cp);
      }
    }
  }
  if (breaks.empty() || breaks.back() != cps.size()) breaks.push_back(cps.size());
  return breaks;
}

// Greedy wrapping: whole segments between break opportunities while they fit (trailing white
// space may overhang), a segment wider than the line on its own broken between clusters.
std::vector<std::pair<std::size_t, std::size_t>> wrap_lines(const std::vector<char32_t>& cps,
                                                           const std::vector<double>& width_at,
                                                           const std::vector<bool>& cluster_start,
                                                           double limit) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  const std::size_t n = cps.size();
  if (n == 0) {
    lines.emplace_back(0, 0);
    return lines;
  }
  std::size_t line_start = 0;
  double line_full = 0.0;  // width of the line so far, trailing white space included
  std::size_t seg_start = 0;
  for (std::size_t seg_end : soft_breaks(cps)) {
    double full = 0.0;
    for (std::size_t i = seg_start; i < seg_end; ++i) full += width_at[i];
    double trailing = 0.0;
    for (std::size_t i = seg_end; i > seg_start && is_white_space(cps[i - 1]); --i) trailing += width_at[i - 1];
    const double visible = full - trailing;
    if (line_start != seg_start && line_full + visible > limit) {
      lines.emplace_back(line_start, seg_start);
      line_start = seg_start;
      line_full = 0.0;
    }
    if (line_start == seg_start && visible > limit) {
      // Break the segment itself between clusters, keeping at least one on each line.
      for (std::size_t i = seg_start; i < seg_end; ++i) {
        if (cluster_start[i] && i > line_start && line_full + width_at[i] > limit && !is_white_space(cps[i])) {
          lines.emplace_back(line_start, i);
          line_start = i;
          line_full = 0.0;
        }
        line_full += width_at[i];
      }
    } else {
      line_full += full;
    }
    seg_start = seg_end;
  }
  lines.emplace_back(line_start, n);
  return lines;
}

class ParagraphLayout {
 public:
  ParagraphLayout(FontDb& db, const std::vector<FaceId>& chain, const DecodedText& text, std::size_t first,
                  std::size_t last, float font_size)
      : db_(db), chain_(chain), text_(text), first_(first), font_size_(font_size) {
    cps_.assign(text.cps.begin() + static_cast<std::ptrdiff_t>(first),
                text.cps.begin() + static_cast<std::ptrdiff_t>(last));
    UErrorCode status = U_ZERO_ERROR;
    nfc_ = unorm2_getNFCInstance(&status);
    nfd_ = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) nfc_ = nfd_ = nullptr;
  }

  std::vector<ParagraphLine> lay_out(std::optional<double> width) {
    const std::size_t n = cps_.size();
    if (n > 0 && n <= static_cast<std::size_t>(INT_MAX) / 2 && !chain_.empty()) {
      resolve_levels();
      itemize_and_shape();
    }
    width_at_.assign(n, 0.0);
    cluster_start_.assign(n, false);
    for (const Run& run : runs_) {
      for (const ShapedGlyph& g : run.glyphs) {
        width_at_[g.cluster] += g.advance;
        cluster_start_[g.cluster] = true;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (width) {
      ranges = wrap_lines(cps_, width_at_, cluster_start_, *width);
    } else {
      ranges.emplace_back(0, n);
    }
    std::vector<ParagraphLine> lines;
    lines.reserve(ranges.size());
    for (auto [a, b] : ranges) lines.push_back(build_line(a, b));
    return lines;
  }

 private:
  void resolve_levels() {
    const std::size_t n = cps_.size();
    levels_.assign(n, 0);
    std::vector<FriBidiChar> chars(cps_.begin(), cps_.end());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    const auto len = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(chars.data(), len, types.data());
    fribidi_get_bracket_types(chars.data(), len, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels_.data()) == 0) {
      std::ranges::fill(levels_, FriBidiLevel{0});
      base = FRIBIDI_PAR_LTR;
    }
    rtl_ = FRIBIDI_IS_RTL(base);
  }

  // The first face of the chain that has the character; the family's first face (and its
  // missing-glyph box) when none has it.
  FaceId face_for(char32_t cp) {
    if (auto it = face_of_cp_.find(cp); it != face_of_cp_.end()) return it->second;
    FaceId found = chain_.front();
    for (FaceId id : chain_) {
      if (db_.covers(id, cp)) {
        found = id;
        break;
      }
    }
    face_of_cp_.emplace(cp, found);
    return found;
  }

  // Whether the face has every one of the characters.
  bool covers_all(FaceId face, const std::vector<char32_t>& drawn) {
    return std::ranges::all_of(drawn, [&](char32_t cp) { return db_.covers(face, cp); });
  }

  // Appends the characters HarfBuzz's normaliser takes cp apart into in the face, one canonical
  // step at a time and only into characters the face has; returns how many, 0 when it keeps cp.
  std::size_t decompose_in(FaceId face, char32_t cp, std::vector<char32_t>& out) {
    UChar mapping[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(nfc_, static_cast<UChar32>(cp), mapping, 8, &status);
    if (U_FAILURE(status) || length <= 0) return 0;
    UChar32 parts[2] = {0, 0};
    int32_t i = 0;
    U16_NEXT(mapping, i, length, parts[0]);
    if (i < length) U16_NEXT(mapping, i, length, parts[1]);
    if (i < length) return 0;
    const auto a = static_cast<char32_t>(parts[0]);
    const auto b = static_cast<char32_t>(parts[1]);
    if (b != 0 && !db_.covers(face, b)) return 0;
    const std::size_t mark = out.size();
    if (decompose_in(face, a, out) == 0) {
      if (!db_.covers(face, a)) return 0;
      out.push_back(a);
    }
    if (b != 0) out.push_back(b);
    return out.size() - mark;
  }

  // The characters that HarfBuzz's normaliser makes of the cluster from s to e in the face, each
  // once: each character taken apart where the face has the parts, the marks in canonical
  // order, then each mark not blocked from the last starter composed into it where the face has
  // the composition, though never into a mark (the shapers of the scripts whose vowel signs
  // compose keep them apart). The characters the shaper hides are left out.
  std::optional<std::vector<char32_t>> composed_in(FaceId face, std::size_t s, std::size_t e) {
    if (nfc_ == nullptr) return std::nullopt;
    if (is_hangul(shaping_[s])) return hangul_in(face, s, e);
    std::vector<char32_t> parts;
    for (std::size_t i = s; i < e; ++i) {
      if (decompose_in(face, shaping_[i], parts) == 0) parts.push_back(shaping_[i]);
    }
    auto combining = [](char32_t cp) { return u_getCombiningClass(static_cast<UChar32>(cp)); };
    for (auto run = parts.begin(); run != parts.end();) {
      if (combining(*run) == 0) {
        ++run;
        continue;
      }
      const auto run_end = std::find_if(run, parts.end(), [&](char32_t cp) { return combining(cp) == 0; });
      std::stable_sort(run, run_end, [&](char32_t x, char32_t y) { return combining(x) < combining(y); });
      run = run_end;
    }
    std::vector<char32_t> out;
    std::size_t starter = 0;
    for (char32_t cp : parts) {
      if (!out.empty() && is_mark(cp) && !is_mark(out[starter]) &&
          (starter == out.size() - 1 || combining(out.back()) < combining(cp))) {
        const UChar32 composed = unorm2_composePair(nfc_, static_cast<UChar32>(out[starter]), static_cast<UChar32>(cp));
        if (composed >= 0 && db_.covers(face, static_cast<char32_t>(composed))) {
          out[starter] = static_cast<char32_t>(composed);
          continue;
        }
      }
      out.push_back(cp);
      if (combining(cp) == 0) starter = out.size() - 1;
    }
    keep_drawn(out);
    return out;
  }

  std::vector<char16_t> utf16_of(std::size_t s, std::size_t e) const {
    std::vector<char16_t> utf16;
    for (std::size_t i = s; i < e; ++i) unicode::append_utf16(utf16, shaping_[i]);
    return utf16;
  }

  // The characters HarfBuzz's Hangul shaper makes of a syllable in the face: its jamo composed
  // into the syllable where the face has it, else the syllable taken apart into its jamo.
  std::optional<std::vector<char32_t>> hangul_in(FaceId face, std::size_t s, std::size_t e) {
    const std::vector<char16_t> text = utf16_of(s, e);
    if (const auto composed = normalised(nfc_, text)) {
      std::vector<char32_t> syllable = code_points(*composed);
      if (syllable.size() == 1 && db_.covers(face, syllable[0])) return syllable;
    }
    const auto jamo = normalised(nfd_, text);
    if (!jamo) return std::nullopt;
    std::vector<char32_t> out = code_points(*jamo);
    keep_drawn(out);
    return out;
  }

  // Whether HarfBuzz may draw the cluster from s to e from other characters in some face: it
  // has a composed or a decomposed form of its own.
  bool may_normalise(std::size_t s, std::size_t e) const {
    if (nfc_ == nullptr) return false;
    const std::vector<char16_t> text = utf16_of(s, e);
    const auto* chars = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const bool composed = unorm2_isNormalized(nfc_, chars, length, &status);
    const bool decomposed = unorm2_isNormalized(nfd_, chars, length, &status);
    return U_SUCCESS(status) && !(composed && decomposed);
  }

  // Faces for a cluster (a base and the marks, joiners and selectors after it, or the jamo of a
  // syllable), as fontconfig and pango fall back: the face near it (of the run it lies in) or
  // else the base's face when it has the whole cluster, else the first face of the chain that
  // has it all; failing both, the base keeps its face and each mark comes from a face that has
  // it. A face has the whole cluster also when it has the characters HarfBuzz composes the
  // cluster into or takes it apart into for it; such a cluster is matched along the chain from
  // its start, so that a letter draws in the same face typed composed or decomposed.
  void place_cluster(std::size_t s, std::size_t e, std::optional<FaceId> near, std::vector<FaceId>& faces) {
    std::vector<char32_t> drawn(shaping_.begin() + static_cast<std::ptrdiff_t>(s),
                                shaping_.begin() + static_cast<std::ptrdiff_t>(e));
    keep_drawn(drawn);
    // A cluster longer than a letter with the most marks stream-safe text gives it is not
    // composed: its work would grow with its length for every face of the chain.
    const bool normalises = e - s <= kMaxNonStarters + 2 && may_normalise(s, e);
    auto covers_cluster = [&](FaceId face) {
      if (covers_all(face, drawn)) return true;
      if (!normalises) return false;
      const auto composed = composed_in(face, s, e);
      return composed && covers_all(face, *composed);
    };
    const char32_t base = shaping_[s];
    const FaceId preferred = near && db_.covers(*near, base) ? *near : face_for(base);
    std::optional<FaceId> whole;
    if (near && covers_cluster(*near)) {
      whole = near;
    } else if (!normalises && covers_cluster(preferred)) {
      whole = preferred;
    } else if (normalises || e - s > 1) {
      for (FaceId id : chain_) {
        if (covers_cluster(id)) {
          whole = id;
          break;
        }
      }
    }
    if (whole) {
      std::fill(faces.begin() + static_cast<std::ptrdiff_t>(s), faces.begin() + static_cast<std::ptrdiff_t>(e), *whole);
      return;
    }
    faces[s] = preferred;
    for (std::size_t i = s + 1; i < e; ++i) {
      const char32_t cp = shaping_[i];
      faces[i] = is_default_ignorable(cp) ? faces[i - 1] : db_.covers(preferred, cp) ? preferred : face_for(cp);
    }
  }

  // A face for every character. Letters choose by cluster. Neutral characters (of no script of
  // their own) join the run around them, as in script itemisation: other neutral characters
  // take the face of the letters on both sides when those share one; then white space takes the
  // face of the run it continues (the character before it, when of the same embedding level),
  // else of the one it starts, so that it has the width the run's font gives it.
  std::vector<FaceId> choose_faces(const std::vector<bool>& neutral) {
    const std::size_t n = shaping_.size();
    std::vector<std::size_t> starts;  // of clusters
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0 || !(attaches_to_previous(shaping_[i]) || continues_syllable(shaping_[i - 1], shaping_[i]))) {
        starts.push_back(i);
      }
    }
    const std::size_t count = starts.size();
    auto end_of = [&](std::size_t k) { return k + 1 < count ? starts[k + 1] : n; };
    auto is_space = [&](std::size_t k) { return is_white_space(shaping_[starts[k]]); };

    std::vector<FaceId> faces(n, chain_.front());
    for (std::size_t k = 0; k < count; ++k) {
      if (!neutral[starts[k]]) place_cluster(starts[k], end_of(k), std::nullopt, faces);
    }
    std::vector<std::optional<FaceId>> letter_after(count);
    std::optional<FaceId> next;
    for (std::size_t k = count; k-- > 0;) {
      letter_after[k] = next;
      if (!neutral[starts[k]]) next = faces[starts[k]];
    }
    std::optional<FaceId> letter_before;
    for (std::size_t k = 0; k < count; ++k) {
      if (!neutral[starts[k]]) {
        letter_before = faces[starts[k]];
      } else if (!is_space(k)) {
        place_cluster(starts[k], end_of(k), letter_before && letter_before == letter_after[k] ? letter_before : std::nullopt,
                      faces);
      }
    }
    std::vector<std::optional<FaceId>> after(count);
    next.reset();
    for (std::size_t k = count; k-- > 0;) {
      after[k] = next;
      if (!is_space(k)) next = faces[starts[k]];
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (!neutral[starts[k]] || !is_space(k)) continue;
      std::optional<FaceId> near = after[k];
      if (k > 0 && (levels_[starts[k - 1]] == levels_[starts[k]] || !near)) near = faces[starts[k - 1]];
      place_cluster(starts[k], end_of(k), near, faces);
    }
    return faces;
  }

  void itemize_and_shape() {
    const std::size_t n = cps_.size();
    // Controls other than line breaks draw as spaces rather than as missing glyphs.
    shaping_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      shaping_[i] = u_charType(static_cast<UChar32>(cps_[i])) == U_CONTROL_CHAR ? U' ' : cps_[i];
    }
    std::vector<UScriptCode> scripts(n, USCRIPT_COMMON);
    std::vector<bool> neutral(n);
    for (std::size_t i = 0; i < n; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode s = uscript_getScript(static_cast<UChar32>(shaping_[i]), &status);
      scripts[i] = U_FAILURE(status) ? USCRIPT_COMMON : s;
      neutral[i] = scripts[i] == USCRIPT_COMMON || scripts[i] == USCRIPT_INHERITED;
    }
    const std::vector<FaceId> faces = choose_faces(neutral);
    // Scripts: common and inherited characters take the script around them.
    UScriptCode last = USCRIPT_COMMON;
    for (std::size_t i = 0; i < n; ++i) {
      UScriptCode s = scripts[i];
      if (neutral[i]) {
        s = last;
      } else if (last == USCRIPT_COMMON) {
        for (std::size_t j = 0; j < i; ++j) scripts[j] = s;
      }
      scripts[i] = s;
      last = s;
    }
    std::size_t start = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      if (i < n && levels_[i] == levels_[start] && scripts[i] == scripts[start] && faces[i] == faces[start] &&
          !inserted_joiner(i)) {
        continue;
      }
      Run run;
      run.start = start;
      run.end = i;
      run.level = levels_[start];
      run.face = faces[start];
      shape(run, scripts[start]);
      runs_.push_back(std::move(run));
      start = i;
    }
  }

  // A joiner that the stream-safe form put in (it covers no bytes of the text) also ends the
  // shaper's run: the shaper looks back over the marks of a run for their base, so a run of
  // unbounded marks would cost it the square of their number.
  bool inserted_joiner(std::size_t i) const {
    return cps_[i] == 0x034F && text_.offsets[first_ + i] == text_.offsets[first_ + i + 1];
  }

  void shape(Run& run, UScriptCode script) {
    OpenFace* face = db_.face(run.face);
    if (!face) return;
    core::CHandle<hb_buffer_t, hb_buffer_destroy> buffer(hb_buffer_create());
    if (!hb_buffer_allocation_successful(buffer.get())) return;
    hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const std::uint32_t*>(shaping_.data()),
                        static_cast<int>(shaping_.size()), static_cast<unsigned int>(run.start),
                        static_cast<int>(run.end - run.start));
    hb_buffer_set_direction(buffer.get(), (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Marks whose base lies in the run before (drawn from another face) are not a broken
    // cluster: no dotted circle stands in for their base.
    if (run.start > 0 && attaches_to_previous(shaping_[run.start])) {
      hb_buffer_set_flags(buffer.get(), HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE);
    }
    const char* tag = uscript_getShortName(script);
    hb_buffer_set_script(buffer.get(), tag ? hb_script_from_string(tag, -1) : HB_SCRIPT_COMMON);
    hb_buffer_set_language(buffer.get(), hb_language_get_default());
    hb_shape(face->hb.get(), buffer.get(), nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    if (!infos || !positions) return;
    const double scale = static_cast<double>(font_size_) / static_cast<double>(face->units_per_em);
    std::vector<std::uint32_t> clusters;
    clusters.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
      if (infos[i].cluster < run.start || infos[i].cluster >= run.end) continue;
      ShapedGlyph g;
      g.glyph = infos[i].codepoint;
      g.cluster = infos[i].cluster;
      g.advance = positions[i].x_advance * scale;
      g.x_offset = positions[i].x_offset * scale;
      g.y_offset = positions[i].y_offset * scale;
      run.glyphs.push_back(g);
      clusters.push_back(g.cluster);
    }
    std::ranges::sort(clusters);
    for (ShapedGlyph& g : run.glyphs) {
      auto next = std::ranges::upper_bound(clusters, g.cluster);
      g.cluster_end = next == clusters.end() ? static_cast<std::uint32_t>(run.end) : *next;
    }
  }

  ParagraphLine build_line(std::size_t a, std::size_t b) {
    ParagraphLine line;
    struct Piece {
      const Run* run;
      FriBidiLevel level;
      std::size_t start;  // code points of the run on this line
      std::size_t end;
    };
    // White space at the end of the line takes the paragraph's level, so it lies at the
    // paragraph's end rather than inside a run of the other direction.
    std::size_t trailing_start = b;
    while (trailing_start > a && is_white_space(cps_[trailing_start - 1])) --trailing_start;
    const FriBidiLevel paragraph_level = rtl_ ? 1 : 0;
    std::vector<Piece> pieces;
    for (const Run& run : runs_) {
      const std::size_t start = std::max(run.start, a);
      const std::size_t end = std::min(run.end, b);
      if (start >= end) continue;
      if (start < trailing_start) pieces.push_back({&run, run.level, start, std::min(end, trailing_start)});
      if (end > trailing_start) pieces.push_back({&run, paragraph_level, std::max(start, trailing_start), end});
    }
    // Reorder the pieces visually: from the highest level down to the lowest odd one, reverse
    // every stretch of pieces at that level or above.
    if (!pieces.empty()) {
      int highest = 0;
      int lowest_odd = INT_MAX;
      for (const Piece& p : pieces) {
        highest = std::max(highest, static_cast<int>(p.level));
        if (p.level & 1) lowest_odd = std::min(lowest_odd, static_cast<int>(p.level));
      }
      for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < pieces.size();) {
          if (pieces[i].level < level) {
            ++i;
            continue;
          }
          std::size_t j = i;
          while (j < pieces.size() && pieces[j].level >= level) ++j;
          std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin() + static_cast<std::ptrdiff_t>(j));
          i = j;
        }
      }
    }
    double pen = 0.0;
    for (const Piece& piece : pieces) {
      for (const ShapedGlyph& g : piece.run->glyphs) {
        if (g.cluster < piece.start || g.cluster >= piece.end) continue;
        LaidGlyph out;
        out.face = piece.run->face;
        out.glyph = g.glyph;
        out.x = pen + g.x_offset;
        out.y = -g.y_offset;
        out.start = text_.offsets[first_ + g.cluster];
        out.end = text_.offsets[first_ + std::min<std::size_t>(g.cluster_end, b)];
        line.glyphs.push_back(out);
        pen += g.advance;
      }
    }
    double trailing = 0.0;
    for (std::size_t i = b; i > a && is_white_space(cps_[i - 1]); --i) trailing += width_at_[i - 1];
    line.width = pen - trailing;
    // In a right-to-left paragraph the trailing white space lies at the left end.
    if (rtl_ && trailing != 0.0) {
      for (LaidGlyph& g : line.glyphs) g.x -= trailing;
    }
    return line;
  }

  FontDb& db_;
  const std::vector<FaceId>& chain_;
  const DecodedText& text_;
  std::size_t first_;
  float font_size_;
  std::vector<char32_t> cps_;
  std::vector<char32_t> shaping_;
  const UNormalizer2* nfc_ = nullptr;  // both null when ICU has no normaliser
  const UNormalizer2* nfd_ = nullptr;
  std::vector<FriBidiLevel> levels_;
  bool rtl_ = false;
  std::vector<Run> runs_;
  std::unordered_map<char32_t, FaceId> face_of_cp_;
  std::vector<double> width_at_;
  std::vector<bool> cluster_start_;
};

}  // namespace

DecodedText decode_utf8(std::string_view text) {
  DecodedText out;
  out.cps.reserve(text.size());
  out.offsets.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    out.offsets.push_back(i);
    const unicode::Utf8Char c = unicode::next_utf8(text, i);
    out.cps.push_back(c.code_point);
    i += c.length;
  }
  out.offsets.push_back(text.size());
  return out;
}

namespace {

// The ascent and descent (down positive, neither below 0) of the family's first face that
// opens. Every line takes its baseline from them, not from the faces its letters happen to
// use, so that lines of one font and size keep their baseline whatever they hold.
std::pair<double, double> primary_extents(FontDb& db, const std::vector<FaceId>& chain, float font_size) {
  for (FaceId id : chain) {
    const OpenFace* face = db.face(id);
    if (!face) continue;
    const double scale = static_cast<double>(font_size) / static_cast<double>(face->units_per_em);
    return {std::max(0.0, face->ascender * scale), std::max(0.0, face->descender * scale)};
  }
  return {0.0, 0.0};
}

struct NonStarters {
  std::size_t leading = 0;   // before the first starter
  std::size_t trailing = 0;  // after the last starter
  bool all = false;          // no starter at all
};

// The non-starters at the ends of the character's compatibility decomposition.
NonStarters non_starters(const UNormalizer2* nfkd, char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // A character without a decomposition is its own.
  UChar buffer[32];
  int32_t length = -1;
  if (nfkd != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    length = unorm2_getDecomposition(nfkd, c, buffer, 32, &status);
    if (U_FAILURE(status)) length = -1;
  }
  if (length < 0) {
    const bool non_starter = u_getCombiningClass(c) != 0;
    return {non_starter ? 1u : 0u, non_starter ? 1u : 0u, non_starter};
  }
  NonStarters out;
  std::size_t count = 0;
  bool starter_seen = false;
  for (int32_t i = 0; i < length;) {
    UChar32 d = 0;
    U16_NEXT(buffer, i, length, d);
    if (u_getCombiningClass(d) != 0) {
      ++count;
      if (!starter_seen) ++out.leading;
    } else {
      starter_seen = true;
      count = 0;
    }
  }
  out.trailing = count;
  out.all = !starter_seen;
  return out;
}

}  // namespace

void make_stream_safe(DecodedText& text) {
  constexpr char32_t kGraphemeJoiner = 0x034F;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  if (U_FAILURE(status)) nfkd = nullptr;
  const std::size_t n = text.cps.size();
  // Nothing is copied until the first joiner is needed: ordinary text costs one pass.
  std::optional<DecodedText> out;
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t cp = text.cps[i];
    const NonStarters ns = non_starters(nfkd, cp);
    if (ns.leading > 0 && run + ns.leading > kMaxNonStarters) {
      if (!out) {
        out.emplace();
        out->cps.reserve(n + n / kMaxNonStarters + 1);
        out->offsets.reserve(n + n / kMaxNonStarters + 2);
        out->cps.assign(text.cps.begin(), text.cps.begin() + static_cast<std::ptrdiff_t>(i));
        out->offsets.assign(text.offsets.begin(), text.offsets.begin() + static_cast<std::ptrdiff_t>(i));
      }
      out->cps.push_back(kGraphemeJoiner);
      out->offsets.push_back(text.offsets[i]);
      run = 0;
    }
    run = ns.all ? run + ns.leading : ns.trailing;
    if (out) {
      out->cps.push_back(cp);
      out->offsets.push_back(text.offsets[i]);
    }
  }
  if (!out) return;
  out->offsets.push_back(text.offsets[n]);
  text = std::move(*out);
}

std::vector<LaidLine> layout_text(FontDb& db, std::string_view text, std::string_view family,
                                  const LayoutRequest& request) {
  DecodedText decoded = decode_utf8(text);
  make_stream_safe(decoded);
  const std::vector<FaceId>& chain = db.chain(family.empty() ? kGenericSansSerif : family);
  // A width that is not finite sets no limit. Lines wider than 2^24 pixels can never be
  // drawn, and the image is cropped to the ink, so a larger width changes nothing but the
  // precision of the positions.
  std::optional<double> width;
  if (request.width && std::isfinite(*request.width)) {
    width = std::clamp(static_cast<double>(*request.width), 0.0, 16777216.0);
  }

  const auto [ascent, descent] = primary_extents(db, chain, request.font_size);
  // Half the leading above the ascent, half below the descent.
  const double baseline_in_line = (request.line_height - (ascent + descent)) / 2.0 + ascent;

  std::vector<LaidLine> lines;
  const std::size_t n = decoded.cps.size();
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < n && !is_line_terminator(decoded.cps[end])) ++end;
    ParagraphLayout paragraph(db, chain, decoded, start, end, request.font_size);
    for (ParagraphLine& pl : paragraph.lay_out(width)) {
      LaidLine line;
      line.top = static_cast<double>(lines.size()) * request.line_height;
      line.baseline = line.top + baseline_in_line;
      line.width = pl.width;
      double offset = 0.0;
      if (width) {
        if (request.align == models::TextAlignH::Center) offset = (*width - pl.width) / 2.0;
        if (request.align == models::TextAlignH::Right) offset = *width - pl.width;
      }
      line.left = offset;
      for (LaidGlyph& g : pl.glyphs) {
        g.x += offset;
        g.y += line.baseline;
      }
      line.glyphs = std::move(pl.glyphs);
      lines.push_back(std::move(line));
    }
    if (end >= n) break;
    // A CR LF pair is one line break.
    start = end + 1;
    if (decoded.cps[end] == U'\r' && start < n && decoded.cps[start] == U'\n') ++start;
  }
  return lines;
}

}  // namespace pelorin::text::detail
