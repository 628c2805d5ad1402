#pragma once
// The Project class's constructor, track listing, canvas, background, frame rate, size,
// duration and __repr__.
#include "binding/class.hpp"

namespace pelorin::py {

ClassParts project_core_members();

}  // namespace pelorin::py
