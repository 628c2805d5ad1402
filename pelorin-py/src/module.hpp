#pragma once
#include "binding/ref.hpp"

namespace pelorin::py {

// The module definition prepared for multi-phase initialisation.
PyObject* module_init();

}  // namespace pelorin::py
