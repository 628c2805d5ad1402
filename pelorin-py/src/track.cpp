/*
 * Gives Python a Track handle that stores only its project object and a track id. Every member
 * first calls enter_track, which takes the project's hold, looks the track up again and answers
 * "stale track handle" once the track is gone. Getters and setters then read or write the found
 * models::Track while that scope lives. Members that hand out clip handles copy the clip ids out
 * under the hold and make the handles only after the scope has ended.
 */
#include "track.hpp"

#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "clip.hpp"
#include "convert.hpp"
#include "exceptions.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::py {

// Only the id is stored, so each use finds the track anew through find_track rather than through a
// pointer that could outlive the track.
Py<Ref> make_track_handle(const Ref& project, models::TrackId id) {
  TrackObject track;
  track.project = project;
  track.id = id;
  return make_instance(std::move(track));
}

// The hold comes first because the lookup reads the project's model, and the returned pointers
// mean something only while the TrackScope that owns the hold is alive. After remove, for
// instance, the lookup fails, the hold is dropped on return and a pelorin exception is raised.
Py<TrackScope> enter_track(TrackInstance& self) {
  TrackObject& handle = self.value();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  models::Project& model = project_of(handle.project).value().model;
  models::Track* track = models::find_track(model.timeline, handle.id);
  if (track == nullptr) return raise_exception(ExceptionClass::Pelorin, "stale track handle");
  return TrackScope{std::move(*hold), &model, track};
}

namespace {

// The trailing return is reached only for a value outside the listed enumerators, which then reads
// as "video".
std::string_view kind_word(models::TrackKind kind) {
  using models::TrackKind;
  switch (kind) {
    case TrackKind::Video: return "video";
    case TrackKind::Audio: return "audio";
    case TrackKind::Text: return "text";
    case TrackKind::Sticker: return "sticker";
    case TrackKind::Effect: return "effect";
    case TrackKind::Filter: return "filter";
    case TrackKind::Adjustment: return "adjustment";
  }
  return "video";
}

// "replace" turns bytes that are not valid UTF-8 into U+FFFD instead of raising.
Py<Ref> text_object(std::string_view text) {
  return own(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

Py<Ref> bool_object(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

// The track's clips as new handles, in timeline order.
Py<Ref> track_clip_handles(TrackInstance& self) {
  std::vector<models::ClipId> ids;
  {
    // The inner block ends the project hold before the list and the clip handles are created.
    auto scope = enter_track(self);
    if (!scope) return raised();
    for (const models::Clip* clip : models::sorted_clips(std::as_const(*scope->track))) {
      ids.push_back(clip->id);
    }
  }
  // PyList_New leaves every slot empty and PyList_SET_ITEM steals each new handle. If a later
  // handle fails, the partly filled list is released together with the slots already filled.
  Py<Ref> list = own(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return raised();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Py<Ref> handle = make_clip_handle(self.value().project, ids[i]);
    if (!handle) return raised();
    PyList_SET_ITEM(list->get(), static_cast<Py_ssize_t>(i), handle->release());
  }
  return list;
}

Py<Ref> track_clips(TrackInstance& self) { return track_clip_handles(self); }

Py<Ref> track_iter(TrackInstance& self) {
  // The iteration walks a list made now: later edits do not change what it yields.
  Py<Ref> list = track_clip_handles(self);
  if (!list) return raised();
  return own(PyObject_GetIter(list->get()));
}

// t is converted before enter_track, so any Python code the conversion runs stays outside the
// hold. An error from clip_at becomes a Python exception, and when no clip lies at t the method
// returns None.
Py<Ref> track_clip_at(TrackInstance& self, const Args& args) {
  auto seconds = to_f64(args[0], "t");
  if (!seconds) return raised();
  std::optional<models::ClipId> found;
  {
    auto scope = enter_track(self);
    if (!scope) return raised();
    const models::Rational rate = scope->model->timeline.frame_rate;
    auto clip = models::clip_at(*scope->track, {seconds_to_ticks(*seconds, rate), rate});
    if (!clip) return model_error_to_py(clip.error());
    if (*clip != nullptr) found = (*clip)->id;
  }
  if (!found) return Ref::borrow(Py_None);
  return make_clip_handle(self.value().project, *found);
}

// Ticks at the project rate as seconds: ticks * den / num, 0.0 for a zero num.
double track_end_seconds(const TrackScope& scope) {
  // For example, 90 ticks at 30/1 gives 90 * 1 / 30 = 3.0 seconds.
  const models::Rational rate = scope.model->timeline.frame_rate;
  return ticks_to_seconds({models::track_end(*scope.track), rate});
}

Py<Ref> track_end(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  return own(PyFloat_FromDouble(track_end_seconds(*scope)));
}

Py<Ref> track_name(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  return text_object(scope->track->name);
}

Status track_set_name(TrackInstance& self, std::string name) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  scope->track->name = std::move(name);
  return {};
}

Py<Ref> track_kind(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  return text_object(kind_word(scope->track->kind));
}

// One template pair serves the enabled, muted and locked flags, each instantiated with a pointer
// to that bool member.
template <bool models::Track::*Field>
Py<Ref> track_flag(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  return bool_object(scope->track->*Field);
}

template <bool models::Track::*Field>
Status track_set_flag(TrackInstance& self, bool value) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  scope->track->*Field = value;
  return {};
}

// Once remove_track has run, this handle and any other Track handle with the same id get "stale
// track handle" on their next use.
Py<Ref> track_remove(TrackInstance& self, const Args&) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  models::remove_track(scope->model->timeline, self.value().id);
  return Ref::borrow(Py_None);
}

// Py_ssize_t is signed, so a count above PY_SSIZE_T_MAX is raised as OverflowError instead of
// being cast to a negative length.
Py<Py_ssize_t> track_len(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  const std::size_t count = scope->track->clips.size();
  if (count > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    PyErr_SetNone(PyExc_OverflowError);
    return raised();
  }
  return static_cast<Py_ssize_t>(count);
}

// A track of kind Audio holding two clips ends in ", kind=audio, clips=2)".
Py<Ref> track_repr(TrackInstance& self) {
  auto scope = enter_track(self);
  if (!scope) return raised();
  std::string text = "Track(" + quoted_form(scope->track->name) + ", kind=";
  text += kind_word(scope->track->kind);
  text += ", clips=" + std::to_string(scope->track->clips.size()) + ")";
  return text_object(text);
}

}  // namespace

// The tables are function statics, so the ClassParts can point into them after the call. add and
// append come from track_placement_members.
ClassParts track_members() {
  static const MethodDef methods[] = {
      method<track_clip_at, Access::Shared>("clip_at($self, t)"),
      method<track_remove, Access::Shared>("remove($self)"),
  };
  static const PropertyDef properties[] = {
      getter<track_clips>("clips"),
      getter<track_end>("end"),
      property<track_name, track_set_name, Access::Shared, Access::Shared>("name"),
      getter<track_kind>("kind"),
      property<track_flag<&models::Track::enabled>, track_set_flag<&models::Track::enabled>,
               Access::Shared, Access::Shared>("enabled"),
      property<track_flag<&models::Track::muted>, track_set_flag<&models::Track::muted>,
               Access::Shared, Access::Shared>("muted"),
      property<track_flag<&models::Track::locked>, track_set_flag<&models::Track::locked>,
               Access::Shared, Access::Shared>("locked"),
  };
  static const SlotDef slots[] = {
      len_slot<track_len>(),
      iter_slot<track_iter>(),
      repr_slot<track_repr>(),
  };
  return {.methods = methods, .properties = properties, .slots = slots};
}

}  // namespace pelorin::py
