#pragma once
// Enumerations written as fixed words, shared by the record files.

#include <array>
#include <cstddef>
#include <string_view>

#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models::records_detail {

template <class E, std::size_t N>
void write_word(JsonWriter& w, const std::array<std::string_view, N>& words, E value) {
  const auto index = static_cast<std::size_t>(value);
  // Only a value cast from outside the enumeration could miss; keep the text well-formed.
  w.string_value(index < N ? words[index] : words[0]);
}

template <class E, std::size_t N>
ReadResult<E> read_word(const JsonValue& value, const std::array<std::string_view, N>& words) {
  auto index = read_unit_enum(value, words);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

// The codec of an enumeration written as one of `Words`, in the order of its values.
template <class E, const auto& Words>
struct WordCodec {
  static ReadResult<E> read(const JsonValue& value) { return read_word<E>(value, Words); }
  static void write(JsonWriter& w, E value) { write_word(w, Words, value); }
};

}  // namespace pelorin::models::records_detail
