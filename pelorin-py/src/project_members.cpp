/*
 * Implements Project's constructor and its core members: listing media and tracks, adding and
 * finding tracks, the canvas aspect and background, and the read-only duration, size, fps and
 * repr. Members that return handles take a hold on the project's flag themselves, copy the ids
 * under it and release it. They then make one handle per id, each referring back to the project
 * through a borrowed Ref of the project object.
 */
#include "project_members.hpp"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "convert.hpp"
#include "handles.hpp"
#include "media_handle.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/timeline.hpp"
#include "project.hpp"
#include "track.hpp"

namespace pelorin::py {

namespace {

using models::Timeline;

std::unexpected<Raised> unknown_aspect(std::string_view text) {
  return raise(PyExc_ValueError, "unknown aspect " + quoted_form(text));
}

// Arguments arrive as name, fps, canvas, background, and a null entry means the argument was not
// given, so its default applies.
Py<ProjectObject> project_new(const Args& args) {
  auto name = to_str(args[0], "name");
  if (!name) return raised();
  std::uint32_t fps = 30;
  if (args[1] != nullptr) {
    auto value = to_u32(args[1], "fps");
    if (!value) return raised();
    fps = *value;
  }
  // The model's frame rate is a signed 32-bit numerator.
  if (fps > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    raise(PyExc_OverflowError, "fps must be at most 2147483647");
    return failed_param("fps");
  }
  std::string canvas = "auto";
  if (args[2] != nullptr) {
    auto value = to_str(args[2], "canvas");
    if (!value) return raised();
    canvas = std::move(*value);
  }

  ProjectObject object;
  // An fps of 0 is stored as 1, and any value up to 2147483647 is passed through unchanged, for
  // example fps=24 gives 24.
  object.model = models::new_project(std::move(*name), fps == 0 ? 1 : static_cast<std::int32_t>(fps), 1);
  // The canvas text is parsed only after the model is built; unknown text such as "wide" raises
  // ValueError quoting it, and the partly made object is discarded.
  const auto aspect = models::parse_canvas_aspect(canvas);
  if (!aspect) return unknown_aspect(canvas);
  object.model.timeline.canvas.aspect = *aspect;
  // Black is the background whenever the background argument is not given.
  object.model.timeline.canvas.background = {0, 0, 0};
  if (args[3] != nullptr) {
    auto color = color_from_py(args[3]);
    if (!color) return raised();
    object.model.timeline.canvas.background = {color->r, color->g, color->b};
  }
  return object;
}

Ref self_ref(ProjectInstance& self) { return Ref::borrow(self.object()); }

// A list of new handles, one per id, made by `make`.
template <class Id, class Make>
Py<Ref> handle_list(const std::vector<Id>& ids, Make&& make) {
  // PyList_SET_ITEM takes over each released handle reference; if a handle fails, the partly
  // filled list is dropped and the error passes on.
  Py<Ref> list = own(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return raised();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Py<Ref> handle = make(ids[i]);
    if (!handle) return raised();
    PyList_SET_ITEM(list->get(), static_cast<Py_ssize_t>(i), handle->release());
  }
  return list;
}

// Matching is an exact name comparison, and the ids come back in timeline order.
std::vector<models::TrackId> tracks_named(const Timeline& timeline, std::string_view name) {
  std::vector<models::TrackId> ids;
  for (const models::TrackId id : models::tracks_in_order(timeline)) {
    if (models::find_track(timeline, id)->name == name) ids.push_back(id);
  }
  return ids;
}

std::vector<models::MediaId> collect_media_ids(const models::Project& project) {
  std::vector<models::MediaId> ids;
  for (const auto& [id, entry] : models::media_pool_iter(project)) ids.push_back(id);
  return ids;
}

// Members that hand out handles take their hold themselves, so that the handles are made
// after it is released.

Py<Ref> project_media(ProjectInstance& self) {
  std::vector<models::MediaId> ids;
  {
    auto hold = take_hold(self.flag, Access::Shared);
    if (!hold) return raised();
    ids = collect_media_ids(self.value().model);
  }
  // The borrowed Ref is shared by all the lambda's calls, and each handle built from it keeps the
  // project object alive.
  const Ref project = self_ref(self);
  return handle_list(ids, [&](models::MediaId id) { return make_media_handle(project, id); });
}

Py<Ref> project_add_track(ProjectInstance& self, const Args& args) {
  models::TrackId id;
  {
    auto hold = take_hold(self.flag, Access::Exclusive);
    if (!hold) return raised();
    auto kind_text = to_str(args[0], "kind");
    if (!kind_text) return raised();
    std::string name;
    if (args[1] != nullptr) {
      auto value = to_str(args[1], "name");
      if (!value) return raised();
      name = std::move(*value);
    }
    std::optional<std::uint64_t> index;
    if (args[2] != nullptr) {
      auto value = to_u64(args[2], "index");
      if (!value) return raised();
      index = *value;
    }
    // The kind is parsed only after name and index convert, so a bad index is reported before a
    // bad kind.
    auto kind = parse_track_kind(*kind_text);
    if (!kind) return raised();
    Timeline& timeline = self.value().model.timeline;
    models::Track track = models::new_track(*kind, std::move(name));
    if (index) {
      // On a platform with a 32-bit size_t, an index above that range is clamped; for example,
      // 2^40 becomes 4294967295, and add_track_at decides where such a position lands.
      const auto position = static_cast<std::size_t>(
          std::min<std::uint64_t>(*index, std::numeric_limits<std::size_t>::max()));
      id = models::add_track_at(timeline, std::move(track), position);
    } else {
      id = models::add_track(timeline, std::move(track));
    }
  }
  return make_track_handle(self_ref(self), id);
}

Py<Ref> project_tracks(ProjectInstance& self) {
  std::vector<models::TrackId> ids;
  {
    auto hold = take_hold(self.flag, Access::Shared);
    if (!hold) return raised();
    ids = models::tracks_in_order(self.value().model.timeline);
  }
  const Ref project = self_ref(self);
  return handle_list(ids, [&](models::TrackId id) { return make_track_handle(project, id); });
}

Py<Ref> project_track(ProjectInstance& self, const Args& args) {
  models::TrackId id;
  {
    auto hold = take_hold(self.flag, Access::Shared);
    if (!hold) return raised();
    auto name = to_str(args[0], "name");
    if (!name) return raised();
    const auto ids = tracks_named(self.value().model.timeline, *name);
    // A track name must identify exactly one track, so both no match and several matches raise
    // ValueError.
    if (ids.empty()) return raise(PyExc_ValueError, "no track named " + quoted_form(*name));
    if (ids.size() > 1) return raise(PyExc_ValueError, "multiple tracks named " + quoted_form(*name));
    id = ids.front();
  }
  return make_track_handle(self_ref(self), id);
}

Py<Ref> project_canvas(ProjectInstance& self) {
  const std::string_view text = models::canvas_aspect_text(self.value().model.timeline.canvas.aspect);
  return own(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Status project_set_canvas(ProjectInstance& self, std::string aspect) {
  const auto parsed = models::parse_canvas_aspect(aspect);
  // An unknown aspect raises before assignment, so the canvas keeps its previous aspect.
  if (!parsed) return unknown_aspect(aspect);
  self.value().model.timeline.canvas.aspect = *parsed;
  return {};
}

Py<Ref> project_background(ProjectInstance& self) {
  const auto& rgb = self.value().model.timeline.canvas.background;
  // The background is returned as a tuple of three Python ints in r, g, b order.
  return own(Py_BuildValue("(iii)", int{rgb[0]}, int{rgb[1]}, int{rgb[2]}));
}

Status project_set_background(ProjectInstance& self, PyObject* value) {
  auto color = color_from_py(value);
  if (!color) return raised();
  self.value().model.timeline.canvas.background = {color->r, color->g, color->b};
  return {};
}

double duration_seconds(const models::Project& project) {
  return ticks_to_seconds(models::timeline_duration(project.timeline));
}

double fps_value(const models::Project& project) {
  const models::Rational rate = project.timeline.frame_rate;
  // A zero denominator gives 0.0 rather than dividing; a rate of 30000/1001 gives about 29.97.
  if (rate.den == 0) return 0.0;
  return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

Py<Ref> project_duration(ProjectInstance& self) {
  return own(PyFloat_FromDouble(duration_seconds(self.value().model)));
}

Py<Ref> project_size(ProjectInstance& self) {
  const models::OutputSize size = models::output_size(self.value().model);
  // The width and height become Python ints through the unsigned long ("k") format.
  return own(Py_BuildValue("(kk)", static_cast<unsigned long>(size.width),
                           static_cast<unsigned long>(size.height)));
}

Py<Ref> project_fps(ProjectInstance& self) { return own(PyFloat_FromDouble(fps_value(self.value().model))); }

Py<Ref> project_repr(ProjectInstance& self) {
  const models::Project& project = self.value().model;
  const models::OutputSize size = models::output_size(project);
  char text[256];
  // The fixed 256-byte buffer is enough for this format, and snprintf would truncate rather than
  // overrun; one result is "Project(size=(1920, 1080), fps=30.000, duration=12.500s)".
  std::snprintf(text, sizeof text, "Project(size=(%u, %u), fps=%.3f, duration=%.3fs)", size.width,
                size.height, fps_value(project), duration_seconds(project));
  return own(PyUnicode_FromString(text));
}

}  // namespace

ClassParts project_core_members() {
  // add_track, track, media and tracks are registered with Access::None because they take their
  // own hold, while the other members use the access that method, getter and property apply by
  // default.
  static const MethodDef methods[] = {
      method<project_add_track, Access::None>("add_track($self, kind, name=\"\", index=None)"),
      method<project_track, Access::None>("track($self, name)"),
  };
  static const PropertyDef properties[] = {
      getter<project_media, Access::None>("media"),
      getter<project_tracks, Access::None>("tracks"),
      property<project_canvas, project_set_canvas>("canvas", "aspect"),
      property<project_background, project_set_background>("background"),
      getter<project_duration>("duration"),
      getter<project_size>("size"),
      getter<project_fps>("fps"),
  };
  static const SlotDef slots[] = {repr_slot<project_repr>()};
  return {.constructor = constructor<project_new>(),
          .methods = methods,
          .properties = properties,
          .slots = slots};
}

}  // namespace pelorin::py
