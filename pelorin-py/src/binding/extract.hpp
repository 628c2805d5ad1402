#pragma once
// Conversions of argument values to the parameter types of the module. Each failure raises
// the conversion's own exception and then, when a parameter name is given, attaches the note
// "while processing '{name}'" to it.
#include <cstdint>
#include <string>
#include <string_view>

#include "binding/object.hpp"

namespace pelorin::py {

// The expected-type refusal: "'{}' object is not an instance of '{}'", or
// "'None' is not an instance of '{}'".
std::unexpected<Raised> not_instance(PyObject* value, std::string_view expected);

// Attaches the parameter note to the pending exception (nothing when `param` is empty).
std::unexpected<Raised> failed_param(std::string_view param);

// `str` objects only (no bytes, no path objects). The text is UTF-8 and may hold NULs:
// callers that hand it to an interface ending texts at NUL must refuse it first.
Py<std::string> to_str(PyObject* value, std::string_view param = {});
// Any object CPython converts to a float.
Py<double> to_f64(PyObject* value, std::string_view param = {});
// The same, narrowed to a 32-bit float (values beyond its range become infinities).
Py<float> to_f32(PyObject* value, std::string_view param = {});
// `bool` and NumPy's boolean scalar only; not integers.
Py<bool> to_bool(PyObject* value, std::string_view param = {});
// Objects with __index__; OverflowError outside the type's range.
Py<std::uint32_t> to_u32(PyObject* value, std::string_view param = {});
Py<std::uint64_t> to_u64(PyObject* value, std::string_view param = {});
Py<std::int64_t> to_i64(PyObject* value, std::string_view param = {});
// A tuple or tuple subclass (borrowed).
Py<PyObject*> to_tuple(PyObject* value, std::string_view param = {});
// A list or list subclass (borrowed).
Py<PyObject*> to_list(PyObject* value, std::string_view param = {});

// A new str from UTF-8 text, taken whole (embedded NULs included).
Py<Ref> new_str(std::string_view text);

// Narrows a double to float with IEEE rounding; beyond the float range gives infinity.
float narrow_f32(double value) noexcept;

// Whether `value` is NumPy's boolean scalar. NumPy is never imported for this: an object of
// that type exists only once NumPy is loaded.
bool is_numpy_bool(PyObject* value);

// An object of one of the module's classes (borrowed).
template <class T>
Py<Instance<T>*> to_instance(PyObject* value, std::string_view param = {}) {
  if (g_type<T> == nullptr || Py_TYPE(value) != g_type<T>) {
    not_instance(value, T::kName);
    return failed_param(param);
  }
  return reinterpret_cast<Instance<T>*>(value);
}

}  // namespace pelorin::py
