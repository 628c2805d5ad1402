#pragma once
// Text laid out into lines of positioned glyphs: paragraphs at the hard line breaks, font
// choice with fallback per character, bidirectional levels (FriBidi), shaping (HarfBuzz),
// optional wrapping at line break opportunities (ICU) and line alignment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "font_db.hpp"
#include "pelorin/models/generator.hpp"

namespace pelorin::text::detail {

struct LaidGlyph {
  FaceId face = 0;
  std::uint32_t glyph = 0;
  double x = 0.0;  // pen position plus offset, alignment included, pixels
  double y = 0.0;  // baseline minus the glyph's upward offset, pixels
  std::size_t start = 0;  // byte offsets of the glyph's cluster in the whole text
  std::size_t end = 0;
};

struct LaidLine {
  std::vector<LaidGlyph> glyphs;  // in visual order, left to right
  double width = 0.0;             // advance width without trailing white space
  double left = 0.0;              // where that width starts, as aligned
  double top = 0.0;               // line i spans line_height from i * line_height
  double baseline = 0.0;          // the same distance below the top on every line
};

struct LayoutRequest {
  float font_size = 1.0f;    // at least 1, finite
  float line_height = 1.0f;  // at least 1, finite
  std::optional<float> width;  // wrap and align within it; none: no limit, lines start at 0
  models::TextAlignH align = models::TextAlignH::Left;
};

std::vector<LaidLine> layout_text(FontDb& db, std::string_view text, std::string_view family,
                                  const LayoutRequest& request);

// UTF-8 decoded leniently: each ill-formed sequence becomes U+FFFD (pelorin/unicode/utf8.hpp).
// offsets has one entry per code point plus the end of the text.
struct DecodedText {
  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;
};
DecodedText decode_utf8(std::string_view text);

// The stream-safe text format of Unicode normalization: U+034F COMBINING GRAPHEME JOINER goes
// in wherever more than kMaxNonStarters non-starters (counted in the characters' compatibility
// decompositions) would follow one another, so that no cluster grows without bound; other text
// is left as it is. An inserted joiner has the byte offset of the character after it.
inline constexpr std::size_t kMaxNonStarters = 30;
void make_stream_safe(DecodedText& text);

}  // namespace pelorin::text::detail
