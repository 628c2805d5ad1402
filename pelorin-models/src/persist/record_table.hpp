#pragma once
// One table per record drives both its reader and its writer: each row names the key, the
// member it holds, the rule for an absent key and when the writer leaves the key out. Rows
// are found by key when reading, so their order only sets the written order and the array
// form's positions.
//
//   inline constexpr auto kCropTable = record_table("CropRect",
//       member<&CropRect::x>("x"), member<&CropRect::y>("y"), ...);
//   template <> struct Codec<CropRect> : TableCodec<kCropTable> {};
//
// Codec<CropRect>::read(value) and Codec<CropRect>::write(w, crop) then read and write it.
// A member's file form comes from its type (Codec<T> below); `member<&R::m, Skip, Codec>`
// names a skip rule (skip::...) and, rarely, another form (PathCodec).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "persist/document.hpp"
#include "persist/json.hpp"
#include "persist/record.hpp"
#include "persist/records.hpp"
#include "persist/values.hpp"

namespace pelorin::models::records_detail {

// Codecs: how one value type is read and written -------------------------------------------

template <class T>
struct Codec;

// A codec made of a reader and a writer function.
template <auto Read, auto Write>
struct FnCodec {
  static auto read(const JsonValue& v) { return Read(v); }
  template <class T>
  static void write(JsonWriter& w, const T& value) {
    Write(w, value);
  }
};

template <>
struct Codec<bool> {
  static ReadResult<bool> read(const JsonValue& v) { return read_bool(v); }
  static void write(JsonWriter& w, bool b) { w.bool_value(b); }
};
template <>
struct Codec<float> {
  static ReadResult<float> read(const JsonValue& v) { return read_f32(v); }
  static void write(JsonWriter& w, float f) { w.f32_value(f); }
};
template <>
struct Codec<std::uint8_t> {
  static ReadResult<std::uint8_t> read(const JsonValue& v) { return read_u8(v); }
  static void write(JsonWriter& w, std::uint8_t u) { w.uint_value(u); }
};
template <>
struct Codec<std::uint32_t> {
  static ReadResult<std::uint32_t> read(const JsonValue& v) { return read_u32(v); }
  static void write(JsonWriter& w, std::uint32_t u) { w.uint_value(u); }
};
template <>
struct Codec<std::uint64_t> {
  static ReadResult<std::uint64_t> read(const JsonValue& v) { return read_u64(v); }
  static void write(JsonWriter& w, std::uint64_t u) { w.uint_value(u); }
};
template <>
struct Codec<std::int32_t> {
  static ReadResult<std::int32_t> read(const JsonValue& v) { return read_i32(v); }
  static void write(JsonWriter& w, std::int32_t i) { w.int_value(i); }
};
template <>
struct Codec<std::int64_t> {
  static ReadResult<std::int64_t> read(const JsonValue& v) { return read_i64(v); }
  static void write(JsonWriter& w, std::int64_t i) { w.int_value(i); }
};
template <>
struct Codec<std::string> {
  static ReadResult<std::string> read(const JsonValue& v) { return read_string(v); }
  static void write(JsonWriter& w, const std::string& s) { w.string_value(s); }
};
// A file path: its own expectation and its own UTF-8 failure.
struct PathCodec {
  static ReadResult<std::string> read(const JsonValue& v) { return read_path(v); }
  static void write(JsonWriter& w, const std::string& s) { w.path_value(s); }
};

template <class Id, ReadResult<Id> (*Read)(const JsonValue&)>
struct IdCodec {
  static ReadResult<Id> read(const JsonValue& v) { return Read(v); }
  static void write(JsonWriter& w, Id id) { w.uint_value(id.value); }
};
template <> struct Codec<ClipId> : IdCodec<ClipId, read_clip_id> {};
template <> struct Codec<TrackId> : IdCodec<TrackId, read_track_id> {};
template <> struct Codec<MediaId> : IdCodec<MediaId, read_media_id> {};
template <> struct Codec<MarkerId> : IdCodec<MarkerId, read_marker_id> {};

template <> struct Codec<Color> : FnCodec<read_color, write_color> {};
template <> struct Codec<Vec2> : FnCodec<read_vec2, write_vec2> {};
template <> struct Codec<Easing> : FnCodec<read_easing, write_easing> {};
// Rational, RationalTime and TimeRange: by their tables, at the end of this file.

template <class T>
struct Codec<Param<T>> {
  static ReadResult<Param<T>> read(const JsonValue& v) { return read_param<T>(v); }
  static void write(JsonWriter& w, const Param<T>& p) { write_param(w, p); }
};

template <class T>
struct Codec<Keyframe<T>> {
  static ReadResult<Keyframe<T>> read(const JsonValue& v) { return read_keyframe<T>(v); }
  static void write(JsonWriter& w, const Keyframe<T>& kf) { write_keyframe(w, kf); }
};

// Fixed-length arrays: exactly N elements.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static ReadResult<std::array<T, N>> read(const JsonValue& v) {
    return read_fixed<N, T>(v, [](const JsonValue& e) { return Codec<T>::read(e); });
  }
  static void write(JsonWriter& w, const std::array<T, N>& items) {
    w.begin_array();
    for (const T& item : items) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Null for none.
template <class T>
struct Codec<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const JsonValue& v) {
    return read_optional<T>(v, [](const JsonValue& e) { return Codec<T>::read(e); });
  }
  static void write(JsonWriter& w, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(w, *value);
    } else {
      w.null_value();
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const JsonValue& v) {
    return read_list<T>(v, [](const JsonValue& e) { return Codec<T>::read(e); });
  }
  static void write(JsonWriter& w, const std::vector<T>& items) {
    w.begin_array();
    for (const T& item : items) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Maps are [key, value] pairs ascending by key.
template <class K, class V>
struct Codec<std::map<K, V>> {
  static ReadResult<std::map<K, V>> read(const JsonValue& v) {
    std::map<K, V> out;
    auto st = read_pairs_into_map(
        v, out, [](const JsonValue& e) { return Codec<K>::read(e); },
        [](const JsonValue& e) { return Codec<V>::read(e); });
    if (!st) return std::unexpected(std::move(st.error()));
    return out;
  }
  static void write(JsonWriter& w, const std::map<K, V>& map) {
    write_sorted_pairs(
        w, map, [](JsonWriter& ww, const K& k) { Codec<K>::write(ww, k); },
        [](JsonWriter& ww, const V& value) { Codec<V>::write(ww, value); });
  }
};

// Records whose file form is a tagged choice, with their own reader and writer; the codecs of
// the records read and written by their field tables follow the tables (record_tables.hpp).
template <> struct Codec<ProjectSchema> : FnCodec<deserialize_project_schema, write_project_schema> {};
template <> struct Codec<ClipSource> : FnCodec<read_clip_source, write_clip_source> {};
template <> struct Codec<Shape> : FnCodec<read_shape, write_shape> {};

// The word of a variant: readers find kinds by their position in the same list. Only a value
// cast from outside the enumeration could miss; keep the text well-formed.
template <std::size_t N, class Kind>
std::string_view variant_word(const VariantSpec (&variants)[N], Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return variants[index < N ? index : 0].word;
}

// Skip rules: when the writer leaves a member out ------------------------------------------

namespace skip {

struct Never {};
struct IfFalse {
  static bool test(bool b) { return !b; }
};
struct IfTrue {
  static bool test(bool b) { return b; }
};
// Numbers equal to zero (-0.0 too).
struct IfZero {
  template <class T>
  static bool test(T value) {
    return value == T{};
  }
};
// Empty containers and texts, absent optionals.
struct IfEmpty {
  template <class T>
  static bool test(const T& value) {
    if constexpr (requires { value.empty(); }) {
      return value.empty();
    } else {
      return !value.has_value();
    }
  }
};
template <float V>
struct IfEqual {
  static bool test(float value) { return value == V; }
};
// A constant parameter of value V (keyframed ones are always written).
template <float V>
struct IfConstant {
  static bool test(const ScalarParam& p) {
    const float* c = p.constant_value();
    return c != nullptr && *c == V;
  }
};
// Any other rule: a predicate on the member's value.
template <auto Predicate>
struct If {
  template <class T>
  static bool test(const T& value) {
    return Predicate(value);
  }
};

}  // namespace skip

// Tables --------------------------------------------------------------------------------

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

// One row: the key with its absence rule, and the member's reader, writer and skip rule.
template <class R>
struct TableRow {
  RecordField field;
  ReadStatus (*read)(R& record, const JsonValue& value);
  void (*write)(JsonWriter& w, const R& record);
  bool (*skip)(const R& record);  // null: always written
};

template <auto M, class Skip = skip::Never,
          class C = Codec<typename MemberPointer<decltype(M)>::Type>>
constexpr TableRow<typename MemberPointer<decltype(M)>::Record> member(
    std::string_view key, FieldRule rule = FieldRule::Required, std::string_view alias = {}) {
  using R = typename MemberPointer<decltype(M)>::Record;
  TableRow<R> row{
      RecordField{key, rule, alias},
      [](R& r, const JsonValue& v) -> ReadStatus { return assign(r.*M, C::read(v)); },
      [](JsonWriter& w, const R& r) { C::write(w, r.*M); },
      nullptr,
  };
  if constexpr (!std::is_same_v<Skip, skip::Never>) {
    row.skip = [](const R& r) -> bool { return Skip::test(r.*M); };
  }
  return row;
}

template <class R, std::size_t N>
struct RecordTable {
  using Record = R;
  std::string_view name;  // errors say "struct {name}"
  std::array<RecordField, N> fields;
  std::array<TableRow<R>, N> rows;

  constexpr RecordShape shape() const { return RecordShape{name, fields}; }
};

template <class R, class... Rows>
constexpr RecordTable<R, 1 + sizeof...(Rows)> record_table(std::string_view name,
                                                           TableRow<R> first, Rows... rest) {
  return {name, {first.field, rest.field...}, {first, rest...}};
}

// Reads the object or array form into `out`, whose members already hold the defaults.
template <class R, std::size_t N>
ReadStatus read_table_into(const JsonValue& value, const RecordTable<R, N>& table, R& out) {
  return read_record(value, table.shape(), [&](std::size_t i, const JsonValue& f) {
    return table.rows[i].read(out, f);
  });
}

// The object form only; `expected` names the form on a non-object ("struct variant").
template <class R, std::size_t N>
ReadStatus read_table_object_into(const JsonValue& value, const RecordTable<R, N>& table, R& out,
                                  std::string_view expected) {
  return read_record_object(
      value, table.shape(),
      [&](std::size_t i, const JsonValue& f) { return table.rows[i].read(out, f); }, expected);
}

// Reads a record starting from `defaults`.
template <class R, std::size_t N>
ReadResult<R> read_table(const JsonValue& value, const RecordTable<R, N>& table,
                         R defaults = R{}) {
  auto st = read_table_into(value, table, defaults);
  if (!st) return std::unexpected(std::move(st.error()));
  return defaults;
}

// The members of an open object, in table order, leaving out those the skip rules name.
template <class R, std::size_t N>
void write_table_members(JsonWriter& w, const RecordTable<R, N>& table, const R& record) {
  for (const TableRow<R>& row : table.rows) {
    if (row.skip != nullptr && row.skip(record)) continue;
    w.key(row.field.key);
    row.write(w, record);
  }
}

// The record as one object.
template <class R, std::size_t N>
void write_table(JsonWriter& w, const RecordTable<R, N>& table, const R& record) {
  w.begin_object();
  write_table_members(w, table, record);
  w.end_object();
}

// A struct variant of a tagged enumeration: {word: {members}}.
template <class R, std::size_t N>
void write_struct_variant(JsonWriter& w, std::string_view word, const RecordTable<R, N>& table,
                          const R& record) {
  w.begin_object();
  w.key(word);
  write_table(w, table, record);
  w.end_object();
}

// The codec of a record that is read and written by its table alone.
template <const auto& Table>
struct TableCodec {
  using Record = typename std::remove_cvref_t<decltype(Table)>::Record;
  static ReadResult<Record> read(const JsonValue& v) { return read_table(v, Table); }
  static void write(JsonWriter& w, const Record& record) { write_table(w, Table, record); }
};

// Time values -------------------------------------------------------------------------------------

inline constexpr auto kRationalTable =
    record_table("Rational", member<&Rational::num>("num"), member<&Rational::den>("den"));
template <> struct Codec<Rational> : TableCodec<kRationalTable> {};
inline constexpr auto kRationalTimeTable =
    record_table("RationalTime", member<&RationalTime::value>("value"),
                 member<&RationalTime::rate>("rate"));
template <> struct Codec<RationalTime> : TableCodec<kRationalTimeTable> {};
inline constexpr auto kTimeRangeTable =
    record_table("TimeRange", member<&TimeRange::start>("start"),
                 member<&TimeRange::duration>("duration"));
template <> struct Codec<TimeRange> : TableCodec<kTimeRangeTable> {};

}  // namespace pelorin::models::records_detail
