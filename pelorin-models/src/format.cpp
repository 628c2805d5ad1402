#include "pelorin/models/format.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "pelorin/unicode/utf8.hpp"

namespace pelorin::models {

namespace {

bool is_printable(UChar32 c) {
  // The ordinary space is a space separator, so it has to be let through here, before the switch
  // rejects every other space separator, such as the no-break space.
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, UChar32 c) {
  char digits[16];
  const auto res = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(digits, res.ptr);
  out += '}';
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unicode::Utf8Char d = unicode::next_utf8(text, pos);
    switch (d.code_point) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        // Printability is tested before well-formedness, so U+FFFD is written only for a malformed
        // character whose code point counts as printable.
        if (!is_printable(static_cast<UChar32>(d.code_point))) {
          append_hex_escape(out, static_cast<UChar32>(d.code_point));
        } else if (d.well_formed) {
          // pos still marks the start of this character here, so the original bytes are copied
          // rather than re-encoded.
          out.append(text.substr(pos, d.length));
        } else {
          out += "\xEF\xBF\xBD";
        }
    }
    pos += d.length;
  }
  out += '"';
  return out;
}

std::string format_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits come from the scientific form; they are then laid out without
  // an exponent. (The fixed form prints every exact digit of large values: 1e20 would show as
  // 100000002004087734272.)
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // std::from_chars does not accept a leading '+', so it is skipped. Example: "1.5e+02" parses
  // from "02".
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // The value is 0.d1d2d3... times 10^(exponent + 1).
  const int point = exponent + 1;
  // Example: 1.25e-03 gives digits "125" and point -2, so the output is "0.00125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // Example: 1.25e+00 gives point 1, so the output is "1" + "." + "25".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

}  // namespace pelorin::models
