#pragma once
// Argument forms shared by Clip.animate, Effect.animate and the clip's value properties: the
// call options `easing=` and `at=`, and the (x, y) pair form.
#include <optional>
#include <string_view>

#include "binding/ref.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::py {

struct AnimateOptions {
  models::Easing easing;     // the call's easing; linear when not given
  std::optional<double> at;  // seconds from the clip's start, for single values
};

// Reads `easing=` and `at=` from the call's keywords, before the project is entered. No
// keywords at all: ValueError "animate() requires at least one {what}". A bad easing raises
// its conversion's error; an `at` that is not a number, None included, ValueError
// "at= must be a number of seconds".
Py<AnimateOptions> animate_options(PyObject* kwargs, std::string_view what);

// ValueError "animate() requires at least one {what}".
std::unexpected<Raised> nothing_to_animate(std::string_view what);

// ValueError "single keyframe for {} requires at=".
std::unexpected<Raised> single_keyframe_without_at(std::string_view name);

// A tuple of exactly two numbers, each narrowed to f32. Another type raises the binding
// layer's TypeError, a tuple of another length ValueError "expected tuple of length 2, but
// got tuple of length {}". When the pair is a parameter, every failure carries its note.
Py<models::Vec2> vec2_from_py(PyObject* value, std::string_view param = {});

}  // namespace pelorin::py
