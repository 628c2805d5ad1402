#include "animate_args.hpp"

#include <string>

#include "binding/errors.hpp"
#include "binding/extract.hpp"
#include "convert.hpp"

namespace pelorin::py {

std::unexpected<Raised> nothing_to_animate(std::string_view what) {
  std::string message = "animate() requires at least one ";
  message += what;
  return raise(PyExc_ValueError, message);
}

Py<AnimateOptions> animate_options(PyObject* kwargs, std::string_view what) {
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) return nothing_to_animate(what);
  AnimateOptions options;
  if (PyObject* easing = PyDict_GetItemString(kwargs, "easing")) {
    auto converted = easing_from_py(easing);
    if (!converted) return raised();
    options.easing = *converted;
  }
  if (PyObject* at = PyDict_GetItemString(kwargs, "at")) {
    const double seconds = PyFloat_AsDouble(at);
    if (seconds == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return raise(PyExc_ValueError, "at= must be a number of seconds");
    }
    options.at = seconds;
  }
  return options;
}

std::unexpected<Raised> single_keyframe_without_at(std::string_view name) {
  std::string message = "single keyframe for ";
  message += name;
  message += " requires at=";
  return raise(PyExc_ValueError, message);
}

Py<models::Vec2> vec2_from_py(PyObject* value, std::string_view param) {
  auto tuple = to_tuple(value, param);
  if (!tuple) return raised();
  const Py_ssize_t size = PyTuple_GET_SIZE(*tuple);
  if (size != 2) {
    raise(PyExc_ValueError,
          "expected tuple of length 2, but got tuple of length " + std::to_string(size));
    return failed_param(param);
  }
  auto x = to_f32(PyTuple_GET_ITEM(*tuple, 0), param);
  if (!x) return raised();
  auto y = to_f32(PyTuple_GET_ITEM(*tuple, 1), param);
  if (!y) return raised();
  return models::Vec2{*x, *y};
}

}  // namespace pelorin::py
