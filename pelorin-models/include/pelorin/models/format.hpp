#pragma once
// The text forms that messages share.

#include <string>
#include <string_view>

namespace pelorin::models {

// The quoted form of a text: enclosed in double quotes; a double quote or backslash gets a
// backslash before it; tab, carriage return, line feed and NUL become \t, \r, \n and \0;
// any other non-printable character (control, format, surrogate, private-use, unassigned,
// line/paragraph separator, or a space other than U+0020) becomes \u{hex} in lower case.
// Other characters, any script, stand as they are. Bytes that are not valid UTF-8 are shown
// as U+FFFD.
std::string quoted_form(std::string_view text);

// A number as a 32-bit float in its shortest form that reads back as the same value,
// without exponent and without a trailing ".0": 8192, 512, 0.35. Not-a-number is "NaN",
// infinities "inf" and "-inf".
std::string format_f32(float value);

}  // namespace pelorin::models
