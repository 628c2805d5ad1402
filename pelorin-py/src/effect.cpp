/*
 * Implements pelorin.Effect's repr, reading and setting a parameter with item syntax, and animate.
 * Each of these members first takes the project hold through enter_project, then looks the entry
 * up again by clip id and chain index. So a handle whose clip is gone, or whose index is now past
 * the end of the chain, raises "stale effect handle". Parameter names resolve to an index through
 * the effect's catalogue row. apply_effect_param does the lookup, index and model set, and can
 * also be called by code that already holds the project.
 */
#include "effect.hpp"

#include <string>

#include "animate_args.hpp"
#include "classes.hpp"
#include "convert.hpp"
#include "edit_steps.hpp"
#include "exceptions.hpp"
#include "pelorin/models/animation.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/timeline.hpp"
#include "project.hpp"

namespace pelorin::py {

namespace {

// The pointer addresses an element of the clip's effect list, so callers use it only while their
// project hold is kept.
Py<models::EffectInstance*> live_effect(models::Project& project, const EffectObject& handle) {
  models::Clip* clip = models::project_find_clip(project, handle.clip);
  // An index equal to or past the chain's length means the position no longer exists; for example,
  // 2 on a two-entry chain.
  if (clip == nullptr || handle.index >= clip->effects.size()) {
    return raise_exception(ExceptionClass::Pelorin, "stale effect handle");
  }
  return &clip->effects[handle.index];
}

std::unexpected<Raised> unknown_parameter(std::string_view name) {
  std::string message = "unknown effect parameter ";
  message += name;
  return raise(PyExc_ValueError, message);
}

// The catalogue row of the entry and the index of its parameter `name`.
Py<std::uint32_t> param_index(const models::EffectInstance& effect, std::string_view name) {
  // A failed catalogue lookup for the entry's effect is raised as the mapped model error.
  auto spec = models::effect_spec_of(effect);
  if (!spec) return model_error_to_py(spec.error());
  const auto& params = (*spec)->params;
  // Linear search where the first matching id wins; its position is the index passed to
  // set_clip_effect_param and ParamTarget.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].id == name) return static_cast<std::uint32_t>(i);
  }
  return unknown_parameter(name);
}

Py<Ref> effect_repr(EffectHandle& self) {
  const EffectObject& handle = self.value();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  // `hold` lives until the return, so the effect pointer stays usable while the text is built.
  auto effect = live_effect(project_of(handle.project).value().model, handle);
  if (!effect) return raised();
  std::string text = "Effect(" + quoted_form((*effect)->effect_id) +
                     ", clip=" + std::to_string(handle.clip.value) +
                     ", index=" + std::to_string(handle.index) + ")";
  return own(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Py<Ref> effect_getitem(EffectHandle& self, PyObject* key) {
  const EffectObject& handle = self.value();
  // The key is converted before the project is entered, so a non-string key raises without taking
  // the hold.
  auto name = to_str(key, "name");
  if (!name) return raised();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  auto effect = live_effect(project_of(handle.project).value().model, handle);
  if (!effect) return raised();
  auto spec = models::effect_spec_of(**effect);
  if (!spec) return model_error_to_py(spec.error());
  const models::ParamSpec* param = models::find_param_spec(**spec, *name);
  if (param == nullptr) return unknown_parameter(*name);
  // An entry with no stored value for the parameter reads as the catalogue's default.
  const float value = models::effect_param_value(**effect, *name, 0.0).value_or(param->default_value);
  return own(PyFloat_FromDouble(static_cast<double>(value)));
}

Status effect_setitem(EffectHandle& self, PyObject* key, PyObject* value) {
  const EffectObject& handle = self.value();
  auto name = to_str(key, "name");
  if (!name) return raised();
  // Both the name and the value are converted before the hold is taken, so a bad value never
  // enters the project.
  auto number = to_f32(value, "value");
  if (!number) return raised();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  return apply_effect_param(handle, project_of(handle.project).value().model, *name, *number);
}

Py<Ref> effect_animate(EffectHandle& self, const Args& args) {
  PyObject* kwargs = args.kwargs();
  // The keyword options are parsed before the hold, as in the other members.
  auto options = animate_options(kwargs, "parameter");
  if (!options) return raised();
  const EffectObject& handle = self.value();
  auto hold = enter_project(handle.project);
  if (!hold) return raised();
  models::Project& project = project_of(handle.project).value().model;
  // The entry is checked before the clip is resolved, so a stale handle raises "stale effect
  // handle" first.
  if (auto effect = live_effect(project, handle); !effect) return raised();
  auto placed = resolve_clip(project, handle.clip);
  if (!placed) return raised();
  // Called by animate_keywords with a keyword name. It looks the entry up again, maps the name to
  // a parameter index, and returns a target on this chain position, plus a converter that makes
  // each keyframe value a float scalar.
  const auto accept = [&](std::string_view name) -> Py<AnimateTarget> {
    auto effect = live_effect(project, handle);
    if (!effect) return raised();
    auto index = param_index(**effect, name);
    if (!index) return raised();
    return AnimateTarget{models::ParamTarget{models::ParamTarget::Effect{handle.index, *index}},
                         [](PyObject* value) -> Py<models::ParamValue> {
                           auto number = to_f32(value);
                           if (!number) return raised();
                           return models::ParamValue::scalar(*number);
                         }};
  };
  if (!animate_keywords(project, handle.clip, *placed, kwargs, *options, "parameter", accept)) return raised();
  // Animate returns None once every keyword has been accepted.
  return Ref::borrow(Py_None);
}

const MethodDef kMethods[] = {
    method<effect_animate, Access::Shared>("animate($self, **kwargs)"),
};

const SlotDef kSlots[] = {
    repr_slot<effect_repr>(),
    getitem_slot<effect_getitem>(),
    setitem_slot<effect_setitem>(),
};

}  // namespace

// Nothing is looked up here: the handle is only checked when a member uses it.
Py<Ref> make_effect_handle(const Ref& project, models::ClipId clip, std::uint32_t index) {
  return make_instance(EffectObject{project, clip, index});
}

// The range check of the value itself is left to set_clip_effect_param, whose refusal comes back
// through model_error_to_py.
Status apply_effect_param(const EffectObject& handle, models::Project& project,
                          std::string_view name, float value) {
  auto effect = live_effect(project, handle);
  if (!effect) return raised();
  auto index = param_index(**effect, name);
  if (!index) return raised();
  auto set = models::set_clip_effect_param(project, handle.clip, handle.index, *index, value);
  if (!set) return model_error_to_py(set.error());
  return {};
}

const ClassDef kEffectClass = define_class<EffectObject>({
    .doc = "An effect in a clip's effect chain.",
    .methods = kMethods,
    .slots = kSlots,
});

}  // namespace pelorin::py
