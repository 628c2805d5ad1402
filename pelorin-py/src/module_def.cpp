// The `pelorin` module: multi-phase initialisation; importing it imports NumPy's C array API
// and makes the exception classes, the module functions and the classes, and reaches nothing
// else.
#include <string>

#include "binding/errors.hpp"
#include "classes.hpp"
#include "exceptions.hpp"
#include "module.hpp"
#include "module_attrs.hpp"
#include "project_io.hpp"

namespace pelorin::py {

Status add_module_attr(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);
  if (dict == nullptr) return raised();
  // PyDict_GetItemString returns a borrowed reference and a null result here just means __all__ is
  // absent.
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  Status appended = {};
  if (all == nullptr) {
    Py<Ref> list = own(PyList_New(0));
    if (!list || PyDict_SetItemString(dict, "__all__", list->get()) < 0) appended = raised();
    // The module dictionary keeps its own reference to the new list, so `all` stays usable after
    // `list` is released at the end of this block.
    all = list ? list->get() : nullptr;
  }
  // An existing __all__ of another type, such as a tuple, is refused rather than replaced.
  if (appended && !PyList_Check(all)) {
    appended = raise(PyExc_TypeError, "__all__ is not a list");
  }
  if (appended) {
    Py<Ref> text = own(PyUnicode_FromString(name));
    if (!text || PyList_Append(all, text->get()) < 0) appended = raised();
  }
  // The pending exception's text is folded into the message and then cleared, so that the internal
  // error is the only exception left set.
  if (!appended) {
    std::string message = "could not append __name__ to __all__";
    PyObject *type = nullptr, *error = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &error, &traceback);
    if (error != nullptr) {
      if (PyObject* text = PyObject_Str(error)) {
        if (const char* utf8 = PyUnicode_AsUTF8(text)) {
          message += ": ";
          message += utf8;
        }
        Py_DECREF(text);
      }
    }
    Py_XDECREF(type);
    Py_XDECREF(error);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return internal_error(message);
  }
  // The attribute is set only after its name is in __all__; PyModule_AddObjectRef leaves the
  // caller's reference to `value` in place.
  return check(PyModule_AddObjectRef(module, name, value));
}

namespace {

// Steps run in a fixed order (NumPy, exceptions, functions, classes, __version__), and the first
// failure returns at once with its exception set, leaving the later attributes unset.
Status init_module(PyObject* module) {
  if (auto ok = import_numpy(); !ok) return ok;
  if (auto ok = register_exceptions(module); !ok) return ok;
  Py<Ref> module_name = own(PyModule_GetNameObject(module));
  if (!module_name) return raised();
  for (const ModuleFunction& function : module_functions()) {
    // The module is bound as each function's self and its name becomes the function's __module__.
    Py<Ref> object = own(PyCFunction_NewEx(function.def, module, module_name->get()));
    if (!object) return raised();
    if (auto ok = add_module_attr(module, function.def->ml_name, object->get()); !ok) return ok;
  }
  for (const ClassDef* def : module_classes()) {
    Py<Ref> type = class_object(*def);
    if (!type) return raised();
    if (auto ok = add_module_attr(module, def->name, type->get()); !ok) return ok;
  }
  Py<Ref> version = own(PyUnicode_FromString("0.5.3-alpha.0"));
  if (!version) return raised();
  return add_module_attr(module, "__version__", version->get());
}

// The Py_mod_exec entry point, which converts the initialisation result into the int status that
// the import machinery expects.
int module_exec(PyObject* module) {
  return guarded_status<int>([&]() -> Py<int> {
    if (module == nullptr) {
      if (!PyErr_Occurred()) return internal_error("module initialisation without a module");
      return raised();
    }
    if (!PyModule_Check(module)) return raise(PyExc_TypeError, "expected a module object");
    // The classes and exception classes are made once per process and belong to the
    // interpreter that made them; another interpreter must not share them.
    static PyInterpreterState* first = nullptr;
    PyInterpreterState* current = PyInterpreterState_Get();
    // A repeated exec in the same interpreter, for example after the module is dropped from
    // sys.modules and imported again, passes this check.
    if (first != nullptr && first != current) {
      return raise(PyExc_ImportError, "pelorin can only be imported in one interpreter per process");
    }
    // The interpreter is recorded before initialisation runs, so even a failed import ties the
    // process to this interpreter.
    first = current;
    if (auto ok = init_module(module); !ok) return raised();
    return 0;
  });
}

// The slot array ends with a zeroed entry; module_exec is the only step that runs after the module
// object is created.
PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

// An m_size of 0 gives the module no per-module state.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "pelorin",
    "The `pelorin` Python module.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// PyModuleDef_Init returns the definition itself, and the import machinery then creates the module
// and runs the exec slot.
PyObject* module_init() { return PyModuleDef_Init(&g_module); }

}  // namespace pelorin::py
