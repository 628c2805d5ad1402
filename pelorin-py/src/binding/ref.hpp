#pragma once
// Owned Python references and the result type of every call into the interpreter.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <expected>
#include <utility>

namespace pelorin::py {

// One owned reference, released when it goes out of scope. Only used with the GIL held.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// The error side of a result: a Python exception is pending.
struct Raised {};
template <class T>
using Py = std::expected<T, Raised>;
using Status = Py<void>;

inline std::unexpected<Raised> raised() { return std::unexpected(Raised{}); }

// The result of a C API call that returns a new reference or null with an exception set.
inline Py<Ref> own(PyObject* object) {
  if (object == nullptr) return raised();
  return Ref::steal(object);
}

// The result of a C API call that returns -1 with an exception set.
inline Status check(int status) {
  if (status < 0) return raised();
  return {};
}

}  // namespace pelorin::py
