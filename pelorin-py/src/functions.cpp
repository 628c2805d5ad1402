/*
 * The module defines no free functions; the list is empty.
 */
#include "classes.hpp"

namespace pelorin::py {

std::span<const ModuleFunction> module_functions() { return {}; }

}  // namespace pelorin::py
