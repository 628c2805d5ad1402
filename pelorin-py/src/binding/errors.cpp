/*
 * Turns C++ failures into pending Python exceptions. raise sets one from a UTF-8 message, and
 * internal_error uses a lazily made pelorin.InternalError. set_escaped_exception maps an escaped
 * C++ exception onto that type, and add_note attaches a note to whatever exception is pending.
 * Where no exception can be set, the process ends with a message on stderr.
 */
#include "binding/errors.hpp"

#include <cstdio>
#include <cstdlib>

namespace pelorin::py {

namespace {

[[noreturn]] void abort_with(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

std::unexpected<Raised> raise(PyObject* type, std::string_view message) {
  // Invalid UTF-8 bytes become replacement characters; if decoding itself fails, that decoding
  // error is the one left set.
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return raised();
  PyErr_SetObject(type, text);
  Py_DECREF(text);
  return raised();
}

PyObject* internal_error_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    // Derived from BaseException, so a script's "except Exception" does not catch it; if creation
    // fails the pointer stays null and the next call tries again.
    type = PyErr_NewException("pelorin.InternalError", PyExc_BaseException, nullptr);
  }
  return type;
}

std::unexpected<Raised> internal_error(std::string_view message) {
  PyObject* type = internal_error_type();
  if (type == nullptr) abort_with("uncaught panic at ffi boundary");
  return raise(type, message);
}

void set_escaped_exception(std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      // bad_alloc goes to the outer handler, as does anything internal_error itself throws, so a
      // failure inside the handling aborts the process.
      throw;
    } catch (const std::exception& e) {
      internal_error(e.what());
    } catch (...) {
      internal_error("unknown internal error");
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    abort_with("uncaught panic at ffi boundary");
  }
}

void out_of_memory() noexcept { abort_with("memory allocation failed"); }

void add_note(std::string_view note) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  // An exception without add_note is restored unchanged; errors from the note call are cleared, so
  // the original exception stays pending.
  if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
    PyObject* text = PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size()));
    PyObject* result = text ? PyObject_CallMethod(value, "add_note", "O", text) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(result);
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

}  // namespace pelorin::py
