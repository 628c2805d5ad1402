// pelorin.effects() and pelorin.transitions(): the model's own catalogues as lists of dicts.
#include <string_view>

#include "binding/errors.hpp"
#include "classes.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/transitions.hpp"

namespace pelorin::py {

namespace {

Status set_text(PyObject* dict, const char* key, std::string_view text) {
  // The str is built by length so the text is taken whole. PyDict_SetItemString does not steal the
  // reference, so `value` drops its own at scope exit.
  Py<Ref> value = own(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!value) return raised();
  return check(PyDict_SetItemString(dict, key, value->get()));
}

// An f32 widened exactly: 0.6f reads as 0.6000000238418579.
Status set_number(PyObject* dict, const char* key, float number) {
  Py<Ref> value = own(PyFloat_FromDouble(static_cast<double>(number)));
  if (!value) return raised();
  return check(PyDict_SetItemString(dict, key, value->get()));
}

// The dict gets the keys name, label, default, min and max. The || chain stops at the first failed
// insertion, leaving its exception pending, and the partly filled dict is released.
Py<Ref> param_spec_to_dict(const models::ParamSpec& spec) {
  Py<Ref> dict = own(PyDict_New());
  if (!dict) return raised();
  if (!set_text(dict->get(), "name", spec.id) || !set_text(dict->get(), "label", spec.label) ||
      !set_number(dict->get(), "default", spec.default_value) || !set_number(dict->get(), "min", spec.min) ||
      !set_number(dict->get(), "max", spec.max)) {
    return raised();
  }
  return dict;
}

Py<Ref> effect_spec_to_dict(const models::EffectSpec& spec) {
  Py<Ref> dict = own(PyDict_New());
  if (!dict) return raised();
  if (!set_text(dict->get(), "id", spec.id) || !set_text(dict->get(), "label", spec.label)) return raised();
  // An effect without parameters gets an empty list, not a missing key.
  Py<Ref> params = own(PyList_New(0));
  if (!params) return raised();
  for (const models::ParamSpec& param : spec.params) {
    Py<Ref> item = param_spec_to_dict(param);
    // PyList_Append takes its own reference, so `item` is released as the loop moves on.
    if (!item || PyList_Append(params->get(), item->get()) < 0) return raised();
  }
  if (PyDict_SetItemString(dict->get(), "params", params->get()) < 0) return raised();
  return dict;
}

Py<Ref> transition_spec_to_dict(const models::TransitionSpec& spec) {
  Py<Ref> dict = own(PyDict_New());
  if (!dict) return raised();
  if (!set_text(dict->get(), "id", spec.id) || !set_text(dict->get(), "label", spec.label)) return raised();
  return dict;
}

// Shared by both catalogues. Rows are appended in iteration order, so the list keeps the model's
// order, and any failed row aborts the whole list.
template <class Rows, class ToDict>
Py<Ref> list_of(const Rows& rows, ToDict to_dict) {
  Py<Ref> list = own(PyList_New(0));
  if (!list) return raised();
  for (const auto& row : rows) {
    Py<Ref> item = to_dict(row);
    if (!item || PyList_Append(list->get(), item->get()) < 0) return raised();
  }
  return list;
}

PyObject* effects(PyObject*, PyObject*) {
  // Under METH_NOARGS the second argument is always null and unused. guarded turns any escaped C++
  // exception into a Python exception.
  return guarded([] { return list_of(models::effect_catalogue(), effect_spec_to_dict); });
}

PyObject* transitions(PyObject*, PyObject*) {
  return guarded([] { return list_of(models::transition_catalogue(), transition_spec_to_dict); });
}

// Static: the functions are bound to no object, so their __self__ is None.
PyMethodDef g_effects = {"effects", &effects, METH_NOARGS | METH_STATIC, "effects()\n--\n\n"};
PyMethodDef g_transitions = {"transitions", &transitions, METH_NOARGS | METH_STATIC,
                             "transitions()\n--\n\n"};

}  // namespace

std::span<const ModuleFunction> module_functions() {
  // The table is built once and shared by every call.
  static const ModuleFunction functions[] = {{&g_effects}, {&g_transitions}};
  return functions;
}

}  // namespace pelorin::py
