/*
 * Turns the keyword arguments of a Python animate() call into keyframes on a project clip.
 * animate_options runs first and pulls easing= and at= from the keywords. animate_keywords then
 * walks the remaining keywords, asks the caller's accept callback what each one names, and sets
 * one keyframe per list entry or a single keyframe at at=. A failure is returned as a raised
 * Python exception in the unexpected branch of the result.
 */
#include "animate_args.hpp"

#include <string>

#include "binding/errors.hpp"
#include "binding/extract.hpp"
#include "convert.hpp"
#include "edit_steps.hpp"
#include "exceptions.hpp"
#include "pelorin/models/animation.hpp"

namespace pelorin::py {

std::unexpected<Raised> nothing_to_animate(std::string_view what) {
  std::string message = "animate() requires at least one ";
  message += what;
  return raise(PyExc_ValueError, message);
}

Py<AnimateOptions> animate_options(PyObject* kwargs, std::string_view what) {
  // A null dict means the call passed no keywords and is treated like an empty one.
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) return nothing_to_animate(what);
  AnimateOptions options;
  // PyDict_GetItemString returns a borrowed reference, or null when the key is absent, so nothing
  // is released here.
  if (PyObject* easing = PyDict_GetItemString(kwargs, "easing")) {
    auto converted = easing_from_py(easing);
    if (!converted) return raised();
    options.easing = *converted;
  }
  if (PyObject* at = PyDict_GetItemString(kwargs, "at")) {
    const double seconds = PyFloat_AsDouble(at);
    // PyFloat_AsDouble reports failure as -1.0 with an error set, and -1.0 is also a valid number
    // of seconds, so PyErr_Occurred decides. The conversion error is cleared so that the
    // ValueError replaces it.
    if (seconds == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return raise(PyExc_ValueError, "at= must be a number of seconds");
    }
    options.at = seconds;
  }
  return options;
}

Status animate_keywords(models::Project& project, models::ClipId clip, const ClipSpan& placed,
                        PyObject* kwargs, const AnimateOptions& options, std::string_view what,
                        const std::function<Py<AnimateTarget>(std::string_view)>& accept) {
  const models::Rational rate = project.timeline.frame_rate;
  // When at= is absent this defaults to 0 seconds, but it is only used for non-list values, which
  // require at=.
  const models::RationalTime at_tick = keyframe_tick(placed, rate, options.at.value_or(0.0));
  const auto set = [&](const AnimateTarget& named, models::RationalTime tick, models::ParamValue value,
                       const models::Easing& easing) -> Status {
    auto result = models::animate_property(project, clip, named.target, tick, std::move(value), easing);
    if (!result) return model_error_to_py(result.error());
    return {};
  };
  // Set once any keyword other than easing and at is handled, so a call that passes only those two
  // still fails.
  bool done = false;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  // PyDict_Next yields borrowed references in insertion order, which is the order the keywords
  // were written in the call.
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    auto name = to_str(key);
    if (!name) return raised();
    if (*name == "easing" || *name == "at") continue;
    auto named = accept(*name);
    if (!named) return raised();
    // Only a list takes the keyframe form, with each entry setting a keyframe at its own time and
    // easing. A tuple or any other value goes to value_from_py as a single keyframe.
    if (PyList_Check(value)) {
      auto entries = keyframes_from_py<models::ParamValue>(value, named->value_from_py, options.easing);
      if (!entries) return raised();
      for (const auto& entry : *entries) {
        // Keyframes set by earlier entries or keywords stay in the project when a later one fails.
        if (!set(*named, keyframe_tick(placed, rate, entry.time), entry.value, entry.easing)) return raised();
      }
    } else {
      if (!options.at) return single_keyframe_without_at(*name);
      auto converted = named->value_from_py(value);
      if (!converted) return raised();
      if (!set(*named, at_tick, std::move(*converted), options.easing)) return raised();
    }
    done = true;
  }
  if (!done) return nothing_to_animate(what);
  return {};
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
  // On a wrong length the ValueError is raised first, and failed_param then adds the parameter
  // note to it.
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
