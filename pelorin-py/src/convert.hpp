#pragma once
// The value conversions that every class shares: seconds and ticks, colours, easings, track
// kinds, keyframe lists, and the refusal of texts with NUL characters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "binding/errors.hpp"
#include "binding/extract.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/track_kind.hpp"

namespace pelorin::py {

// round(s * num / den) in double precision, halves away from zero; 0 for a zero den, for
// negative results and NaN; the largest i64 from 2^63 on. Never fails.
std::int64_t seconds_to_ticks(double seconds, models::Rational rate) noexcept;

// den * value / num in double precision; 0.0 for a zero num.
double ticks_to_seconds(models::RationalTime time) noexcept;

// A copy with the ASCII letters A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// A colour name ("red", ...), a hex text "#RRGGBB" / "#RRGGBBAA" (the "#" optional), or a
// tuple (r, g, b) / (r, g, b, a) of integers 0-255. ValueError otherwise.
Py<models::Color> color_from_py(PyObject* value);

// "linear", "ease_in", "ease_out", "ease_in_out" (ASCII case ignored) or a tuple
// (x1, y1, x2, y2) of numbers whose Bezier the model accepts. ValueError otherwise.
Py<models::Easing> easing_from_py(PyObject* value);

// "video", "audio", "text", "sticker", "effect", "filter", "adjustment" (ASCII case ignored).
Py<models::TrackKind> parse_track_kind(std::string_view text);

// One converted item of a keyframe list: time in seconds, value, easing.
template <class V>
struct KeyframeEntry {
  double time = 0.0;
  V value{};
  models::Easing easing;
};

// Orders times ascending with NaN first, so that sorting is well defined for any input.
inline bool keyframe_time_before(double a, double b) noexcept {
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a < b;
}

namespace detail {
// A snapshot of the list's items.
Py<Ref> keyframe_items(PyObject* list);
// Element `index` of an item, which must be a tuple (TypeError otherwise; IndexError
// "tuple index out of range" when the element is missing).
Py<Ref> keyframe_element(PyObject* item, Py_ssize_t index);
std::unexpected<Raised> duplicate_keyframe_times();
}  // namespace detail

// Converts a keyframe list: each item a tuple (t, value) or (t, value, easing); elements
// converted in order 0, 1, 2 (value by `convert_value`, `Py<V>(PyObject*)`), items in list
// order; the first failure ends the conversion. The entries come back stably sorted by time
// (NaN first); two neighbouring times closer than the double's epsilon raise ValueError
// "duplicate keyframe times in one call".
template <class V, class ConvertValue>
Py<std::vector<KeyframeEntry<V>>> keyframes_from_py(PyObject* list, ConvertValue&& convert_value,
                                                    const models::Easing& default_easing) {
  Py<Ref> items = detail::keyframe_items(list);
  if (!items) return raised();
  const Py_ssize_t count = PyTuple_GET_SIZE(items->get());
  std::vector<KeyframeEntry<V>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items->get(), i);
    KeyframeEntry<V> entry;
    Py<Ref> time = detail::keyframe_element(item, 0);
    if (!time) return raised();
    auto seconds = to_f64(time->get());
    if (!seconds) return raised();
    entry.time = *seconds;
    Py<Ref> value = detail::keyframe_element(item, 1);
    if (!value) return raised();
    Py<V> converted = convert_value(value->get());
    if (!converted) return raised();
    entry.value = std::move(*converted);
    entry.easing = default_easing;
    if (PyTuple_GET_SIZE(item) >= 3) {
      auto easing = easing_from_py(PyTuple_GET_ITEM(item, 2));
      if (!easing) return raised();
      entry.easing = *easing;
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return keyframe_time_before(a.time, b.time);
  });
  constexpr double kEpsilon = 2.220446049250313e-16;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].time - entries[i - 1].time < kEpsilon) return detail::duplicate_keyframe_times();
  }
  return entries;
}

// ValueError "{what} must not contain NUL characters" when `text` holds one: for texts handed
// to interfaces that would end them at the first NUL.
Status refuse_nul(std::string_view text, std::string_view what);

// A file-system path from a script's text. A text with a NUL character would name another
// file once cut short, so it is refused as an i/o error of its own ("path contains a NUL
// character"), which the caller reports like any other failure to open the path.
std::expected<std::filesystem::path, std::error_code> filesystem_path(std::string_view text);

}  // namespace pelorin::py
