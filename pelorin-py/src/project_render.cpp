// Project.get_frame, export and load_font: the members that need the renderer, which each
// project object makes on first use and keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#define NO_IMPORT_UFUNC
#include <numpy/arrayobject.h>

#include "convert.hpp"
#include "exceptions.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/render/export.hpp"
#include "pelorin/render/renderer.hpp"
#include "pelorin/render/scene.hpp"
#include "project.hpp"
#include "project_io.hpp"

namespace pelorin::py {

namespace {

// The process in which the first renderer was made, 0 before. A fork copies the GPU's and
// the decoders' state but none of their threads, so a copy waits forever on what they held:
// a process forked from it uses no renderer, its own or any it inherited.
pid_t g_renderer_process = 0;

bool forked_from_renderer() noexcept { return g_renderer_process != 0 && g_renderer_process != ::getpid(); }

}  // namespace

void RendererDeleter::operator()(render::Renderer* renderer) const noexcept {
  // A copy made by fork is left as it is: freeing it would wait on threads the copy lacks.
  if (forked_from_renderer()) return;
  delete renderer;
}

namespace {

// Font files are read whole; anything larger than this is no font worth holding in memory.
constexpr std::uint64_t kMaxFontFileBytes = 256ull * 1024 * 1024;

Py<render::Renderer*> ensure_renderer(ProjectObject& project) {
  if (forked_from_renderer())
    return raise_exception(ExceptionClass::Render,
                           "the renderer does not survive fork: this process was forked from one that had started "
                           "it; start worker processes with multiprocessing.get_context(\"spawn\")");
  if (!project.renderer) {
    auto made = render::new_renderer();
    // Left empty on failure, so the next call tries again.
    if (!made) return render_error_to_py(made.error());
    project.renderer.reset(new render::Renderer(std::move(*made)));
    if (g_renderer_process == 0) g_renderer_process = ::getpid();
  }
  if (!project.renderer) return internal_error("renderer initialized");
  return project.renderer.get();
}

}  // namespace

Status import_numpy() {
  if (PyArray_API != nullptr) return {};
  if (_import_array() >= 0) return {};
  PyArray_API = nullptr;
  // NumPy's own failures to load are ImportError, AttributeError or RuntimeError.
  if (!PyErr_ExceptionMatches(PyExc_ImportError) && !PyErr_ExceptionMatches(PyExc_AttributeError) &&
      !PyErr_ExceptionMatches(PyExc_RuntimeError))
    return raised();
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  std::string detail;
  if (value != nullptr) {
    if (PyObject* text = PyObject_Str(value)) {
      if (const char* utf8 = PyUnicode_AsUTF8(text)) detail = utf8;
      Py_DECREF(text);
    }
  }
  PyErr_Clear();
  PyErr_Format(PyExc_ImportError, "pelorin needs NumPy, which did not load: %s", detail.c_str());
  // NumPy's own error stays readable as the cause.
  if (value != nullptr) {
    PyObject *now_type = nullptr, *now = nullptr, *now_trace = nullptr;
    PyErr_Fetch(&now_type, &now, &now_trace);
    PyErr_NormalizeException(&now_type, &now, &now_trace);
    if (trace != nullptr) PyException_SetTraceback(value, trace);
    PyException_SetCause(now, value);  // steals the reference
    value = nullptr;
    PyErr_Restore(now_type, now, now_trace);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(trace);
  return raised();
}

namespace {

constexpr const char* kFrameCapsule = "pelorin.frame";
constexpr const char* kFrameBytesCapsule = "pelorin.frame_bytes";

void free_frame_buffer(PyObject* capsule) {
  delete static_cast<std::vector<std::uint8_t>*>(PyCapsule_GetPointer(capsule, kFrameCapsule));
}

void free_frame_bytes(PyObject* capsule) {
  delete[] static_cast<std::uint8_t*>(PyCapsule_GetPointer(capsule, kFrameBytesCapsule));
}

// A (height, width, 4) uint8 array over `data`, which `owner` keeps alive as the array's base.
Py<Ref> array_over(std::uint8_t* data, std::uint32_t width, std::uint32_t height, Ref owner) {
  npy_intp dims[3] = {static_cast<npy_intp>(height), static_cast<npy_intp>(width), 4};
  npy_intp strides[3] = {static_cast<npy_intp>(width) * 4, 4, 1};
  PyArray_Descr* descr = PyArray_DescrFromType(NPY_UINT8);
  if (descr == nullptr) return raised();
  Py<Ref> array = own(PyArray_NewFromDescr(&PyArray_Type, descr, 3, dims, strides, data, NPY_ARRAY_WRITEABLE, nullptr));
  if (!array) return raised();
  // The base reference is taken over by the array, also when setting it fails.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array->get()), owner.release()) < 0) return raised();
  return array;
}

// Gives the compositor the buffer of a new array to read the picture back into: the frame is
// copied once, into memory nothing clears first since the picture overwrites all of it.
class ArraySink final : public compositor::FrameSink {
 public:
  std::span<std::uint8_t> prepare_rgba(std::uint32_t width, std::uint32_t height) override {
    array = Ref();
    auto made = make(width, height);
    // A failure leaves its Python exception set and gives no bytes, which fails the frame.
    if (!made) return {};
    array = std::move(made->first);
    return made->second;
  }
  Ref array;

 private:
  static Py<std::pair<Ref, std::span<std::uint8_t>>> make(std::uint32_t width, std::uint32_t height) {
    const auto bytes = core::rgba_byte_count(width, height);
    // Left uninitialised (no value-initialising new): every byte is written before it is seen.
    std::unique_ptr<std::uint8_t[]> buffer(bytes ? new (std::nothrow) std::uint8_t[std::max<std::size_t>(*bytes, 1)]
                                                 : nullptr);
    if (!buffer) {
      PyErr_NoMemory();
      return raised();
    }
    Py<Ref> holder = own(PyCapsule_New(buffer.get(), kFrameBytesCapsule, &free_frame_bytes));
    if (!holder) return raised();
    std::uint8_t* data = buffer.release();
    auto made = array_over(data, width, height, std::move(*holder));
    if (!made) return raised();
    return std::pair{std::move(*made), std::span<std::uint8_t>(data, *bytes)};
  }
};

}  // namespace

Py<Ref> frame_to_array(core::RgbaImage image) {
  std::uint64_t expected = 0;
  if (__builtin_mul_overflow(std::uint64_t{image.width}, std::uint64_t{image.height}, &expected) ||
      __builtin_mul_overflow(expected, std::uint64_t{4}, &expected) || expected != image.pixels.size()) {
    return raise(PyExc_RuntimeError, "frame buffer/shape mismatch: a buffer of " +
                                         std::to_string(image.pixels.size()) + " bytes cannot be viewed as (" +
                                         std::to_string(image.height) + ", " + std::to_string(image.width) +
                                         ", 4)");
  }
  if (auto ready = import_numpy(); !ready) return raised();
  // The array needs a data pointer of its own even for an empty picture.
  if (image.pixels.capacity() == 0) image.pixels.reserve(1);
  auto* buffer = new std::vector<std::uint8_t>(std::move(image.pixels));
  Py<Ref> holder = own(PyCapsule_New(buffer, kFrameCapsule, &free_frame_buffer));
  if (!holder) {
    delete buffer;
    return raised();
  }
  return array_over(buffer->data(), image.width, image.height, std::move(*holder));
}

namespace {

Py<Ref> project_get_frame(ProjectInstance& self, const Args& args) {
  auto seconds = to_f64(args[0], "t");
  if (!seconds) return raised();
  ProjectObject& project = self.value();
  const models::Rational rate = project.model.timeline.frame_rate;
  auto renderer = ensure_renderer(project);
  if (!renderer) return raised();
  const models::RationalTime time{seconds_to_ticks(*seconds, rate), rate};
  auto scene = render::build_scene(project.model, time);
  if (!scene) return render_error_to_py(render::RenderError{std::move(scene.error())});
  ArraySink sink;
  auto done = render::render_scene_ahead(**renderer, project.model, *scene, time, sink);
  if (!done) return PyErr_Occurred() != nullptr ? raised() : render_error_to_py(done.error());
  if (!sink.array) return internal_error("render_scene_ahead fills the sink on success");
  return std::move(sink.array);
}

Py<Ref> project_export(ProjectInstance& self, const Args& args) {
  auto path = to_str(args[0], "path");
  if (!path) return raised();
  ProjectObject& project = self.value();
  auto renderer = ensure_renderer(project);
  if (!renderer) return raised();
  // The export holds the interpreter throughout, so it looks for signals itself before every
  // frame and once more before the finished file is moved into place: an exception raised by
  // a handler (KeyboardInterrupt on Ctrl-C) stops it, leaves whatever was at the path, and is
  // what the script sees.
  bool interrupted = false;
  const render::ExportProgress check_signals = [&interrupted](std::uint64_t, std::uint64_t) {
    interrupted = PyErr_CheckSignals() < 0;
    return !interrupted;
  };
  if (!flush_streams_over(*path)) return raised();
  const models::OutputSize size = render::output_size(project.model);
  auto frames = render::export_with_progress(**renderer, project.model, *path, size.width, size.height,
                                             project.model.timeline.frame_rate, check_signals);
  if (!frames) {
    if (interrupted) return raised();
    return render_error_to_py(frames.error());
  }
  return own(PyLong_FromUnsignedLongLong(*frames));
}

// The whole file, at most kMaxFontFileBytes.
std::expected<std::vector<std::uint8_t>, std::error_code> read_font_file(std::string_view text) {
  auto path = filesystem_path(text);
  if (!path) return std::unexpected(path.error());
  const auto os_error = [](int code) { return std::unexpected(std::error_code(code, std::system_category())); };
  // Non-blocking, so that a pipe without a writer reads as empty instead of waiting.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::vector<std::uint8_t> data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFontFileBytes) return os_error(EFBIG);
    data.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return os_error(errno);
    }
    if (got == 0) break;
    if (data.size() + static_cast<std::size_t>(got) > kMaxFontFileBytes) return os_error(EFBIG);
    data.insert(data.end(), chunk, chunk + got);
  }
  return data;
}

Py<Ref> project_load_font(ProjectInstance& self, const Args& args) {
  auto path = to_str(args[0], "path");
  if (!path) return raised();
  auto data = read_font_file(*path);
  if (!data) return io_error_to_render_error(data.error());
  auto renderer = ensure_renderer(self.value());
  if (!renderer) return raised();
  // A file without a usable face adds nothing and is not an error.
  (*renderer)->load_font(std::move(*data));
  return Ref::borrow(Py_None);
}

}  // namespace

ClassParts project_render_members() {
  static const MethodDef methods[] = {
      method<project_load_font, Access::Exclusive>("load_font($self, path)"),
      method<project_get_frame, Access::Exclusive>("get_frame($self, t)"),
      method<project_export, Access::Exclusive>("export($self, path)"),
  };
  return {.methods = methods};
}

}  // namespace pelorin::py
