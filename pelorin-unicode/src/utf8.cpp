/*
 * Wraps ICU's UTF-8 and UTF-16 macros. next_utf8 hands ICU a window of at most four bytes from the
 * given position and turns a negative result into U+FFFD, and is_well_formed_utf8 walks the text
 * with it. The writers and surrogate helpers use ICU's unchecked macros, so they rely on the
 * header's preconditions.
 */
#include "pelorin/unicode/utf8.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace pelorin::unicode {

Utf8Char next_utf8(std::string_view text, std::size_t pos) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + pos;
  // No sequence is longer than four bytes, so a window of four keeps ICU's 32-bit offsets
  // within range for any length of text.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  // U8_NEXT sets c negative for ill-formed input and leaves i past its maximal subpart, which is
  // at least one byte, so a caller stepping by length always moves forward.
  if (c < 0) return {kReplacementCharacter, static_cast<std::size_t>(i), false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

bool is_well_formed_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A byte below 0x80 is a whole character, so it skips the call.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char c = next_utf8(text, pos);
    if (!c.well_formed) return false;
    pos += c.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buffer, n, code_point);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::size_t append_utf16(std::vector<char16_t>& out, char32_t code_point) {
  char16_t buffer[U16_MAX_LENGTH];
  std::int32_t n = 0;
  U16_APPEND_UNSAFE(buffer, n, code_point);
  out.insert(out.end(), buffer, buffer + n);
  return static_cast<std::size_t>(n);
}

bool is_lead_surrogate(char32_t unit) noexcept { return U16_IS_LEAD(unit); }

bool is_trail_surrogate(char32_t unit) noexcept { return U16_IS_TRAIL(unit); }

char32_t surrogate_pair_code_point(char32_t lead, char32_t trail) noexcept {
  // ICU's arithmetic: lead D83D with trail DE00 gives 1F600.
  return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, trail));
}

}  // namespace pelorin::unicode
