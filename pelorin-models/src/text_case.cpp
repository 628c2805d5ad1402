// Letter cases through ICU with the root locale: full case mappings (one character may map
// to several) and no language's special rules, whatever the process locale is.

#include <climits>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "pelorin/models/generated.hpp"

namespace pelorin::models {

namespace {

icu::UnicodeString title_case(const icu::UnicodeString& text) {
  const icu::Locale& root = icu::Locale::getRoot();
  icu::UnicodeString out;
  bool word_start = true;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 ch = text.char32At(i);
    i += U16_LENGTH(ch);
    if (u_isUWhiteSpace(ch)) {
      out.append(ch);
      word_start = true;
      continue;
    }
    // One character on its own: its full mapping, with no context rule such as final sigma.
    icu::UnicodeString one(ch);
    if (word_start) {
      one.toUpper(root);
    } else {
      one.toLower(root);
    }
    out.append(one);
    word_start = false;
  }
  return out;
}

}  // namespace

std::string apply_text_case(TextCase text_case, std::string_view text) {
  // ICU counts lengths in 32 bits; a text beyond that is shown as given.
  if (text_case == TextCase::Normal || text.empty() || text.size() > INT32_MAX / 2) {
    return std::string(text);
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::Locale& root = icu::Locale::getRoot();
  switch (text_case) {
    case TextCase::Upper: u.toUpper(root); break;
    case TextCase::Lower: u.toLower(root); break;
    case TextCase::Title: u = title_case(u); break;
    case TextCase::Normal: break;
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace pelorin::models
