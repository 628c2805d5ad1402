/*
 * Implements the timing getters, delete and __repr__ of the Clip handle. A handle keeps only the
 * project object and a ClipId. Every member goes through enter_clip, which enters the project and
 * looks the clip up again by id, so a removed clip shows up as "stale clip handle". Times are held
 * in ticks and handed to scripts as float seconds through ticks_to_seconds.
 */
#include "clip.hpp"

#include <cstdio>

#include "convert.hpp"
#include "exceptions.hpp"
#include "media_handle.hpp"
#include "pelorin/models/timeline.hpp"
#include "track.hpp"

namespace pelorin::py {

// The handle stores only the project and the id. Nothing about the clip is copied, so later reads
// always see the model's current state.
Py<Ref> make_clip_handle(const Ref& project, models::ClipId id) {
  ClipObject clip;
  clip.project = project;
  clip.id = id;
  return make_instance(std::move(clip));
}

std::unexpected<Raised> stale_clip_handle() {
  return raise_exception(ExceptionClass::Pelorin, "stale clip handle");
}

Py<ClipScope> enter_clip(ClipInstance& self) {
  ClipObject& handle = self.value();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  models::Project& model = project_of(handle.project).value().model;
  models::Clip* clip = models::project_find_clip(model, handle.id);
  // A clip removed since the handle was made is no longer found by its id. The hold taken above is
  // released as this error returns.
  if (clip == nullptr) return stale_clip_handle();
  return ClipScope{std::move(*hold), &model, clip};
}

// Unlike enter_clip, this works on a model the caller has already entered; it takes no hold and
// checks no thread. It returns raw tick values.
Py<ClipSpan> resolve_clip(const models::Project& project, models::ClipId id) {
  const models::Clip* clip = models::project_find_clip(project, id);
  if (clip == nullptr) return stale_clip_handle();
  return ClipSpan{clip->timeline.start.value, clip->timeline.duration.value};
}

namespace {

Py<Ref> float_object(double value) { return own(PyFloat_FromDouble(value)); }

Py<Ref> clip_start(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  return float_object(ticks_to_seconds(scope->clip->timeline.start));
}

Py<Ref> clip_end_seconds(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  auto end = models::clip_end(*scope->clip);
  // The end can fail in the model, and its error becomes the matching Python exception.
  if (!end) return model_error_to_py(end.error());
  return float_object(ticks_to_seconds(*end));
}

Py<Ref> clip_duration(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  return float_object(ticks_to_seconds(scope->clip->timeline.duration));
}

Py<Ref> clip_track(ClipInstance& self) {
  models::TrackId track;
  {
    // The track id is read inside this block so the scope, and the exclusive hold with it, ends
    // before the new handle object is made.
    auto scope = enter_clip(self);
    if (!scope) return raised();
    auto found = models::track_of_clip(scope->model->timeline, self.value().id);
    if (!found) return stale_clip_handle();
    track = *found;
  }
  return make_track_handle(self.value().project, track);
}

Py<Ref> clip_media(ClipInstance& self) {
  models::MediaId media;
  {
    auto scope = enter_clip(self);
    if (!scope) return raised();
    const auto* source = scope->clip->content.media();
    // Generated content has no media source, so the getter gives None.
    if (source == nullptr) return Ref::borrow(Py_None);
    media = source->media;
  }
  return make_media_handle(self.value().project, media);
}

// A part of the used source range in seconds of the media's own rate; None for generated
// content.
template <models::RationalTime models::TimeRange::*Part>
Py<Ref> clip_source_part(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  const auto* source = scope->clip->content.media();
  if (source == nullptr) return Ref::borrow(Py_None);
  // The member pointer selects either the start or the duration of the used source range. Both are
  // converted with the same seconds conversion.
  return float_object(ticks_to_seconds(source->source.*Part));
}

Py<Ref> clip_speed(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  const models::Rational speed = scope->clip->speed;
  // A zero denominator is read as normal speed 1.0 rather than dividing by zero. Example: 1/2
  // gives 0.5.
  if (speed.den == 0) return float_object(1.0);
  return float_object(static_cast<double>(speed.num) / static_cast<double>(speed.den));
}

Py<Ref> clip_reversed(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  return Ref::borrow(scope->clip->reversed ? Py_True : Py_False);
}

Py<Ref> clip_delete(ClipInstance& self, const Args&) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  // The handle object stays alive after the clip is removed. Its later members find no clip and
  // report it stale.
  models::remove_clip(scope->model->timeline, self.value().id);
  return Ref::borrow(Py_None);
}

Py<Ref> clip_repr(ClipInstance& self) {
  auto scope = enter_clip(self);
  if (!scope) return raised();
  const models::TimeRange& range = scope->clip->timeline;
  char text[256];
  // snprintf truncates rather than overflows the 256-byte buffer. %.3f prints seconds to the
  // millisecond, e.g. "Clip(start=1.500s, duration=2.000s, id=7)".
  std::snprintf(text, sizeof text, "Clip(start=%.3fs, duration=%.3fs, id=%llu)",
                ticks_to_seconds(range.start), ticks_to_seconds(range.duration),
                static_cast<unsigned long long>(self.value().id.value));
  return own(PyUnicode_FromString(text));
}

}  // namespace

ClassParts clip_handle_members() {
  // The tables are static so the storage the returned parts refer to outlives the call.
  // source_start and source_duration are one template, instantiated for each TimeRange member.
  static const MethodDef methods[] = {
      method<clip_delete, Access::Shared>("delete($self)"),
  };
  static const PropertyDef properties[] = {
      getter<clip_start>("start"),
      getter<clip_end_seconds>("end"),
      getter<clip_duration>("duration"),
      getter<clip_track>("track"),
      getter<clip_media>("media"),
      getter<clip_source_part<&models::TimeRange::start>>("source_start"),
      getter<clip_source_part<&models::TimeRange::duration>>("source_duration"),
      getter<clip_speed>("speed"),
      getter<clip_reversed>("reversed"),
  };
  static const SlotDef slots[] = {repr_slot<clip_repr>()};
  return {.methods = methods, .properties = properties, .slots = slots};
}

}  // namespace pelorin::py
