#pragma once
// Argument forms shared by Clip.animate, Effect.animate and the clip's value properties: the
// call options `easing=` and `at=`, and the (x, y) pair form.
#include <functional>
#include <optional>
#include <string_view>

#include "binding/ref.hpp"
#include "clip.hpp"
#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/project.hpp"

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

// What one keyword of animate() names: the model's target and how its values are read.
struct AnimateTarget {
  models::ParamTarget target;
  std::function<Py<models::ParamValue>(PyObject*)> value_from_py;
};

// The walk of animate(**kwargs) over the clip `clip` placed at `placed`: each keyword other
// than easing= and at=, in call order, is named to `accept` (which raises for a name it does
// not take); a list sets keyframes at their own times, any other value one keyframe at at=
// (ValueError "single keyframe for {name} requires at=" without it). No such keyword:
// ValueError "animate() requires at least one {what}".
Status animate_keywords(models::Project& project, models::ClipId clip, const ClipSpan& placed,
                        PyObject* kwargs, const AnimateOptions& options, std::string_view what,
                        const std::function<Py<AnimateTarget>(std::string_view)>& accept);

// ValueError "animate() requires at least one {what}".
std::unexpected<Raised> nothing_to_animate(std::string_view what);

// ValueError "single keyframe for {} requires at=".
std::unexpected<Raised> single_keyframe_without_at(std::string_view name);

// A tuple of exactly two numbers, each narrowed to f32. Another type raises the binding
// layer's TypeError, a tuple of another length ValueError "expected tuple of length 2, but
// got tuple of length {}". When the pair is a parameter, every failure carries its note.
Py<models::Vec2> vec2_from_py(PyObject* value, std::string_view param = {});

}  // namespace pelorin::py
