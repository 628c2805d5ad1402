// The module's only exported symbol.
#include "module.hpp"

PyMODINIT_FUNC PyInit_pelorin() { return pelorin::py::module_init(); }
