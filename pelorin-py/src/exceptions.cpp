/*
 * Creates the module's exception classes on first use, one per ExceptionClass value, and caches
 * each for the process. It also routes the model, render, i/o and decode errors to those classes.
 * kExceptions is indexed by the enum's numeric value, so its rows must stay in the enum's order. A
 * subclass names its base by row index, and that base is made first by recursion. Every raise
 * helper goes through exception_class, so a class that cannot be made surfaces as the pending
 * error instead.
 */
#include "exceptions.hpp"

#include <array>

#include "binding/errors.hpp"
#include "module_attrs.hpp"

namespace pelorin::py {

namespace {

// One row per class; the row's position is its ExceptionClass value.
struct ExceptionSpec {
  const char* short_name;
  const char* full_name;
  int base;  // index of the base class, -1 for Exception
};

constexpr std::array<ExceptionSpec, 5> kExceptions{{
    {"PelorinError", "pelorin.PelorinError", -1},
    {"OverlapError", "pelorin.OverlapError", 0},
    {"TrackKindError", "pelorin.TrackKindError", 0},
    {"MediaError", "pelorin.MediaError", 0},
    {"RenderError", "pelorin.RenderError", 0},
}};

// Null until exception_class makes the entry.
std::array<PyObject*, 5> g_classes{};  // kept for the process

}  // namespace

PyObject* exception_class(ExceptionClass which) {
  const auto index = static_cast<std::size_t>(which);
  // A class already made is returned from the cache without a new reference.
  if (g_classes[index] != nullptr) return g_classes[index];
  const ExceptionSpec& spec = kExceptions[index];
  PyObject* base = PyExc_Exception;
  if (spec.base >= 0) {
    // PelorinError, row 0, is made before any of the four classes that name it as their base.
    base = exception_class(static_cast<ExceptionClass>(spec.base));
    if (base == nullptr) return nullptr;
  }
  PyObject* type = PyErr_NewException(spec.full_name, base, nullptr);
  if (type == nullptr) {
    // Keep the interpreter's reason behind the fixed beginning.
    PyObject *etype = nullptr, *value = nullptr, *traceback = nullptr;
    // PyErr_Fetch takes the pending error's three parts as owned references, hence the Py_XDECREFs
    // below.
    PyErr_Fetch(&etype, &value, &traceback);
    std::string message = "Failed to initialize new exception type.";
    if (value != nullptr) {
      // If PyObject_Str or PyUnicode_AsUTF8 fails, only the fixed beginning is kept; their error
      // is then cleared by PyErr_Clear.
      if (PyObject* text = PyObject_Str(value)) {
        if (const char* utf8 = PyUnicode_AsUTF8(text)) {
          message += ": ";
          message += utf8;
        }
        Py_DECREF(text);
      }
    }
    Py_XDECREF(etype);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    internal_error(message);
    return nullptr;
  }
  // Only a class that was made is cached, so a call after a failure tries again.
  g_classes[index] = type;
  return type;
}

Status register_exceptions(PyObject* module) {
  // Classes are added in enum order. The first failure stops the loop, and the names already added
  // stay in the module.
  for (std::size_t i = 0; i < kExceptions.size(); ++i) {
    PyObject* type = exception_class(static_cast<ExceptionClass>(i));
    if (type == nullptr) return raised();
    if (auto ok = add_module_attr(module, kExceptions[i].short_name, type); !ok) return ok;
  }
  return {};
}

std::unexpected<Raised> raise_exception(ExceptionClass which, std::string_view text) {
  PyObject* type = exception_class(which);
  if (type == nullptr) return raised();
  return raise(type, text);
}

std::unexpected<Raised> model_error_to_py(const models::ModelError& error) {
  using Kind = models::ModelError::Kind;
  ExceptionClass which = ExceptionClass::Pelorin;
  // Media-related kinds map to MediaError; any kind not listed falls to PelorinError.
  switch (error.kind()) {
    case Kind::UnknownMedia:
    case Kind::MediaInUse:
    case Kind::SourceOutOfBounds:
      which = ExceptionClass::Media;
      break;
    case Kind::Overlap:
      which = ExceptionClass::Overlap;
      break;
    case Kind::TrackCannotHold:
      which = ExceptionClass::TrackKind;
      break;
    default:
      which = ExceptionClass::Pelorin;
      break;
  }
  return raise_exception(which, models::format_model_error(error));
}

std::unexpected<Raised> render_error_to_py(const render::RenderError& error) {
  return raise_exception(ExceptionClass::Render, render::format_render_error(error));
}

std::unexpected<Raised> io_error_to_render_error(const std::error_code& error) {
  return raise_exception(ExceptionClass::Render, io_error_text(error));
}

std::unexpected<Raised> media_error_from_message(std::string_view text) {
  return raise_exception(ExceptionClass::Media, text);
}

std::unexpected<Raised> decode_error_to_py(const core::DecodeError& error) {
  return raise_exception(ExceptionClass::Media, core::format_decode_error(error));
}

std::string io_error_text(const std::error_code& error) {
  // Only system and generic category errors get the " (os error N)" suffix with their numeric
  // code; other categories show their message alone.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
  }
  return error.message();
}

}  // namespace pelorin::py
