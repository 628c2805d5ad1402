// Project.load, save, import_media and remove_media.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "convert.hpp"
#include "exceptions.hpp"
#include "handles.hpp"
#include "media.hpp"
#include "media_handle.hpp"
#include "pelorin/decoder/media_probe.hpp"
#include "pelorin/models/file_replace.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/persist/file.hpp"
#include "project.hpp"
#include "project_io.hpp"

namespace pelorin::py {

namespace {

Ref self_ref(ProjectInstance& self) { return Ref::borrow(self.object()); }

// The file's absolute path with every link resolved, or the i/o error of reaching it. The
// system's own resolution, so that an empty path is a missing file like any other.
std::expected<std::string, std::error_code> canonical_path(std::string_view text) {
  auto path = filesystem_path(text);
  if (!path) return std::unexpected(path.error());
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path->c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(std::error_code(errno, std::system_category()));
  return std::string(resolved.get());
}

// The pool entry for a probed file, under the canonical path.
models::MediaSource media_entry(const decoder::MediaInfo& info, std::string path) {
  models::MediaSource entry;
  entry.path = std::move(path);
  entry.width = info.width;
  entry.height = info.height;
  if (info.is_image) {
    // A still lasts five seconds at a millisecond rate until a clip says otherwise.
    entry.frame_rate = {1000, 1};
    entry.duration = {5000, entry.frame_rate};
    entry.has_audio = false;
    entry.is_image = true;
  } else {
    entry.frame_rate = models::reduce_rational(info.frame_rate);
    entry.duration = {std::max<std::int64_t>(0, info.length), entry.frame_rate};
    entry.has_audio = info.has_audio;
    entry.is_image = false;
  }
  return entry;
}

Py<Ref> project_import_media(ProjectInstance& self, const Args& args) {
  models::MediaId id;
  {
    auto hold = take_hold(self.flag, Access::Exclusive);
    if (!hold) return raised();
    auto path = to_str(args[0], "path");
    if (!path) return raised();
    auto canonical = canonical_path(*path);
    if (!canonical) return media_error_from_message(*path + ": " + io_error_text(canonical.error()));
    models::Project& model = self.value().model;
    if (auto found = models::find_media_by_path(model, *canonical)) {
      id = *found;
    } else {
      auto info = decoder::probe_media(*canonical);
      if (!info) return decode_error_to_py(info.error());
      if (info->width == 0 && info->height == 0 && !info->has_audio) {
        return media_error_from_message(*path + ": no video or audio stream");
      }
      models::MediaSource entry = media_entry(*info, std::move(*canonical));
      // Drawn only now, so that a failed import uses up no id.
      entry.id = models::next_media_id();
      id = models::insert_media(model, std::move(entry));
    }
  }
  return make_media_handle(self_ref(self), id);
}

Py<Ref> project_remove_media(ProjectInstance& self, const Args& args) {
  auto hold = take_hold(self.flag, Access::Exclusive);
  if (!hold) return raised();
  auto media = to_instance<MediaObject>(args[0], "media");
  if (!media) return raised();
  if (auto ok = check_thread(**media); !ok) return raised();
  auto media_hold = take_hold((*media)->flag, Access::Shared);
  if (!media_hold) return raised();
  const MediaObject& handle = (*media)->value();
  if (handle.project.get() != self.object()) {
    return raise_exception(ExceptionClass::Pelorin, "media belongs to a different project");
  }
  auto removed = models::remove_media(self.value().model, handle.id);
  if (!removed) return model_error_to_py(removed.error());
  return Ref::borrow(Py_None);
}

Py<Ref> project_save(ProjectInstance& self, const Args& args) {
  auto path = to_str(args[0], "path");
  if (!path) return raised();
  // As the export does: a signal's exception (KeyboardInterrupt on Ctrl-C) raised before the
  // new file takes the old one's place stops the save there, so it means the old file stayed.
  bool interrupted = false;
  const auto check_signals = [&interrupted] {
    interrupted = PyErr_CheckSignals() < 0;
    return !interrupted;
  };
  if (!flush_streams_over(*path)) return raised();
  auto saved = models::save_project_file(self.value().model, *path, check_signals);
  if (!saved) {
    if (interrupted) return raised();
    return raise_exception(ExceptionClass::Pelorin, saved.error().message);
  }
  return Ref::borrow(Py_None);
}

Py<Ref> project_load(const Args& args) {
  auto path = to_str(args[0], "path");
  if (!path) return raised();
  auto loaded = models::load_project_file(*path);
  if (!loaded) return model_error_to_py(loaded.error());
  ProjectObject object;
  object.model = std::move(*loaded);
  return make_instance(std::move(object));
}

}  // namespace

Status flush_streams_over(const std::string& path) {
  const auto target = models::own_descriptor(path);
  if (!target || !*target) return {};
  // The streams the script began with too: one it set aside for its own (a capture) still
  // holds what it printed before.
  for (const char* name : {"stdout", "stderr", "__stdout__", "__stderr__"}) {
    PyObject* stream = PySys_GetObject(name);  // borrowed
    if (stream == nullptr || stream == Py_None) continue;
    const int fd = PyObject_AsFileDescriptor(stream);
    if (fd < 0) {
      PyErr_Clear();  // a stream on no descriptor (a StringIO) holds nothing bound for it
      continue;
    }
    if (fd != **target) continue;
    if (!own(PyObject_CallMethod(stream, "flush", nullptr))) return raised();
  }
  return {};
}

ClassParts project_file_members() {
  static const MethodDef methods[] = {
      static_method<project_load>("load(path)"),
      method<project_save, Access::Shared>("save($self, path)"),
      method<project_import_media, Access::None>("import_media($self, path)"),
      method<project_remove_media, Access::None>("remove_media($self, media)"),
  };
  return {.methods = methods};
}

}  // namespace pelorin::py
