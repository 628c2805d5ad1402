#pragma once
#include "binding/ref.hpp"

namespace pelorin::py {

// Appends `name` to the module's __all__ (created empty on first use), then sets the
// attribute. A failure to append is an internal error.
Status add_module_attr(PyObject* module, const char* name, PyObject* value);

}  // namespace pelorin::py
