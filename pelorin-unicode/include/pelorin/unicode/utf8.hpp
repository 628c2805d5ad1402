#pragma once
// UTF-8 by Unicode's rule: a well-formed sequence is the shortest form of a scalar value
// (U+0000..U+10FFFF without the surrogates U+D800..U+DFFF). Everything else (a stray trail
// byte, a lead byte without its trail, an overlong form, a surrogate, a value past U+10FFFF)
// is ill-formed, and reads as U+FFFD over its maximal subpart: the longest prefix that could
// begin a well-formed sequence, at least one byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when ill-formed
  std::size_t length = 0;   // bytes read, 1..4
  bool well_formed = false;

  friend bool operator==(const Utf8Char&, const Utf8Char&) = default;
};

// The character that begins at byte `pos` of `text`; `pos` must be below text.size().
Utf8Char next_utf8(std::string_view text, std::size_t pos) noexcept;

bool is_well_formed_utf8(std::string_view text) noexcept;

// `code_point` must be a scalar value.
void append_utf8(std::string& out, char32_t code_point);
// Returns the number of code units appended (1 or 2).
std::size_t append_utf16(std::vector<char16_t>& out, char32_t code_point);

// UTF-16 surrogates, as JSON escapes spell them: a lead (U+D800..U+DBFF) followed
// by a trail (U+DC00..U+DFFF) stands for one code point above U+FFFF.
bool is_lead_surrogate(char32_t unit) noexcept;
bool is_trail_surrogate(char32_t unit) noexcept;
// `lead` and `trail` must be a lead and a trail surrogate.
char32_t surrogate_pair_code_point(char32_t lead, char32_t trail) noexcept;

}  // namespace pelorin::unicode
