// A clip's effect chain and the transition at its right edge.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "clip_members.hpp"
#include "convert.hpp"
#include "edit_steps.hpp"
#include "effect.hpp"
#include "exceptions.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/transitions.hpp"

namespace pelorin::py {

namespace {

// Effect handles carry a 32-bit position; a chain longer than that cannot be addressed.
Py<std::uint32_t> chain_position(std::size_t index) {
  if (index > std::numeric_limits<std::uint32_t>::max()) {
    return internal_error("effect index exceeds the handle's range");
  }
  return static_cast<std::uint32_t>(index);
}


// The effect id is converted before the clip is entered. add_effect returns the new effect's
// position in the chain, and that position is used both to address each parameter and to build the
// returned handle.
Py<Ref> clip_add_effect(ClipHandle& self, const Args& args) {
  auto effect_id = to_str(args[0], "effect_id");
  if (!effect_id) return raised();
  const ClipObject& handle = self.value();
  // handle is captured by reference; it names the same project and clip whose lock with_clip holds
  // while the lambda runs.
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    auto added = models::add_effect(project, clip.id, *effect_id);
    if (!added) return model_error_to_py(added.error());
    auto index = chain_position(*added);
    if (!index) return raised();
    // The effect stays in the chain when a parameter fails: the keywords are applied one by
    // one, in the order of the call.
    const EffectObject effect{handle.project, handle.id, *index};
    if (PyObject* params = args.kwargs()) {
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t position = 0;
      while (PyDict_Next(params, &position, &key, &value)) {
        auto name = to_str(key);
        if (!name) return raised();
        // Every keyword value must convert to a float; a value that does not convert stops the
        // loop with the effect already added.
        auto number = to_f32(value);
        if (!number) return raised();
        if (auto set = apply_effect_param(effect, project, *name, *number); !set) return raised();
      }
    }
    // The handle addresses the effect by project, clip id and chain position, not by the effect's
    // own identity.
    return make_effect_handle(handle.project, handle.id, *index);
  });
}

// Builds one handle for each chain position, in chain order.
Py<Ref> clip_effects(ClipHandle& self) {
  const ClipObject& handle = self.value();
  return with_clip(self, [&](models::Project&, models::Clip& clip) -> Py<Ref> {
    const std::size_t count = clip.effects.size();
    Py<Ref> list = own(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!list) return raised();
    for (std::size_t i = 0; i < count; ++i) {
      auto index = chain_position(i);
      if (!index) return raised();
      Py<Ref> effect = make_effect_handle(handle.project, handle.id, *index);
      if (!effect) return raised();
      // PyList_SET_ITEM steals the reference, so the Ref gives up ownership to the list. On an
      // early return, the slots that were never filled are still NULL, which list deallocation
      // skips.
      PyList_SET_ITEM(list->get(), static_cast<Py_ssize_t>(i), effect->release());
    }
    return list;
  });
}

// The effect handle gets its own thread check and shared hold before its value is read. Unlike
// move's track argument, a failed hold here is reported as it was raised.
Py<Ref> clip_remove_effect(ClipHandle& self, const Args& args) {
  auto effect = to_instance<EffectObject>(args[0], "effect");
  if (!effect) return raised();
  if (auto ok = check_thread(**effect); !ok) return raised();
  auto effect_hold = take_hold((*effect)->flag, Access::Shared);
  if (!effect_hold) return raised();
  const EffectObject& target = (*effect)->value();
  // Clip ids repeat across projects loaded from one file, so the project must match too:
  // otherwise another project's handle would remove an effect of this clip.
  if (target.clip != self.value().id || target.project.get() != self.value().project.get()) {
    return raise_exception(ExceptionClass::Pelorin, "effect does not belong to this clip");
  }
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    // The effect is removed by the chain position stored in its handle.
    auto removed = models::remove_effect(project, clip.id, target.index);
    if (!removed) return model_error_to_py(removed.error());
    return Ref::borrow(Py_None);
  });
}

// The optional duration is read in seconds and converted at the timeline's frame rate, not at the
// clip's rate.
Py<Ref> clip_transition(ClipHandle& self, const Args& args) {
  auto transition_id = to_str(args[0], "transition_id");
  if (!transition_id) return raised();
  std::optional<double> duration;
  if (args[1] != nullptr) {
    auto seconds = to_f64(args[1], "duration");
    if (!seconds) return raised();
    duration = *seconds;
  }
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    auto placed = models::set_transition(project, clip.id, *transition_id);
    if (!placed) return model_error_to_py(placed.error());
    if (duration) {
      // The transition placed above stays when its new length is refused.
      const std::int64_t ticks =
          std::max<std::int64_t>(seconds_to_ticks(*duration, project.timeline.frame_rate), 1);
      auto timed = models::set_transition_duration(project, clip.id, ticks);
      if (!timed) return model_error_to_py(timed.error());
    }
    return Ref::borrow(Py_None);
  });
}

Py<Ref> clip_remove_transition(ClipHandle& self, const Args&) {
  return with_clip(self, [&](models::Project& project, models::Clip& clip) -> Py<Ref> {
    auto removed = models::remove_transition(project, clip.id);
    if (!removed) return model_error_to_py(removed.error());
    return Ref::borrow(Py_None);
  });
}

}  // namespace

// remove_effect and transition take an extra handle or value, but every member still takes only
// shared access on the clip.
ClassParts clip_effect_members() {
  static const MethodDef methods[] = {
      method<clip_add_effect, Access::Shared>("add_effect($self, effect_id, **params)"),
      method<clip_remove_effect, Access::Shared>("remove_effect($self, effect)"),
      method<clip_transition, Access::Shared>("transition($self, transition_id, duration=None)"),
      method<clip_remove_transition, Access::Shared>("remove_transition($self)"),
  };
  static const PropertyDef properties[] = {
      getter<clip_effects>("effects"),
  };
  return {.methods = methods, .properties = properties};
}

}  // namespace pelorin::py
