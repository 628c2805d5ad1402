#pragma once
// The JSON layer of project files: a value tree, a strict parser with fixed error texts, and
// a pretty writer with fixed number texts. Our own, because the file format fixes both.
//
// The public face of project files is pelorin/models/persist/file.hpp (save, load, text);
// everything else lives here in src/persist/:
//   json.hpp          value tree, parser, writer, number and value-description texts
//   record.hpp        the common record rules: object and positional forms, single values,
//                     enumerations, optional values, lists, maps as sorted pairs
//   record_table.hpp  one table per record driving its reader and writer
//   values.hpp        Param / Keyframe / Easing, Rational / RationalTime / TimeRange
//   record_tables.hpp the table and codec of every model record below the project
//   records.hpp       the records whose form is a tagged choice: clip source, shape, generator
//   document.hpp      the schema header, the legacy envelope, the Project record and the
//                     id counters a load raises

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin::models {

struct JsonMember;

// One value of a parsed document. Numbers keep the class of their literal: an integer
// literal within 0..2^64-1 is UInt, one within -2^63..-1 is NegInt, every other literal
// (fraction, exponent, out of both ranges, -0) is Double.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, UInt, NegInt, Double, String, Array, Object };
  using Array = std::vector<JsonValue>;
  // Sorted by key bytes, each key once (a key repeated in the text keeps its later value).
  using Object = std::vector<JsonMember>;

  JsonValue() = default;  // null
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool b);
  static JsonValue uint(std::uint64_t u);
  static JsonValue neg_int(std::int64_t i);  // i < 0
  static JsonValue number(double d);
  // An integer in its proper class: UInt when i >= 0, NegInt otherwise.
  static JsonValue integer(std::int64_t i);
  static JsonValue string(std::string s);
  static JsonValue array(Array items = {});
  // Takes members in any order; sorts them by key and keeps the last of equal keys.
  static JsonValue object(Object members = {});

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_uint() const noexcept { return kind() == Kind::UInt; }
  bool is_neg_int() const noexcept { return kind() == Kind::NegInt; }
  bool is_integer() const noexcept { return is_uint() || is_neg_int(); }
  bool is_double() const noexcept { return kind() == Kind::Double; }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Each accessor requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_neg_int() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  // Any number as a double (integers converted).
  double number_value() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Object lookups (null when absent or when this is not an object).
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Object edits (no effect when this is not an object); set keeps the order by key.
  void set(std::string_view key, JsonValue value);
  // The removed value, or none.
  std::optional<JsonValue> remove(std::string_view key);

  friend bool operator==(const JsonValue&, const JsonValue&);

 private:
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                            std::string, Array, Object>;
  Data data_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Parsing ------------------------------------------------------------------------------

// Arrays and objects nested deeper than this fail with "recursion limit exceeded".
inline constexpr std::size_t kJsonMaxDepth = 127;
// A document of more values fails with "too many values in one document", which bounds the
// tree's memory (a compact text spends as little as two bytes per value, the tree ~40).
inline constexpr std::size_t kJsonMaxValues = 4'000'000;

struct JsonParseError {
  std::string message;  // one of the fixed parser texts, e.g. "expected value"
  std::size_t line = 1;    // from 1
  std::size_t column = 0;  // 1-based byte column of the offending character; at the end of
                           // the text the column of the last character
  // "{message} at line {line} column {column}"
  std::string to_string() const;
  friend bool operator==(const JsonParseError&, const JsonParseError&) = default;
};

// Strict RFC 8259: no comments, trailing commas, NaN/Infinity, leading zeros or byte-order
// mark; only whitespace after the value. Strings must be valid UTF-8 with escapes that form
// whole code points (lone surrogates refused). Never throws, never recurses past the limit.
std::expected<JsonValue, JsonParseError> parse_json(std::string_view text);

// Texts ----------------------------------------------------------------------------------

// The file's number text of an f32: shortest digits that read back to the same f32, plain
// between 1e-6 and 1e12 ("0.05", "12.5", "100.0"), else exponent form ("1e+13", "1.5e-7");
// zero "0.0", negative zero "-0.0". Requires a finite value.
std::string json_f32_text(float value);
// The same rules over the shortest digits of a double (used in value descriptions).
std::string json_f64_text(double value);

// How a reader error names an offending value: "null", "boolean `true`", "integer `-1`",
// "floating point `2.0`", "string \"abc\"" (quoted and escaped), "sequence", "map".
std::string describe_json_value(const JsonValue& value);

// Writing ----------------------------------------------------------------------------------

// The pretty writer: two-space indentation; every object member and array element on its
// own line; "{}" and "[]" when empty; ": " after keys; no trailing spaces; strings escape
// only \" \\ \b \t \n \f \r and \u00xx for other bytes below 0x20.
//
// Writers of records call key() then one value call (or begin_*) for each field they write,
// and one value call per array element. Writing never throws; a value that has no form in
// the file (non-finite float, text that is not UTF-8) records the first failure in error()
// and writes a placeholder, and the caller checks error() before using the text.
class JsonWriter {
 public:
  JsonWriter();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // The next member's key, inside an object.
  void key(std::string_view name);

  void null_value();
  void bool_value(bool b);
  void uint_value(std::uint64_t u);
  void int_value(std::int64_t i);
  // Fails with "cannot write a number that is not finite" on NaN or infinity.
  void f32_value(float f);
  // The same for a double (value trees only; no model field is wider than f32).
  void f64_value(double d);
  // Fails with "string contains invalid UTF-8 characters" on a text that is not UTF-8.
  void string_value(std::string_view s);
  // A file path; fails with "path contains invalid UTF-8 characters" when not UTF-8.
  void path_value(std::string_view path);

  // Records a failure; the first one is kept.
  void fail(std::string message);
  const std::optional<std::string>& error() const noexcept { return error_; }

  // One open container on the way to a value: the key being written (objects), the element
  // position (arrays), and the unsigned number written under an "id" key, if any.
  struct PathStep {
    bool array = false;
    std::string key;
    std::size_t index = 0;
    std::optional<std::uint64_t> id;
  };
  // Where a number that is not finite was met first, outermost container first; empty when
  // none was.
  const std::vector<PathStep>& non_finite_path() const noexcept { return non_finite_path_; }
  // That number.
  double non_finite_value() const noexcept { return non_finite_value_; }

  const std::string& text() const noexcept { return out_; }
  std::string take_text() { return std::move(out_); }
  // Values written so far, counted as the parser counts them (containers included, keys not).
  std::size_t value_count() const noexcept { return values_; }

 private:
  void before_value();
  void newline_indent();
  void close(char bracket);
  void append_escaped(std::string_view s);
  void non_finite_number(double value);

  std::string out_;
  std::vector<PathStep> path_;
  std::vector<PathStep> non_finite_path_;
  double non_finite_value_ = 0.0;
  // One entry per open container: whether it already holds an element.
  std::vector<bool> has_elements_;
  bool after_key_ = false;
  std::size_t values_ = 0;
  std::optional<std::string> error_;
};

// A whole value tree in the pretty form (documents of tests and the legacy rewrite).
// Doubles are written by json_f64_text rules; a non-finite double fails the writer.
void write_json_value(JsonWriter& writer, const JsonValue& value);

}  // namespace pelorin::models
