/*
 * Shared reading and writing rules for project records: fixed error texts, record decoding in
 * object or positional form, single-value readers and writers, and tagged enumerations. A record
 * reader supplies a RecordShape listing its fields and a FieldDecoder called with a field index
 * and its value, and these functions decide which values reach that decoder and in what order.
 * Each reader returns an error text on the first failure and stops there.
 */
#include "persist/record.hpp"

#include <cmath>
#include <limits>

namespace pelorin::models {

ReadError invalid_type_text(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

ReadError invalid_type(const JsonValue& value, std::string_view expected) {
  return invalid_type_text(describe_json_value(value), expected);
}

ReadError invalid_value_text(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

ReadError invalid_value(const JsonValue& value, std::string_view expected) {
  return invalid_value_text(describe_json_value(value), expected);
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected ";
  out += expected;
  return out;
}

ReadError missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

ReadError duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

// Joins the accepted words by count, e.g. word `x` with words a, b, c gives "unknown variant `x`,
// expected one of `a`, `b`, `c`"; two words use "or", and none gives "expected nothing".
ReadError unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string out = "unknown variant `";
  out += word;
  out += "`, expected ";
  const auto ticked = [](std::string_view w) { return "`" + std::string(w) + "`"; };
  if (words.empty()) {
    out += "nothing";
  } else if (words.size() == 1) {
    out += ticked(words[0]);
  } else if (words.size() == 2) {
    out += ticked(words[0]) + " or " + ticked(words[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) out += ", ";
      out += ticked(words[i]);
    }
  }
  return out;
}

// Records ---------------------------------------------------------------------------------------

std::string record_array_expectation(const RecordShape& shape) {
  // E.g. a shape named Foo with 2 fields gives "struct Foo with 2 elements"; used as the
  // expectation in length errors of the positional form.
  std::string out = "struct ";
  out += shape.name;
  out += " with ";
  out += std::to_string(shape.fields.size());
  out += shape.fields.size() == 1 ? " element" : " elements";
  return out;
}

namespace {

// Matches each member to a field by key or alias, hands it to decode in member order (the object's
// key order), then checks that every Required field appeared; fields of other rules may be absent.
ReadStatus decode_object(const JsonValue::Object& members, const RecordShape& shape,
                         const FieldDecoder& decode) {
  const std::size_t n = shape.fields.size();
  // Records have few fields; a small fixed table avoids an allocation per record.
  constexpr std::size_t kInline = 64;
  // Fields up to 64 use the stack table; larger shapes switch the seen and mark lambdas to the
  // heap vector.
  bool seen_inline[kInline] = {};
  std::vector<bool> seen_heap;
  if (n > kInline) seen_heap.assign(n, false);
  const auto seen = [&](std::size_t i) -> bool { return n > kInline ? seen_heap[i] : seen_inline[i]; };
  const auto mark = [&](std::size_t i) {
    if (n > kInline) {
      seen_heap[i] = true;
    } else {
      seen_inline[i] = true;
    }
  };

  for (const JsonMember& member : members) {
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      const RecordField& f = shape.fields[i];
      if (member.key == f.key || (!f.alias.empty() && member.key == f.alias)) {
        index = i;
        break;
      }
    }
    if (index == n) continue;  // unknown key: skipped with its value
    // A field given under both its key and its alias counts as a duplicate, and the error always
    // names the key, even when the alias came second.
    if (seen(index)) return std::unexpected(duplicate_field(shape.fields[index].key));
    mark(index);
    if (auto st = decode(index, member.value); !st) return st;
  }
  // Runs only after every present member decoded, so a bad value is reported before a missing
  // field.
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen(i) && shape.fields[i].rule == FieldRule::Required) {
      return std::unexpected(missing_field(shape.fields[i].key));
    }
  }
  return {};
}

}  // namespace

ReadStatus read_record_object(const JsonValue& value, const RecordShape& shape,
                              const FieldDecoder& decode, std::string_view expected) {
  // Only the object form; an array here fails as the wrong type with the caller's expected text.
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  return decode_object(value.as_object(), shape, decode);
}

ReadStatus read_record_array(const JsonValue& value, const RecordShape& shape,
                             const FieldDecoder& decode) {
  if (!value.is_array()) {
    return std::unexpected(invalid_type(value, "struct " + std::string(shape.name)));
  }
  const JsonValue::Array& items = value.as_array();
  const std::size_t n = shape.fields.size();
  // Elements map to fields by position; a short array decodes what it has, a long one decodes the
  // first n before failing.
  const std::size_t present = std::min(items.size(), n);
  for (std::size_t i = 0; i < present; ++i) {
    if (auto st = decode(i, items[i]); !st) return st;
  }
  // A short array passes only if every missing field is Defaulted; e.g. 3 fields, 1 element and
  // field 1 Required gives "invalid length 1, expected struct X with 3 elements".
  for (std::size_t i = present; i < n; ++i) {
    if (shape.fields[i].rule != FieldRule::Defaulted) {
      return std::unexpected(invalid_length(i, record_array_expectation(shape)));
    }
  }
  if (items.size() > n) {
    return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
  }
  return {};
}

ReadStatus read_record(const JsonValue& value, const RecordShape& shape,
                       const FieldDecoder& decode) {
  // Accepts either form; anything else fails as "struct {name}".
  if (value.is_object()) return decode_object(value.as_object(), shape, decode);
  if (value.is_array()) return read_record_array(value, shape, decode);
  return std::unexpected(invalid_type(value, "struct " + std::string(shape.name)));
}

// Single values ---------------------------------------------------------------------------------

ReadResult<bool> read_bool(const JsonValue& value) {
  if (!value.is_bool()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.as_bool();
}

ReadResult<std::string> read_string(const JsonValue& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.as_string();
}

ReadResult<std::string> read_path(const JsonValue& value) {
  // Same as read_string except for the expectation text in its error.
  if (!value.is_string()) return std::unexpected(invalid_type(value, "path string"));
  return value.as_string();
}

namespace {

// An integer of either class that fits T; doubles are the wrong kind, out-of-range
// integers an unacceptable value. Never wraps.
template <class T>
ReadResult<T> read_integer(const JsonValue& value, std::string_view expected) {
  // E.g. for u8, 300 fails as "invalid value: integer `300`, expected u8"; -1 for an unsigned type
  // fails as a value; 2.0 fails as a type.
  if (value.is_uint()) {
    const std::uint64_t u = value.as_uint();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(invalid_value(value, expected));
    }
    return static_cast<T>(u);
  }
  if (value.is_neg_int()) {
    const std::int64_t i = value.as_neg_int();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return std::unexpected(invalid_value(value, expected));
      }
      return static_cast<T>(i);
    } else {
      return std::unexpected(invalid_value(value, expected));
    }
  }
  return std::unexpected(invalid_type(value, expected));
}

// Rounds to the nearest f32 with ties to even; magnitudes that round beyond the largest f32
// become infinite (a plain cast of such a double is undefined).
float to_f32(double d) {
  // NaN passes through as NaN rather than failing.
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // The midpoint between the largest f32 and 2^128; at or beyond it the value rounds away.
  constexpr double kLimit = 340282356779733661637539395458142568448.0;  // 0x1.ffffffp127
  // Below the limit the cast rounds to a finite f32, so only values past it turn infinite.
  if (d >= kLimit) return std::numeric_limits<float>::infinity();
  if (d <= -kLimit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

ReadResult<std::uint8_t> read_u8(const JsonValue& v) { return read_integer<std::uint8_t>(v, "u8"); }
ReadResult<std::uint32_t> read_u32(const JsonValue& v) {
  return read_integer<std::uint32_t>(v, "u32");
}
ReadResult<std::uint64_t> read_u64(const JsonValue& v) {
  return read_integer<std::uint64_t>(v, "u64");
}
ReadResult<std::int32_t> read_i32(const JsonValue& v) { return read_integer<std::int32_t>(v, "i32"); }
ReadResult<std::int64_t> read_i64(const JsonValue& v) { return read_integer<std::int64_t>(v, "i64"); }

ReadResult<float> read_f32(const JsonValue& value) {
  // Integer literals are accepted and converted, e.g. 3 reads as 3.0f; a value too large for f32
  // reads as infinity rather than failing.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
  return to_f32(value.number_value());
}

ReadResult<Color> read_color(const JsonValue& value) {
  // Four u8 elements in order; any element out of range fails through read_u8.
  auto c = read_fixed<4, std::uint8_t>(value, read_u8);
  if (!c) return std::unexpected(std::move(c.error()));
  return Color{(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
}

ReadResult<std::array<std::uint8_t, 3>> read_rgb(const JsonValue& value) {
  return read_fixed<3, std::uint8_t>(value, read_u8);
}

ReadResult<Vec2> read_vec2(const JsonValue& value) {
  auto v = read_fixed<2, float>(value, read_f32);
  if (!v) return std::unexpected(std::move(v.error()));
  return Vec2{(*v)[0], (*v)[1]};
}

// Four unsigned integers in r, g, b, a order.
void write_color(JsonWriter& w, Color c) {
  w.begin_array();
  w.uint_value(c.r);
  w.uint_value(c.g);
  w.uint_value(c.b);
  w.uint_value(c.a);
  w.end_array();
}

void write_rgb(JsonWriter& w, const std::array<std::uint8_t, 3>& rgb) {
  w.begin_array();
  for (std::uint8_t b : rgb) w.uint_value(b);
  w.end_array();
}

// A non-finite component makes the writer record its failure; see f32_value.
void write_vec2(JsonWriter& w, Vec2 v) {
  w.begin_array();
  w.f32_value(v.x);
  w.f32_value(v.y);
  w.end_array();
}

// Enumerations ----------------------------------------------------------------------------------

ReadResult<TaggedValue> read_tagged(const JsonValue& value,
                                    std::span<const VariantSpec> variants) {
  // Lists every accepted word in variant order for the error text.
  const auto unknown = [&](std::string_view word) {
    std::vector<std::string_view> words;
    words.reserve(variants.size());
    for (const VariantSpec& v : variants) words.push_back(v.word);
    return std::unexpected(unknown_variant(word, words));
  };
  const auto find = [&](std::string_view word) -> std::size_t {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i].word == word) return i;
    }
    return variants.size();
  };

  // A bare string names a variant without data, so only Unit variants are valid here; naming a
  // newtype or struct variant fails as the wrong variant type.
  if (value.is_string()) {
    const std::size_t i = find(value.as_string());
    if (i == variants.size()) return unknown(value.as_string());
    switch (variants[i].form) {
      case VariantForm::Unit: return TaggedValue{i, nullptr};
      case VariantForm::Newtype:
        return std::unexpected(invalid_type_text("unit variant", "newtype variant"));
      case VariantForm::Struct:
        return std::unexpected(invalid_type_text("unit variant", "struct variant"));
    }
  }
  // Map form: one key naming the variant, its value the variant's data.
  if (value.is_object()) {
    const JsonValue::Object& members = value.as_object();
    // Both an empty object and one with several keys fail with the same text.
    if (members.size() != 1) return std::unexpected(invalid_value_text("map", "map with a single key"));
    const JsonMember& m = members.front();
    const std::size_t i = find(m.key);
    if (i == variants.size()) return unknown(m.key);
    if (variants[i].form == VariantForm::Unit) {
      // A unit variant in map form must carry null, e.g. {"Cut": null}; any other value is a type
      // error.
      if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit"));
      return TaggedValue{i, nullptr};
    }
    // The pointer refers into value's own member list, so the result is only usable while value
    // lives unchanged.
    return TaggedValue{i, &m.value};
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

ReadResult<std::size_t> read_unit_enum(const JsonValue& value,
                                       std::span<const std::string_view> words) {
  // Treats every word as a Unit variant, so both "word" and {"word": null} are accepted.
  std::vector<VariantSpec> variants;
  variants.reserve(words.size());
  for (std::string_view w : words) variants.push_back(VariantSpec{w, VariantForm::Unit});
  auto tagged = read_tagged(value, variants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // The position of the word in words.
  return tagged->index;
}

}  // namespace pelorin::models
