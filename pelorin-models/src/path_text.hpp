#pragma once
// Comparing paths by their text alone.

#include <string_view>

namespace pelorin::models {

// True when the two texts name the same path component by component, without asking the
// file system.
bool same_path_text(std::string_view a, std::string_view b) noexcept;

}  // namespace pelorin::models
