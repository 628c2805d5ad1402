/*
 * Holds the JSON value tree, its parser and its writer for project documents. JsonValue keeps
 * object members sorted by key bytes with duplicates collapsed, so find, set and remove can
 * binary-search. parse_json builds such trees with a recursive Parser bounded by kJsonMaxDepth and
 * kJsonMaxValues. JsonWriter emits indented text through begin, key, value and end calls, and
 * tracks a path of keys, array positions and ids so a failure can be located. Only its first error
 * is kept. Finite numbers are written as shortest round-trip digits laid out by layout_number.
 */
#include "persist/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "pelorin/models/format.hpp"
#include "pelorin/unicode/utf8.hpp"

namespace pelorin::models {

// Value tree -----------------------------------------------------------------------------

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) { return a.key < b.key; }

// Sorted by key bytes (std::string compares chars as unsigned), last duplicate wins.
void normalise_members(JsonValue::Object& members) {
  // A stable sort keeps members with equal keys in input order, so the last of each run is the one
  // that came last.
  std::stable_sort(members.begin(), members.end(), key_less);
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // For keys a, b, a the sort gives a(first), a(second), b. The first a is skipped because its
    // neighbour has the same key, which leaves a(second) and b.
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // Skips the move when the slot is already in place, so nothing is moved onto itself.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  // Drops the moved-out tail.
  members.resize(out);
}

}  // namespace

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.data_ = b;
  return v;
}

JsonValue JsonValue::uint(std::uint64_t u) {
  JsonValue v;
  v.data_ = u;
  return v;
}

JsonValue JsonValue::neg_int(std::int64_t i) {
  JsonValue v;
  v.data_ = i;
  return v;
}

JsonValue JsonValue::integer(std::int64_t i) {
  // Non-negative values go to UInt, so a 5 built here equals a 5 parsed from text. operator==
  // compares kinds first.
  return i >= 0 ? uint(static_cast<std::uint64_t>(i)) : neg_int(i);
}

JsonValue JsonValue::number(double d) {
  JsonValue v;
  v.data_ = d;
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.data_ = std::move(s);
  return v;
}

JsonValue JsonValue::array(Array items) {
  JsonValue v;
  v.data_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(Object members) {
  // Normalising on construction means any hand-built Object still holds the sorted, unique order
  // that find, set and remove rely on.
  normalise_members(members);
  JsonValue v;
  v.data_ = std::move(members);
  return v;
}

double JsonValue::number_value() const {
  switch (kind()) {
    // Integer kinds convert to double, which rounds above 2^53. Every other kind is read through
    // as_double.
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::NegInt: return static_cast<double>(as_neg_int());
    default: return as_double();
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  // A non-object gives nullptr. The search uses the same byte order as normalise_members, so a
  // member missing from the lower_bound position is absent.
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  // Delegates to the const search, so both overloads find members the same way.
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

void JsonValue::set(std::string_view key, JsonValue value) {
  // Does nothing on a non-object. An existing key gets its value replaced. A new key is inserted
  // at its lower_bound position, so the members stay sorted and unique.
  if (!is_object()) return;
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members.insert(it, JsonMember{std::string(key), std::move(value)});
  }
}

std::optional<JsonValue> JsonValue::remove(std::string_view key) {
  if (!is_object()) return std::nullopt;
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  // Gives nullopt on a non-object or an absent key. Otherwise the value is moved out and its
  // member erased.
  if (it == members.end() || it->key != key) return std::nullopt;
  JsonValue out = std::move(it->value);
  members.erase(it);
  return out;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Kinds must match, so UInt 1 and Double 1.0 are not equal.
  if (a.kind() != b.kind()) return false;
  if (a.is_double()) {
    // Bit patterns, so that -0.0 and 0.0 differ and a tree equals itself.
    double x = a.as_double();
    double y = b.as_double();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  // Every other kind compares the stored alternatives directly, so arrays and objects compare
  // element by element.
  return a.data_ == b.data_;
}

// Number texts --------------------------------------------------------------------------------

namespace {

// Lays out shortest digits `digits` (no sign, no point) whose first digit has decimal
// exponent `exp` by the file's rules.
std::string layout_number(bool negative, std::string_view digits, int exp) {
  std::string out;
  if (negative) out += '-';
  const int n = static_cast<int>(digits.size());
  // Decimal exponents from -6 to 12 are laid out plainly and all others in scientific form. With
  // digits "15": exp -3 gives "0.0015", exp 0 gives "1.5", exp 3 gives "1500.0", and exp 13 gives
  // "1.5e+13".
  if (exp >= -6 && exp <= 12) {
    if (exp < 0) {
      out += "0.";
      // The zeros between the point and the first digit: -exp-1 of them, so exp -1 gives none
      // ("0.15").
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (n > exp + 1) {
      out.append(digits.substr(0, static_cast<std::size_t>(exp + 1)));
      out += '.';
      out.append(digits.substr(static_cast<std::size_t>(exp + 1)));
    } else {
      // The digits end at or before the units place. They are padded with zeros and given ".0", so
      // the text always reads as a float.
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    }
  } else {
    // A single digit has no point in scientific form. For example, "1" with exp -7 gives "1e-7".
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

template <class F>
std::string number_text(F value) {
  // Zero keeps its sign: -0.0 prints as "-0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  // Collects the mantissa digits without the point. For example, "1.25e+02" gives digits "125" and
  // exp 2, which layout_number turns into "125.0".
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::string_view exp_text = text.substr(e + 1);
  // Integer from_chars does not accept a leading '+', so the sign is stripped first.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return layout_number(negative, digits, exp);
}

}  // namespace

// The float instantiation gives the shortest digits at float precision, so a float field saves as
// "0.1" rather than its double expansion.
std::string json_f32_text(float value) { return number_text(value); }
std::string json_f64_text(double value) { return number_text(value); }

std::string describe_json_value(const JsonValue& value) {
  // Names a value for error messages in the reader's wording. NaN and infinities are named before
  // json_f64_text is reached.
  switch (value.kind()) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::UInt: return "integer `" + std::to_string(value.as_uint()) + "`";
    case JsonValue::Kind::NegInt: return "integer `" + std::to_string(value.as_neg_int()) + "`";
    case JsonValue::Kind::Double: {
      const double d = value.as_double();
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d < 0 ? "floating point `-inf`" : "floating point `inf`";
      return "floating point `" + json_f64_text(d) + "`";
    }
    case JsonValue::Kind::String: return "string " + quoted_form(value.as_string());
    case JsonValue::Kind::Array: return "sequence";
    case JsonValue::Kind::Object: return "map";
  }
  // Keeps a return on every path after the exhaustive switch.
  return "null";
}

// Parser ---------------------------------------------------------------------------------------

std::string JsonParseError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Single-use recursive-descent parser over a borrowed view. pos_ walks the bytes, values_ counts
// every value in the document, and error_ holds the first failure. Each parse_ step returns false
// after recording an error, and callers pass that false straight up.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<JsonValue, JsonParseError> run() {
    JsonValue value;
    if (!parse_value(value, 0)) return std::unexpected(std::move(*error_));
    skip_ws();
    // Anything but whitespace after the top value is refused. For example, "1 2" fails at column
    // 3.
    if (pos_ < s_.size()) {
      fail_at(pos_, "trailing characters");
      return std::unexpected(std::move(*error_));
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // Only space, tab, newline and carriage return count as whitespace.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // The position of byte `index`: 1-based line, 1-based byte column. One past the end
  // points at the last byte (column 0 on an empty last line).
  void fail_at(std::size_t index, const char* message) {
    // The first error is kept. Later calls from outer levels as the recursion unwinds do not
    // overwrite it.
    if (error_) return;
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t upto = std::min(index, s_.size());
    for (std::size_t i = 0; i < upto; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column;
    if (index < s_.size()) {
      column = index - line_start + 1;
    } else {
      // One past the end reports the last byte's column, which is size minus line_start.
      column = s_.size() - line_start;
    }
    error_ = JsonParseError{message, line, column};
  }
  bool fail_here(const char* message) {
    fail_at(pos_, message);
    return false;
  }
  bool fail_eof(const char* message) {
    fail_at(s_.size(), message);
    return false;
  }

  bool parse_value(JsonValue& out, std::size_t depth) {
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a value");
    // Counts every value, nested ones included, before parsing it. The value that crosses
    // kJsonMaxValues is the one reported.
    if (++values_ > kJsonMaxValues) return fail_here("too many values in one document");
    switch (peek()) {
      case 'n': return parse_ident("null", JsonValue(), out);
      case 't': return parse_ident("true", JsonValue::boolean(true), out);
      case 'f': return parse_ident("false", JsonValue::boolean(false), out);
      case '"': {
        std::string text;
        ++pos_;
        if (!parse_string_body(text)) return false;
        out = JsonValue::string(std::move(text));
        return true;
      }
      // Depth grows only on containers, and parse_array and parse_object check it.
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        // A leading '+' or '.' is not a number start here and gets "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail_here("expected value");
    }
  }

  bool parse_ident(std::string_view word, JsonValue value, JsonValue& out) {
    // The first letter was already matched by the switch. For example, "nul" at the end fails with
    // EOF, and "nulx" fails at the x. Text after a full word, as in "nullx", is left to the
    // caller.
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() != word[i]) return fail_here("expected ident");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  bool parse_number(JsonValue& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) return fail_eof("EOF while parsing a value");
    // A leading zero may not be followed by another digit. "01" is refused, while "0", "0.5" and
    // "0e3" are accepted.
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_here("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail_here("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return fail_eof("EOF while parsing a value");
      // A digit must follow the point, so "1." and "1.e5" are refused. Likewise a digit must
      // follow the exponent marker and its sign.
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    const std::string_view literal = s_.substr(start, pos_ - start);
    // Integers without a point or exponent become UInt up to 18446744073709551615 and NegInt down
    // to -9223372036854775808.
    if (!is_float) {
      const std::string_view digits = negative ? literal.substr(1) : literal;
      std::uint64_t magnitude = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (r.ec == std::errc()) {
        if (!negative) {
          out = JsonValue::uint(magnitude);
          return true;
        }
        // 2^63 is the magnitude of the int64 minimum. It cannot be negated from a positive int64,
        // so it is mapped directly.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // A magnitude of 0 ("-0") skips this branch and is read below as the double -0.0. An
        // integer too large for 64 bits, such as 18446744073709551616, also reaches the double
        // path.
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          out = JsonValue::neg_int(magnitude == kMinMagnitude
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude));
          return true;
        }
      }
      // -0 and integers beyond both ranges fall through to a double.
    }
    double d = 0.0;
    auto r = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    // from_chars reports values that are too large and values that are too small alike, and leaves
    // d unchanged. magnitude_overflows tells the two apart: "1e400" is refused, while "1e-400"
    // reads as 0.0 with the literal's sign.
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude_overflows(literal)) {
        fail_at(start, "number out of range");
        return false;
      }
      d = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      fail_at(start, "number out of range");
      return false;
    }
    out = JsonValue::number(d);
    return true;
  }

  // For a literal that from_chars refused as out of range: true when it is too large (as
  // opposed to too small). Decided by the decimal exponent of its first non-zero digit.
  static bool magnitude_overflows(std::string_view literal) {
    // Finds the decimal exponent of the first non-zero digit. For "123e306" the integer part gives
    // lead 2; for "0.0001e-400" the fraction gives lead -4. The e-part is then added.
    std::size_t i = 0;
    if (literal[i] == '-') ++i;
    long long lead = 0;  // decimal exponent of the first non-zero digit, before the e-part
    bool found = false;
    long long int_digits = 0;
    std::size_t j = i;
    for (; j < literal.size() && literal[j] >= '0' && literal[j] <= '9'; ++j) {
      if (!found && literal[j] != '0') {
        found = true;
        lead = 0;
      }
      if (found) ++int_digits;
    }
    // The exponent of the leading digit is the count of significant integer digits minus one.
    if (found) lead = int_digits - 1;
    if (j < literal.size() && literal[j] == '.') {
      ++j;
      long long frac_pos = 0;
      for (; j < literal.size() && literal[j] >= '0' && literal[j] <= '9'; ++j) {
        ++frac_pos;
        if (!found && literal[j] != '0') {
          found = true;
          lead = -frac_pos;
        }
      }
    }
    long long exp = 0;
    if (j < literal.size() && (literal[j] == 'e' || literal[j] == 'E')) {
      ++j;
      bool exp_negative = false;
      if (j < literal.size() && (literal[j] == '+' || literal[j] == '-')) {
        exp_negative = literal[j] == '-';
        ++j;
      }
      for (; j < literal.size(); ++j) {
        // The literal was already checked by parse_number, so only digits remain here. The clamp
        // at 1e9 keeps a very long exponent text from overflowing long long.
        exp = std::min<long long>(exp * 10 + (literal[j] - '0'), 1'000'000'000LL);
      }
      if (exp_negative) exp = -exp;
    }
    // A first digit at decimal exponent above 0 means the value is at least 10, so it cannot be
    // too small. At 0 or below the value is under 10, so it cannot be too large. An all-zero
    // literal has no such digit and returns false.
    return found && lead + exp > 0;
  }

  // After the opening quote.
  bool parse_string_body(std::string& out) {
    for (;;) {
      // Copy a run of plain bytes at once.
      const std::size_t run_start = pos_;
      while (pos_ < s_.size()) {
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        // Stops only at bytes that need a check: the closing quote, a backslash, control bytes and
        // non-ASCII. Everything else is appended in one piece.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(s_.substr(run_start, pos_ - run_start));
      if (at_end()) return fail_eof("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) {
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        // A non-ASCII byte must begin a well-formed UTF-8 sequence, which is copied whole. A
        // malformed one fails at its first byte.
        const unicode::Utf8Char ch = unicode::next_utf8(s_, pos_);
        if (!ch.well_formed) return fail_here("invalid unicode code point");
        out.append(s_.substr(pos_, ch.length));
        pos_ += ch.length;
        continue;
      }
      // An escape: the character after the backslash names what it stands for.
      ++pos_;
      if (at_end()) return fail_eof("EOF while parsing a string");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          // A trail surrogate with no lead before it is refused. The error names the last hex
          // digit.
          if (unicode::is_trail_surrogate(cp)) {
            return fail_at_prev("lone leading surrogate in hex escape");
          }
          if (unicode::is_lead_surrogate(cp)) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            if (peek() != '\\') {
              // Consumes the unexpected byte first, so fail_at_prev names it rather than the hex
              // digit before it.
              ++pos_;
              return fail_at_prev("unexpected end of hex escape");
            }
            ++pos_;
            if (at_end()) return fail_eof("EOF while parsing a string");
            if (peek() != 'u') {
              ++pos_;
              return fail_at_prev("unexpected end of hex escape");
            }
            ++pos_;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (!unicode::is_trail_surrogate(low)) {
              return fail_at_prev("lone leading surrogate in hex escape");
            }
            cp = unicode::surrogate_pair_code_point(cp, low);
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default:
          // An unknown escape letter, such as the x in "\x", fails at that letter.
          return fail_at_prev("invalid escape");
      }
    }
  }

  // The error names the byte just consumed.
  bool fail_at_prev(const char* message) {
    fail_at(pos_ - 1, message);
    return false;
  }

  bool read_hex4(std::uint32_t& out) {
    // Accepts hex digits in either case. For example, "00e9" builds 0, 0, 14, then 14*16+9 = 233.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      const char c = peek();
      ++pos_;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail_at_prev("invalid escape");
      }
      out = out * 16 + digit;
    }
    return true;
  }

  bool parse_array(JsonValue& out, std::size_t depth) {
    // Checked before the bracket is consumed, so the error points at the bracket that goes past
    // kJsonMaxDepth.
    if (depth > kJsonMaxDepth) return fail_here("recursion limit exceeded");
    ++pos_;
    JsonValue::Array items;
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      out = JsonValue::array();
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!parse_value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (peek() != ',') return fail_here("expected `,` or `]`");
      ++pos_;
      skip_ws();
      // "[1,]" is refused at the ']' as a trailing comma.
      if (!at_end() && peek() == ']') return fail_here("trailing comma");
    }
    out = JsonValue::array(std::move(items));
    return true;
  }

  bool parse_object(JsonValue& out, std::size_t depth) {
    if (depth > kJsonMaxDepth) return fail_here("recursion limit exceeded");
    ++pos_;
    JsonValue::Object members;
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      out = JsonValue::object();
      return true;
    }
    for (;;) {
      // After '{' or a comma, only a quoted key may follow.
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() != '"') return fail_here("expected `\"`");
      ++pos_;
      std::string key;
      if (!parse_string_body(key)) return false;
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      ++pos_;
      JsonValue value;
      if (!parse_value(value, depth)) return false;
      // Duplicate keys are kept here in document order. JsonValue::object then keeps the last one.
      members.push_back(JsonMember{std::move(key), std::move(value)});
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (peek() != ',') return fail_here("expected `,` or `}`");
      ++pos_;
      skip_ws();
      if (!at_end() && peek() == '}') return fail_here("trailing comma");
    }
    out = JsonValue::object(std::move(members));
    return true;
  }

  // A view, not a copy: the text must outlive the Parser. parse_json meets this by running the
  // parser within the call.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
  std::optional<JsonParseError> error_;
};

}  // namespace

std::expected<JsonValue, JsonParseError> parse_json(std::string_view text) {
  // Each call builds a fresh Parser, so the counters and error state never carry over.
  return Parser(text).run();
}

// Writer --------------------------------------------------------------------------------------

JsonWriter::JsonWriter() { out_.reserve(128); }

void JsonWriter::newline_indent() {
  out_ += '\n';
  // Indents two spaces for each open container.
  out_.append(2 * has_elements_.size(), ' ');
}

void JsonWriter::before_value() {
  // Counts every value written, which is the count the save checks against kJsonMaxValues.
  ++values_;
  // A value after a key goes on the key's line, after ": ". key() has already written the comma
  // and newline.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Advances the array position only when an earlier element exists, so the first element is [0]
  // and the second is [1].
  if (!path_.empty() && has_elements_.back()) ++path_.back().index;
  if (!has_elements_.empty()) {
    if (has_elements_.back()) out_ += ',';
    has_elements_.back() = true;
    newline_indent();
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_elements_.push_back(false);
  // An object's path step starts empty, and key() fills it in as members are written.
  path_.push_back(PathStep{});
}

void JsonWriter::close(char bracket) {
  // An empty container closes on its own line, as "{}" or "[]". A non-empty one puts the bracket
  // on a new line at the parent's indent, because the level is popped before newline_indent.
  const bool had = !has_elements_.empty() && has_elements_.back();
  if (!has_elements_.empty()) has_elements_.pop_back();
  if (!path_.empty()) path_.pop_back();
  if (had) newline_indent();
  out_ += bracket;
}

void JsonWriter::end_object() { close('}'); }

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_elements_.push_back(false);
  PathStep step;
  step.array = true;
  path_.push_back(std::move(step));
}

void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  if (!has_elements_.empty()) {
    // Same separator rule as before_value, since a key opens a member just as a value opens an
    // element.
    if (has_elements_.back()) out_ += ',';
    has_elements_.back() = true;
    newline_indent();
  }
  append_escaped(name);
  out_ += ": ";
  after_key_ = true;
  // Each key replaces the previous one in the object's path step. A failure path then names the
  // member being written.
  if (!path_.empty()) path_.back().key.assign(name);
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

void JsonWriter::bool_value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::uint_value(std::uint64_t u) {
  before_value();
  // Remembers the value written under an "id" key on its object's step. writer_failure_text uses
  // it to name the clip holding a non-finite number written after that id.
  if (!path_.empty() && !path_.back().array && path_.back().key == "id") path_.back().id = u;
  out_ += std::to_string(u);
}

void JsonWriter::int_value(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}

void JsonWriter::f32_value(float f) {
  before_value();
  // A non-finite number writes null, so the text keeps its shape while error() carries the
  // failure. The same holds for f64_value.
  if (!std::isfinite(f)) {
    non_finite_number(f);
    out_ += "null";
    return;
  }
  out_ += json_f32_text(f);
}

void JsonWriter::f64_value(double d) {
  before_value();
  if (!std::isfinite(d)) {
    non_finite_number(d);
    out_ += "null";
    return;
  }
  out_ += json_f64_text(d);
}

void JsonWriter::string_value(std::string_view s) {
  before_value();
  // Invalid UTF-8 writes an empty string in its place and records the failure.
  if (!unicode::is_well_formed_utf8(s)) {
    fail("string contains invalid UTF-8 characters");
    out_ += "\"\"";
    return;
  }
  append_escaped(s);
}

void JsonWriter::path_value(std::string_view path) {
  before_value();
  if (!unicode::is_well_formed_utf8(path)) {
    fail("path contains invalid UTF-8 characters");
    out_ += "\"\"";
    return;
  }
  append_escaped(path);
}

void JsonWriter::non_finite_number(double value) {
  // The path and value are captured only with the first error, so they describe the same failure
  // as the message.
  if (!error_) {
    non_finite_path_ = path_;
    non_finite_value_ = value;
  }
  fail("cannot write a number that is not finite");
}

void JsonWriter::fail(std::string message) {
  // Only the first message is kept, and later failures leave it unchanged.
  if (!error_) error_ = std::move(message);
}

void JsonWriter::append_escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x20 up, other than the quote and backslash, are copied in runs, UTF-8 bytes and
    // 0x7F included.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(s.substr(run_start));
  out_ += '"';
}

void write_json_value(JsonWriter& w, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: w.null_value(); return;
    case JsonValue::Kind::Bool: w.bool_value(value.as_bool()); return;
    // Unsigned values go through uint_value, so an "id" key read from a tree is still tracked for
    // failure paths.
    case JsonValue::Kind::UInt: w.uint_value(value.as_uint()); return;
    case JsonValue::Kind::NegInt: w.int_value(value.as_neg_int()); return;
    case JsonValue::Kind::Double: w.f64_value(value.as_double()); return;
    case JsonValue::Kind::String: w.string_value(value.as_string()); return;
    case JsonValue::Kind::Array:
      w.begin_array();
      for (const JsonValue& item : value.as_array()) write_json_value(w, item);
      w.end_array();
      return;
    case JsonValue::Kind::Object:
      w.begin_object();
      // Members are written in their stored, key-sorted order.
      for (const JsonMember& m : value.as_object()) {
        w.key(m.key);
        write_json_value(w, m.value);
      }
      w.end_object();
      return;
  }
}

}  // namespace pelorin::models
