/*
 * Implements pelorin.Media's properties, subclip, slicing and repr, MediaSlice's repr, and the
 * conversion of Media or MediaSlice content into a source range for placement. Media members go
 * through enter_media, which holds the project and looks the entry up by id, raising "stale media
 * handle" when it is gone. A MediaSlice holds only seconds and a media id, never a project. Its
 * window is converted to ticks at the entry's frame rate and checked only when media_placement
 * resolves it against the model of the project it is placed into.
 */
#include "media.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "convert.hpp"
#include "exceptions.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/media_pool.hpp"
#include "project.hpp"

namespace pelorin::py {

std::unexpected<Raised> stale_media_handle() {
  return raise_exception(ExceptionClass::Pelorin, "stale media handle");
}

namespace {

// The project steps of a Media member once its arguments are converted, then the entry's
// lookup. The entry pointer is valid while the hold is kept.
struct MediaScope {
  // The hold keeps the project entered for as long as `entry` is read.
  Hold hold;
  const models::MediaSource* entry = nullptr;
};

Py<MediaScope> enter_media(MediaInstance& self) {
  MediaObject& handle = self.value();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  const models::MediaSource* entry = models::find_media(project_of(handle.project).value().model, handle.id);
  // An id the pool no longer has is a stale handle, not a missing-media error.
  if (entry == nullptr) return stale_media_handle();
  return MediaScope{std::move(*hold), entry};
}

double duration_seconds(const models::MediaSource& entry) {
  const models::RationalTime& d = entry.duration;
  // A zero numerator gives 0 instead of dividing by zero. Example: 240 ticks at rate 24/1 gives
  // 240 × 1 / 24 = 10.0 seconds.
  if (d.rate.num == 0) return 0.0;
  return static_cast<double>(d.value) * static_cast<double>(d.rate.den) / static_cast<double>(d.rate.num);
}

double fps_value(const models::MediaSource& entry) {
  // A zero denominator gives 0.0; for example, 30000/1001 gives about 29.970.
  if (entry.frame_rate.den == 0) return 0.0;
  return static_cast<double>(entry.frame_rate.num) / static_cast<double>(entry.frame_rate.den);
}

// An entry that is not an image counts as video when it has any size, as audio when it is sizeless
// with audio, and as video again when it has neither.
std::string_view kind_text(const models::MediaSource& entry) {
  if (entry.is_image) return "image";
  if (entry.width != 0 || entry.height != 0) return "video";
  if (entry.has_audio) return "audio";
  return "video";
}

// The last component of a path, or "?" when it has none (a root, or a path ending in "..").
std::string file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are dropped first, so "/a/b/" names "b". A lone "/" keeps its slash and
  // yields an empty name, hence "?"; a path with no slash is its own name.
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return "?";
  return std::string(name);
}

// Seconds of the entry's duration; the lookup under the project's hold, released at once.
Py<double> media_duration_seconds(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  return duration_seconds(*scope->entry);
}

// A slice bound: None is `fallback`, a negative number counts back from the end.
Py<double> slice_bound_seconds(double duration, PyObject* bound, double fallback) {
  // None stands for the default bound: 0.0 for a start, the whole duration for a stop.
  if (bound == Py_None) return fallback;
  // Anything PyFloat_AsDouble accepts, ints included, counts as seconds; its conversion error is
  // replaced by a ValueError.
  const double value = PyFloat_AsDouble(bound);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return raise(PyExc_ValueError, "media slice bounds must be numbers of seconds");
  }
  // Example: on a 10 s entry, -2 gives 8.0. A bound below -10 stays negative and is refused later
  // by slice_source_range; bounds past the end are not clamped here.
  if (value < 0.0) return duration + value;
  return value;
}

Py<Ref> make_slice(double start, std::optional<double> end, models::MediaId media) {
  MediaSliceObject slice;
  slice.start = start;
  slice.end = end;
  slice.media = media;
  return make_instance(std::move(slice));
}

Py<Ref> text_object(std::string_view text, const char* errors) {
  // `errors` names the UTF-8 decode error handler used for bytes that are not valid UTF-8.
  return own(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), errors));
}

Py<Ref> media_path(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  // Bytes that are not UTF-8 survive as surrogates, so the text still names the file.
  return text_object(scope->entry->path, "surrogateescape");
}

Py<Ref> media_kind(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  return text_object(kind_text(*scope->entry), "strict");
}

Py<Ref> media_duration(MediaInstance& self) {
  auto seconds = media_duration_seconds(self);
  if (!seconds) return raised();
  return own(PyFloat_FromDouble(*seconds));
}

Py<Ref> media_size(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  // Width and height go to Python as a tuple of two unsigned longs.
  return own(Py_BuildValue("(kk)", static_cast<unsigned long>(scope->entry->width),
                           static_cast<unsigned long>(scope->entry->height)));
}

Py<Ref> media_fps(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  return own(PyFloat_FromDouble(fps_value(*scope->entry)));
}

Py<Ref> media_has_audio(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  // The bool singletons are borrowed, not created.
  return Ref::borrow(scope->entry->has_audio ? Py_True : Py_False);
}

Py<Ref> media_subclip(MediaInstance& self, const Args& args) {
  // An end that is not passed leaves `end` empty, meaning the entry's own end when the slice is
  // placed.
  auto start = to_f64(args[0], "start");
  if (!start) return raised();
  std::optional<double> end;
  if (args[1] != nullptr) {
    auto value = to_f64(args[1], "end");
    if (!value) return raised();
    end = *value;
  }
  {
    // The entry is not looked up: the window is judged where it is placed.
    auto hold = enter_project(self.value().project);
    if (!hold) return raised();
  }
  return make_slice(*start, end, self.value().id);
}

Py<Ref> media_getitem(MediaInstance& self, PyObject* key) {
  // Only slice objects are accepted; any other key raises the conversion error for "slice".
  if (!PySlice_Check(key)) {
    not_instance(key, "slice");
    return failed_param("slice");
  }
  auto* slice = reinterpret_cast<PySliceObject*>(key);
  // Any step is refused, even an explicit step of 1.
  if (slice->step != Py_None) return raise(PyExc_ValueError, "media slices do not support a step");
  auto duration = media_duration_seconds(self);
  if (!duration) return raised();
  // Example: m[-3:] on a 10 s entry gives start 7.0 and end 10.0, and m[:] gives 0.0 to 10.0.
  // Unlike subclip, the end is always set.
  auto start = slice_bound_seconds(*duration, slice->start, 0.0);
  if (!start) return raised();
  auto end = slice_bound_seconds(*duration, slice->stop, *duration);
  if (!end) return raised();
  return make_slice(*start, *end, self.value().id);
}

Py<Ref> media_repr(MediaInstance& self) {
  auto scope = enter_media(self);
  if (!scope) return raised();
  const models::MediaSource& entry = *scope->entry;
  char head[256];
  // The fixed part is cut at 256 bytes, but the file name is appended afterwards, so the name is
  // never cut. Undecodable path bytes become replacement characters. Example: "Media(video 10.000s
  // 1920x1080 @24.000 'a.mp4')".
  std::snprintf(head, sizeof head, "Media(%s %.3fs %ux%u @%.3f '", std::string(kind_text(entry)).c_str(),
                duration_seconds(entry), entry.width, entry.height, fps_value(entry));
  return text_object(std::string(head) + file_name(entry.path) + "')", "replace");
}

// A number with three decimals, however many digits it has: slice bounds are never checked.
std::string three_decimals(double value) {
  // The first call only measures. The second writes into the string, whose buffer has room for the
  // terminator at size()+1.
  const int length = std::snprintf(nullptr, 0, "%.3f", value);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.3f", value);
  return text;
}

Py<Ref> slice_repr(MediaSliceInstance& self) {
  const MediaSliceObject& slice = self.value();
  // A slice with no end shows "end"; for example, "MediaSlice(1.500, end)".
  const std::string end = slice.end ? three_decimals(*slice.end) : "end";
  return text_object("MediaSlice(" + three_decimals(slice.start) + ", " + end + ")", "strict");
}

// s + n without passing the largest i64.
std::int64_t saturating_add(std::int64_t s, std::int64_t n) {
  // Example: with s at the largest i64 minus 5 and n equal to 10, the result is the largest i64.
  if (n > std::numeric_limits<std::int64_t>::max() - s) return std::numeric_limits<std::int64_t>::max();
  return s + n;
}

std::unexpected<Raised> invalid_window() { return raise(PyExc_ValueError, "invalid source window"); }

// The placement length of whole media: the requested seconds, at least one tick.
models::TimeRange whole_media_range(const models::MediaSource& entry, std::optional<double> duration) {
  const models::Rational rate = entry.frame_rate;
  std::int64_t ticks = entry.duration.value;
  // Without a requested duration, the entry's own tick length is used. With one, the seconds
  // become ticks at the frame rate, at least 1, and a zero-denominator rate gives 1 tick.
  if (duration) ticks = rate.den == 0 ? 1 : std::max<std::int64_t>(1, seconds_to_ticks(*duration, rate));
  // Whole media always starts at tick 0 of the source.
  return {{0, rate}, {ticks, rate}};
}

}  // namespace

Py<models::TimeRange> slice_source_range(const models::Project& model, const MediaSliceObject& slice,
                                         std::optional<double> duration) {
  // The entry is looked up in the model being placed into, since a slice carries no project of its
  // own.
  const models::MediaSource* entry = models::find_media(model, slice.media);
  if (entry == nullptr) return stale_media_handle();
  const models::Rational rate = entry->frame_rate;
  std::int64_t s = 0;
  std::int64_t e = 0;
  if (rate.den != 0) {
    s = seconds_to_ticks(slice.start, rate);
    if (duration) {
      // A requested duration overrides the slice's end. Example: at 24/1, start 2 s and duration 3
      // s give s 48 and e 48 + 72 = 120 when seconds_to_ticks gives those tick counts.
      e = saturating_add(s, std::max<std::int64_t>(1, seconds_to_ticks(*duration, rate)));
    } else if (slice.end) {
      e = seconds_to_ticks(*slice.end, rate);
    } else {
      e = entry->duration.value;
    }
  } else if (duration) {
    e = 1;
  } else if (slice.end) {
    return invalid_window();
  } else {
    e = entry->duration.value;
  }
  // The window must start at or after 0 and before its end: a start equal to its end, or a
  // negative start such as m[-20:] on a 10 s entry, is refused.
  if (!(0 <= s && s < e)) return invalid_window();
  // An end past the recorded duration raises SourceOutOfBounds as a MediaError, except for images,
  // which may be placed for any length.
  if (e > entry->duration.value && !entry->is_image) {
    return model_error_to_py(models::ModelError{models::ModelError::SourceOutOfBounds{}});
  }
  // The range is the start tick and the length e − s, both at the entry's rate.
  return models::TimeRange{{s, rate}, {e - s, rate}};
}

Py<std::optional<MediaPlacement>> media_placement(PyObject* project, const models::Project& model,
                                                  PyObject* content, std::optional<double> duration) {
  // The type is compared exactly, so subclasses are not recognised; the null check skips a class
  // not yet created.
  if (g_type<MediaObject> != nullptr && Py_TYPE(content) == g_type<MediaObject>) {
    const MediaObject& media = reinterpret_cast<MediaInstance*>(content)->value();
    // Ownership is judged by object identity of the Project the handle holds.
    if (media.project.get() != project) {
      return raise_exception(ExceptionClass::Pelorin, "media belongs to a different project");
    }
    const models::MediaSource* entry = models::find_media(model, media.id);
    if (entry == nullptr) return stale_media_handle();
    return MediaPlacement{media.id, whole_media_range(*entry, duration)};
  }
  if (g_type<MediaSliceObject> != nullptr && Py_TYPE(content) == g_type<MediaSliceObject>) {
    const MediaSliceObject& slice = reinterpret_cast<MediaSliceInstance*>(content)->value();
    auto source = slice_source_range(model, slice, duration);
    if (!source) return raised();
    return MediaPlacement{slice.media, *source};
  }
  // An empty optional means the content is neither Media nor MediaSlice, and the caller handles
  // it.
  return std::optional<MediaPlacement>();
}

ClassParts media_members() {
  // The member tables are static so the arrays outlive this call and can be kept by the class
  // definition.
  static const MethodDef methods[] = {
      method<media_subclip, Access::Shared>("subclip($self, start, end=None)"),
  };
  static const PropertyDef properties[] = {
      getter<media_path>("path"),         getter<media_kind>("kind"), getter<media_duration>("duration"),
      getter<media_size>("size"),         getter<media_fps>("fps"),   getter<media_has_audio>("has_audio"),
  };
  static const SlotDef slots[] = {getitem_slot<media_getitem>(), repr_slot<media_repr>()};
  return {.methods = methods, .properties = properties, .slots = slots};
}

ClassParts media_slice_members() {
  static const SlotDef slots[] = {repr_slot<slice_repr>()};
  return {.slots = slots};
}

}  // namespace pelorin::py
