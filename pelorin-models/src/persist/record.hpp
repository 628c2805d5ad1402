#pragma once
// The rules every record of a project file follows, once.
//
// Reading. A reader takes one value of the parsed tree and returns the record or a reader
// error: a plain text such as "missing field `name`" (no position, no path; the load puts
// "invalid project file: " before it). Readers take `const JsonValue&`.
//
// A record declares its fields in table order and read_record hands each field met to a
// callback by its index in that table. The record files build both their readers and their
// writers from one table per record (src/persist/record_table.hpp); the plain form below
// serves readers that need no writer.
//
// read_record gives: for a non-container "invalid type: {}, expected struct Rational";
// object form in key-byte order, unknown keys skipped, a field met twice (name and alias)
// "duplicate field `{}`", then the first missing required field in table order
// "missing field `{}`"; array form by position, a missing required field at position i
// "invalid length i, expected struct Rational with 2 elements", too many elements (after
// the others decoded) "invalid length n, expected fewer elements in array".
// A field that is not Required keeps whatever the record already holds when absent: put the
// default in place before calling (optional fields: leave them empty).
//
// Writing. Writers take a JsonWriter& positioned where the value is due and write one value.
//
// Maps: write_sorted_pairs / read_pairs_into_map below, for the five maps.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorin/models/param.hpp"
#include "persist/json.hpp"

namespace pelorin::models {

using ReadError = std::string;
template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

// The three templates of a single value's failure.
ReadError invalid_type(const JsonValue& value, std::string_view expected);
ReadError invalid_type_text(std::string_view unexpected, std::string_view expected);
ReadError invalid_value(const JsonValue& value, std::string_view expected);
ReadError invalid_value_text(std::string_view unexpected, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view name);
ReadError duplicate_field(std::string_view name);
// "unknown variant `{word}`, expected {list}", the accepted words quoted in backticks and
// joined by their count: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
ReadError unknown_variant(std::string_view word, std::span<const std::string_view> words);

// Moves a successful result into `out`, or passes the failure on.
template <class T, class U>
ReadStatus assign(T& out, ReadResult<U>&& result) {
  if (!result) return std::unexpected(std::move(result.error()));
  out = std::move(*result);
  return {};
}

// Records --------------------------------------------------------------------------------

// What an absent field means. Defaulted: keeps the value already in the record, in both
// forms. Optional: keeps it (none) when absent from an object, but is required by position
// in the array form. Required: missing in either form is an error.
enum class FieldRule : std::uint8_t { Required, Defaulted, Optional };

struct RecordField {
  std::string_view key;
  FieldRule rule = FieldRule::Required;
  std::string_view alias = {};  // a second accepted key, read only
};

struct RecordShape {
  std::string_view name;  // "Rational": errors say "struct Rational"
  std::span<const RecordField> fields;
};

using FieldDecoder = std::function<ReadStatus(std::size_t index, const JsonValue& value)>;

// Object or positional array; anything else is "invalid type: {}, expected struct {name}".
ReadStatus read_record(const JsonValue& value, const RecordShape& shape,
                       const FieldDecoder& decode);
// Object form only (no array form), with `expected` naming the form on a non-object:
// "struct variant" for the content of a struct variant of a tagged enumeration.
ReadStatus read_record_object(const JsonValue& value, const RecordShape& shape,
                              const FieldDecoder& decode, std::string_view expected);
// Positional array form only.
ReadStatus read_record_array(const JsonValue& value, const RecordShape& shape,
                             const FieldDecoder& decode);

// "struct Name with N elements" / "... with 1 element".
std::string record_array_expectation(const RecordShape& shape);

// Single values ----------------------------------------------------------------------------

ReadResult<bool> read_bool(const JsonValue& value);          // "a boolean"
ReadResult<std::string> read_string(const JsonValue& value); // "a string"
ReadResult<std::string> read_path(const JsonValue& value);   // "path string"
// Integers of either class within range; a double is the wrong kind (even 2.0), an
// integer out of range an unacceptable value. Expectations "u8", "u32", "u64", "i32", "i64".
ReadResult<std::uint8_t> read_u8(const JsonValue& value);
ReadResult<std::uint32_t> read_u32(const JsonValue& value);
ReadResult<std::uint64_t> read_u64(const JsonValue& value);
ReadResult<std::int32_t> read_i32(const JsonValue& value);
ReadResult<std::int64_t> read_i64(const JsonValue& value);
// Any number, rounded to the nearest f32 (beyond the f32 range: infinite); "f32".
ReadResult<float> read_f32(const JsonValue& value);

// Null gives none; anything else is decoded by `inner`.
template <class T, class F>
ReadResult<std::optional<T>> read_optional(const JsonValue& value, F&& inner) {
  if (value.is_null()) return std::optional<T>{};
  ReadResult<T> r = inner(value);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>{std::move(*r)};
}

// An array ("a sequence"), elements decoded in order by `element`.
template <class T, class F>
ReadResult<std::vector<T>> read_list(const JsonValue& value, F&& element) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.as_array().size());
  for (const JsonValue& item : value.as_array()) {
    ReadResult<T> r = element(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// An array of exactly N elements, each decoded by `element` in order: a non-array is
// "invalid type: {}, expected an array of length N"; the present elements are decoded first,
// then a shorter array fails with "invalid length {len}, expected an array of length N" and
// a longer one with "invalid length {len}, expected fewer elements in array".
template <std::size_t N, class T, class F>
ReadResult<std::array<T, N>> read_fixed(const JsonValue& value, F&& element) {
  const std::string expected = "an array of length " + std::to_string(N);
  if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
  const JsonValue::Array& items = value.as_array();
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N && i < items.size(); ++i) {
    ReadResult<T> r = element(items[i]);
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = std::move(*r);
  }
  if (items.size() < N) return std::unexpected(invalid_length(items.size(), expected));
  if (items.size() > N) {
    return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
  }
  return out;
}

ReadResult<Color> read_color(const JsonValue& value);                      // [r, g, b, a]
ReadResult<std::array<std::uint8_t, 3>> read_rgb(const JsonValue& value);  // [r, g, b]
ReadResult<Vec2> read_vec2(const JsonValue& value);                        // [x, y]

void write_color(JsonWriter& w, Color c);
void write_rgb(JsonWriter& w, const std::array<std::uint8_t, 3>& rgb);
void write_vec2(JsonWriter& w, Vec2 v);

// Enumerations ---------------------------------------------------------------------------

// A variant of an externally tagged enumeration: written as its word (Unit) or as a one-key
// object {word: content} (Newtype: one inner value; Struct: an object of named fields).
enum class VariantForm : std::uint8_t { Unit, Newtype, Struct };

struct VariantSpec {
  std::string_view word;
  VariantForm form = VariantForm::Unit;
};

struct TaggedValue {
  std::size_t index = 0;               // into the variant list
  const JsonValue* content = nullptr;  // Newtype/Struct content; null for Unit
};

// A string names a variant; an object with exactly one member names it by key and carries
// the content. Failures: "invalid value: map, expected map with a single key",
// "invalid type: {}, expected string or map", "unknown variant ...", a Unit variant whose
// content is not null "invalid type: {}, expected unit", a bare word for a Newtype or Struct
// variant "invalid type: unit variant, expected newtype variant" / "... struct variant".
// Struct content is not checked here: decode it with read_record_object(..., "struct variant").
ReadResult<TaggedValue> read_tagged(const JsonValue& value, std::span<const VariantSpec> variants);

// An enumeration whose variants carry nothing: the index of the word.
ReadResult<std::size_t> read_unit_enum(const JsonValue& value,
                                       std::span<const std::string_view> words);

// Maps -------------------------------------------------------------------------------------

// An array of [key, value] pairs ascending by key (ids numerically, names by UTF-8 bytes),
// whatever the map's internal order. `write_key(w, key)` and `write_value(w, value)`.
template <class Map, class WriteKey, class WriteValue>
void write_sorted_pairs(JsonWriter& w, const Map& map, WriteKey&& write_key,
                        WriteValue&& write_value) {
  using Entry = typename Map::value_type;
  std::vector<const Entry*> entries;
  entries.reserve(map.size());
  for (const Entry& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->first < b->first; });
  w.begin_array();
  for (const Entry* e : entries) {
    w.begin_array();
    write_key(w, e->first);
    write_value(w, e->second);
    w.end_array();
  }
  w.end_array();
}

// Reads the pair form into `out` (cleared first): "a sequence" for a non-array; each element
// an array of exactly two ("a tuple of size 2"), decoded key then value; a later pair with
// the same key replaces the earlier one.
template <class Map, class ReadKey, class ReadValue>
ReadStatus read_pairs_into_map(const JsonValue& value, Map& out, ReadKey&& read_key,
                               ReadValue&& read_value) {
  out.clear();
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  constexpr std::string_view kTuple = "a tuple of size 2";
  for (const JsonValue& element : value.as_array()) {
    if (!element.is_array()) return std::unexpected(invalid_type(element, kTuple));
    const JsonValue::Array& items = element.as_array();
    if (items.empty()) return std::unexpected(invalid_length(0, kTuple));
    auto k = read_key(items[0]);
    if (!k) return std::unexpected(std::move(k.error()));
    if (items.size() < 2) return std::unexpected(invalid_length(1, kTuple));
    auto v = read_value(items[1]);
    if (!v) return std::unexpected(std::move(v.error()));
    if (items.size() > 2) {
      return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
    }
    out.insert_or_assign(std::move(*k), std::move(*v));
  }
  return {};
}

}  // namespace pelorin::models
