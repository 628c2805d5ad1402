/*
 * Runs one Python interpreter for the whole test binary. A Google Test environment registers the
 * pelorin module as a built-in and starts the interpreter before any test runs, then creates a
 * single shared namespace holding the builtins. define and run both work on that namespace, so
 * names one snippet binds stay visible to later ones. run and describe report a failure by
 * fetching and clearing the pending exception.
 */
#include "embedded.hpp"

#include <gtest/gtest.h>

#include "module.hpp"

namespace pelorin::py::testing {

namespace {

PyObject* g_namespace = nullptr;

std::string text_of(PyObject* object) {
  PyObject* text = PyObject_Str(object);
  if (text == nullptr) {
    PyErr_Clear();
    return "<str failed>";
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  std::string out = data ? std::string(data, static_cast<std::size_t>(size)) : "<utf8 failed>";
  Py_DECREF(text);
  return out;
}

std::string pending() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  // The class name loses any dotted module prefix, so a type named a.B prints as B.
  std::string out = reinterpret_cast<PyTypeObject*>(type)->tp_name;
  const std::size_t dot = out.rfind('.');
  if (dot != std::string::npos) out = out.substr(dot + 1);
  out += ": " + text_of(value);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return out;
}

class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    // This must come before Py_InitializeEx, whose argument 0 leaves Python's signal handlers
    // unregistered.
    PyImport_AppendInittab("pelorin", &module_init);
    Py_InitializeEx(0);
    g_namespace = PyDict_New();
    PyDict_SetItemString(g_namespace, "__builtins__", PyEval_GetBuiltins());
  }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Interpreter);

}  // namespace

void define(const char* name, PyObject* value) { PyDict_SetItemString(g_namespace, name, value); }

std::string run(const std::string& code) {
  // Clears the previous snippet's result, so a snippet that sets none reports "<no result>".
  // Deleting a missing key raises KeyError, which is cleared here.
  PyDict_DelItemString(g_namespace, "result") < 0 ? PyErr_Clear() : void();
  PyObject* done = PyRun_String(code.c_str(), Py_file_input, g_namespace, g_namespace);
  if (done == nullptr) return pending();
  Py_DECREF(done);
  PyObject* result = PyDict_GetItemString(g_namespace, "result");
  return result ? text_of(result) : "<no result>";
}

std::string describe(Py<Ref> result) {
  if (!result) return pending();
  return text_of(result->get());
}

}  // namespace pelorin::py::testing
