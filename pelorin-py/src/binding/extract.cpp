/*
 * Converts Python argument objects into the module's C++ parameter types and builds the
 * type-mismatch messages. Each to_* conversion either returns the value or leaves a Python
 * exception pending, then goes through failed_param, which adds the "while processing" note when a
 * parameter name is known. Integer conversions go through __index__ (PyNumber_Index), so floats
 * are refused, and to_f32 narrows to_f64's result with narrow_f32. to_bool takes Python bool and
 * NumPy's boolean scalar; the NumPy scalar is recognised by type name and then confirmed by
 * identity against the already loaded numpy module.
 */
#include "binding/extract.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace pelorin::py {

// The message names the runtime type through PyType_GetName. If fetching or encoding that name
// fails, that failure's exception is left pending instead of the TypeError.
std::unexpected<Raised> not_instance(PyObject* value, std::string_view expected) {
  std::string message;
  if (value == Py_None) {
    message = "'None' is not an instance of '";
  } else {
    Py<Ref> name = own(PyType_GetName(Py_TYPE(value)));
    if (!name) return raised();
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(name->get(), &size);
    if (data == nullptr) return raised();
    message = "'";
    message.append(data, static_cast<std::size_t>(size));
    message += "' object is not an instance of '";
  }
  message += expected;
  message += "'";
  return raise(PyExc_TypeError, message);
}

// This always returns raised(), so callers can write `return failed_param(param)`. It expects an
// exception to be pending already for add_note to decorate.
std::unexpected<Raised> failed_param(std::string_view param) {
  if (!param.empty()) {
    std::string note = "while processing '";
    note += param;
    note += "'";
    add_note(note);
  }
  return raised();
}

Py<std::string> to_str(PyObject* value, std::string_view param) {
  if (!PyUnicode_Check(value)) {
    // not_instance sets the TypeError. Its return value is dropped because failed_param produces
    // the result.
    not_instance(value, "str");
    return failed_param(param);
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  // PyUnicode_AsUTF8AndSize fails with an exception pending for a str it cannot encode as UTF-8,
  // such as one holding lone surrogates.
  if (data == nullptr) return failed_param(param);
  return std::string(data, static_cast<std::size_t>(size));
}

Py<Ref> new_str(std::string_view text) {
  return own(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Py<double> to_f64(PyObject* value, std::string_view param) {
  // PyFloat_AsDouble returns -1.0 both as a real value and as its error signal, so PyErr_Occurred
  // tells them apart. The float -1.0 passes, while a str leaves a TypeError.
  const double result = PyFloat_AsDouble(value);
  if (result == -1.0 && PyErr_Occurred()) return failed_param(param);
  return result;
}

float narrow_f32(double value) noexcept {
  // The largest double that still rounds to the largest float (halfway to 2^128 rounds up).
  constexpr double kLimit = 3.4028235677973366e38;
  // NaN is mapped to a quiet NaN before the range tests, which compare false for NaN.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // Example: 3.5e38 is at or above kLimit and gives +inf; 3.4e38 is below it and goes through the
  // cast to the nearest float.
  if (value >= kLimit) return std::numeric_limits<float>::infinity();
  if (value <= -kLimit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Py<float> to_f32(PyObject* value, std::string_view param) {
  auto result = to_f64(value, param);
  if (!result) return raised();
  return narrow_f32(*result);
}

bool is_numpy_bool(PyObject* value) {
  const char* name = Py_TYPE(value)->tp_name;
  // The name test is a cheap filter, and either spelling passes it. A foreign class with the same
  // name is rejected below by the identity check.
  if (std::strcmp(name, "numpy.bool_") != 0 && std::strcmp(name, "numpy.bool") != 0) return false;
  // Confirm against NumPy itself, without importing it: it is loaded if such an object exists.
  PyObject* modules = PyImport_GetModuleDict();
  // PyDict_GetItemString returns a borrowed reference, so numpy is not released.
  // PyObject_GetAttrString returns a new one, released after the comparison.
  PyObject* numpy = modules != nullptr ? PyDict_GetItemString(modules, "numpy") : nullptr;
  if (numpy == nullptr) return false;
  PyObject* type = PyObject_GetAttrString(numpy, "bool_");
  if (type == nullptr) {
    // A missing attribute is not an error for this predicate, so its exception is cleared.
    PyErr_Clear();
    return false;
  }
  const bool same = type == reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_DECREF(type);
  return same;
}

Py<bool> to_bool(PyObject* value, std::string_view param) {
  // True and False are singletons, so identity gives the value.
  if (PyBool_Check(value)) return value == Py_True;
  if (is_numpy_bool(value)) {
    const int truth = PyObject_IsTrue(value);
    // PyObject_IsTrue returns -1 on failure, which becomes this parameter's error.
    if (truth < 0) return failed_param(param);
    return truth == 1;
  }
  // Integers such as 1 reach this line and are refused.
  not_instance(value, "bool");
  return failed_param(param);
}

namespace {

// The int value of an object with __index__, as an unsigned 64-bit value.
Py<std::uint64_t> index_u64(PyObject* value) {
  // PyNumber_Index refuses floats with TypeError. Negative ints make PyLong_AsUnsignedLongLong
  // raise OverflowError, e.g. -1.
  Py<Ref> index = own(PyNumber_Index(value));
  if (!index) return raised();
  const unsigned long long result = PyLong_AsUnsignedLongLong(index->get());
  // The all-ones value is also the result for 2**64-1, so PyErr_Occurred decides whether it is an
  // error.
  if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return raised();
  return static_cast<std::uint64_t>(result);
}

}  // namespace

Py<std::uint64_t> to_u64(PyObject* value, std::string_view param) {
  auto result = index_u64(value);
  if (!result) return failed_param(param);
  return *result;
}

Py<std::uint32_t> to_u32(PyObject* value, std::string_view param) {
  auto result = index_u64(value);
  if (!result) return failed_param(param);
  // The range is checked after a 64-bit read. Example: 2**32 passes index_u64 but raises
  // OverflowError here.
  if (*result > std::numeric_limits<std::uint32_t>::max()) {
    raise(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
    return failed_param(param);
  }
  return static_cast<std::uint32_t>(*result);
}

Py<std::int64_t> to_i64(PyObject* value, std::string_view param) {
  // The signed path calls PyNumber_Index directly, because index_u64 would refuse negative values.
  Py<Ref> index = own(PyNumber_Index(value));
  if (!index) return failed_param(param);
  const long long result = PyLong_AsLongLong(index->get());
  if (result == -1 && PyErr_Occurred()) return failed_param(param);
  return static_cast<std::int64_t>(result);
}

Py<PyObject*> to_tuple(PyObject* value, std::string_view param) {
  // PyTuple_Check also admits subclasses. The object is returned borrowed, so it lives only as
  // long as the caller's argument.
  if (!PyTuple_Check(value)) {
    not_instance(value, "tuple");
    return failed_param(param);
  }
  return value;
}

Py<PyObject*> to_list(PyObject* value, std::string_view param) {
  if (!PyList_Check(value)) {
    not_instance(value, "list");
    return failed_param(param);
  }
  return value;
}

}  // namespace pelorin::py
