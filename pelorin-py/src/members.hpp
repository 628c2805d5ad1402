#pragma once
// A class's members may be listed in several files (one table per area of the class); the
// class definition joins them here, in the order given, into the one list of each kind that
// the class object is made from.
#include <initializer_list>

#include "binding/class.hpp"

namespace pelorin::py {

// `base` with the methods, properties and slots of `parts` appended in order. The constructor
// is the base's, or else the first part's that has one. The joined lists live for the process.
ClassParts join_members(ClassParts base, std::initializer_list<ClassParts> parts);

}  // namespace pelorin::py
