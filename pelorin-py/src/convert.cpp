/*
 * Converts script values into model values and back: seconds to ticks and ticks to seconds at a
 * rational rate, colours and easings from Python objects, track kind words, and file-system paths.
 * The Python-facing converters return Py<T>, which carries either the value or a raised exception.
 * Any error raised while converting an element is passed on rather than replaced. Word lookups go
 * through ascii_lower first, so matching ignores ASCII case and the error text quotes the lowered
 * word. The detail helpers serve keyframes_from_py in convert.hpp.
 */
#include "convert.hpp"

#include <array>

#include "pelorin/models/easing.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/persist/file.hpp"

namespace pelorin::py {

std::int64_t seconds_to_ticks(double seconds, models::Rational rate) noexcept {
  // A zero den would divide by zero, so 0 ticks is returned instead.
  if (rate.den == 0) return 0;
  double x = seconds * static_cast<double>(rate.num);
  x = x / static_cast<double>(rate.den);
  // Example: 1.5 s at 30000/1001 gives 45000/1001 = 44.955..., which rounds to 45 ticks.
  x = std::round(x);
  // Written as !(x > 0.0) so that NaN, which fails every comparison, lands here along with zero
  // and the negatives.
  if (!(x > 0.0)) return 0;
  // 2^63 is the first double past INT64_MAX. Converting it or anything larger to int64 is
  // undefined, so the result is clamped.
  if (x >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<std::int64_t>(x);
}

double ticks_to_seconds(models::RationalTime time) noexcept {
  if (time.rate.num == 0) return 0.0;
  // Example: 45 ticks at 30000/1001 gives 1001 * 45 / 30000 = 1.5015 s, not the 1.5 s the ticks
  // were made from, because rounding lost the remainder.
  const double scaled = static_cast<double>(time.rate.den) * static_cast<double>(time.value);
  return scaled / static_cast<double>(time.rate.num);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A-Z change. The bytes of multi-byte UTF-8 characters are left alone, so a non-ASCII
    // word never matches a keyword.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

constexpr const char* kColorForms =
    "color must be (r,g,b), (r,g,b,a), a hex string, or a named color";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Upper-case hex digits need no branch because callers pass text that is already lowered.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<models::Color> parse_color_text(std::string_view original) {
  const std::string lowered = ascii_lower(original);
  struct Named {
    std::string_view name;
    models::Color color;
  };
  static constexpr std::array<Named, 6> kNamed{{
      {"red", {255, 0, 0, 255}},
      {"green", {0, 255, 0, 255}},
      {"blue", {0, 0, 255, 255}},
      {"white", {255, 255, 255, 255}},
      {"black", {0, 0, 0, 255}},
      {"transparent", {0, 0, 0, 0}},
  }};
  for (const Named& named : kNamed) {
    if (lowered == named.name) return named.color;
  }
  // Names are tried before hex, on the lowered text, so "RED" and "Red" both match.
  std::string_view digits = lowered;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Six digits leave alpha at 255. For example, "#FF8000" becomes ff, 80, 00, which gives 255,
  // 128, 0, 255.
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit(digits[i]);
    const int low = hex_digit(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return models::Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// An integer 0-255 (objects with __index__); none for anything else. An error raised by the
// object's own conversion that is not an ordinary Exception (an interrupt, an internal error)
// is passed on.
Py<std::optional<std::uint8_t>> color_byte(PyObject* value) {
  // Objects without __index__, such as floats, give none here and end in the generic colour
  // ValueError.
  if (!PyIndex_Check(value)) return std::optional<std::uint8_t>();
  PyObject* index = PyNumber_Index(value);
  if (index == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return raised();
    PyErr_Clear();
    return std::optional<std::uint8_t>();
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // -1 is also a real value, so only a set error counts as a failure.
  if (number == -1 && PyErr_Occurred()) return raised();
  // Overflow or a value outside 0-255 is treated the same as a non-integer.
  if (overflow != 0 || number < 0 || number > 255) return std::optional<std::uint8_t>();
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(number));
}

}  // namespace

Py<models::Color> color_from_py(PyObject* value) {
  // A text that is neither a name nor valid hex raises ValueError quoting the text as given.
  if (PyUnicode_Check(value)) {
    auto text = to_str(value);
    if (!text) return raised();
    if (auto color = parse_color_text(*text)) return *color;
    return raise(PyExc_ValueError, "invalid color " + quoted_form(*text));
  }
  // Only a tuple of 3 or 4 items is accepted. A list, or a tuple of any other length, falls
  // through to the generic message.
  if (PyTuple_Check(value)) {
    const Py_ssize_t size = PyTuple_GET_SIZE(value);
    if (size == 3 || size == 4) {
      std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
      bool all = true;
      for (Py_ssize_t i = 0; i < size && all; ++i) {
        auto byte = color_byte(PyTuple_GET_ITEM(value, i));
        // An error passed on from color_byte ends the conversion with that same error.
        if (!byte) return raised();
        // An element that is not a byte stops the loop, and the generic message follows.
        if (!*byte) {
          all = false;
        } else {
          bytes[static_cast<std::size_t>(i)] = **byte;
        }
      }
      if (all) return models::Color{bytes[0], bytes[1], bytes[2], bytes[3]};
    }
  }
  return raise(PyExc_ValueError, kColorForms);
}

Py<models::Easing> easing_from_py(PyObject* value) {
  if (PyUnicode_Check(value)) {
    auto text = to_str(value);
    if (!text) return raised();
    const std::string word = ascii_lower(*text);
    if (word == "linear") return models::Easing::linear();
    if (word == "ease_in") return models::Easing::ease_in();
    if (word == "ease_out") return models::Easing::ease_out();
    if (word == "ease_in_out") return models::Easing::ease_in_out();
    return raise(PyExc_ValueError, "unknown easing " + quoted_form(word));
  }
  // Anything other than a str or a 4-tuple, including a 4-item list, is refused here.
  if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 4) {
    return raise(PyExc_ValueError,
                 "easing must be 'linear', 'ease_in', 'ease_out', 'ease_in_out', or (x1,y1,x2,y2)");
  }
  std::array<float, 4> points{};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    auto number = to_f32(PyTuple_GET_ITEM(value, i));
    if (!number) return raised();
    points[static_cast<std::size_t>(i)] = *number;
  }
  const models::Easing easing = models::Easing::bezier(points[0], points[1], points[2], points[3]);
  // Four values that parse as numbers can still be rejected by check_bezier. The model formats its
  // error into the ValueError text.
  if (auto ok = models::check_bezier(easing); !ok) {
    return raise(PyExc_ValueError, models::format_model_error(ok.error()));
  }
  return easing;
}

Py<models::TrackKind> parse_track_kind(std::string_view text) {
  using models::TrackKind;
  const std::string word = ascii_lower(text);
  if (word == "video") return TrackKind::Video;
  if (word == "audio") return TrackKind::Audio;
  if (word == "text") return TrackKind::Text;
  if (word == "sticker") return TrackKind::Sticker;
  if (word == "effect") return TrackKind::Effect;
  if (word == "filter") return TrackKind::Filter;
  if (word == "adjustment") return TrackKind::Adjustment;
  return raise(PyExc_ValueError, "unknown track kind " + quoted_form(word));
}

namespace detail {

Py<Ref> keyframe_items(PyObject* list) {
  // A copy of the items, so that conversions running Python code cannot change the walk.
  return own(PySequence_Tuple(list));
}

Py<Ref> keyframe_element(PyObject* item, Py_ssize_t index) {
  if (!PyTuple_Check(item)) return not_instance(item, "tuple");
  // Only elements 0 and 1 are requested through this helper. keyframes_from_py reads element 2
  // directly, and only when the tuple has three.
  if (index >= PyTuple_GET_SIZE(item)) return raise(PyExc_IndexError, "tuple index out of range");
  return Ref::borrow(PyTuple_GET_ITEM(item, index));
}

std::unexpected<Raised> duplicate_keyframe_times() {
  return raise(PyExc_ValueError, "duplicate keyframe times in one call");
}

}  // namespace detail

Status refuse_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') == std::string_view::npos) return {};
  std::string message(what);
  message += " must not contain NUL characters";
  return raise(PyExc_ValueError, message);
}

namespace {

class PathCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "pelorin.path"; }
  // The only code ever stored is 1, so the message ignores its argument.
  std::string message(int) const override { return std::string(models::kNulInPathText); }
};

const PathCategory kPathCategory;

}  // namespace

std::expected<std::filesystem::path, std::error_code> filesystem_path(std::string_view text) {
  // Returned as an error code rather than a Python exception, so callers handle it like any other
  // failure to open the file.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::error_code(1, kPathCategory));
  // Built from a u8string so that the bytes are read as UTF-8 rather than in the native narrow
  // encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace pelorin::py
