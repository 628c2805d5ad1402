#pragma once
// Helpers of the record file-form tests: write a record to text, read one from text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models::testing {

// The pretty text a writer produces for one value.
template <class Write, class T>
std::string written(Write&& write, const T& value) {
  JsonWriter w;
  write(w, value);
  EXPECT_FALSE(w.error().has_value()) << *w.error();
  return w.take_text();
}

// The pretty text without its line breaks and indentation: `{"a": 1,"b": [1,2]}`.
// Strings never hold a raw line break (it is escaped), so this loses nothing.
inline std::string compact(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

inline JsonValue parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << value.error().to_string();
  return value ? std::move(*value) : JsonValue();
}

// Reads `text` with `read`; the error text on failure.
template <class Read>
auto read_text(Read&& read, std::string_view text) {
  return read(parsed(text));
}

// The reader's error text, or "(read)" when the read succeeded.
template <class Read>
std::string read_error(Read&& read, std::string_view text) {
  auto r = read(parsed(text));
  return r ? std::string("(read)") : r.error();
}

}  // namespace pelorin::models::testing
