#pragma once
// An interpreter embedded in the test process, with the module importable and a scratch
// namespace for the snippets that the tests run.
#include <string>

#include "binding/ref.hpp"

namespace pelorin::py::testing {

// Adds `value` under `name` to the namespace of the snippets.
void define(const char* name, PyObject* value);

// Runs `code`, then returns str(result) when the snippet set `result`, or, when it raised,
// "TypeName: message" (the exception's class name and str()).
std::string run(const std::string& code);

// str() of an object, or the pending exception as above.
std::string describe(Py<Ref> result);

// The pending exception of a failed result as above, or "<ok>".
template <class T>
std::string failure(const Py<T>& result) {
  if (result) return "<ok>";
  return describe(raised());
}

}  // namespace pelorin::py::testing
