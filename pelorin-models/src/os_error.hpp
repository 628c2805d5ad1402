#pragma once
// The text of a system error as saves and exports report it.

#include <string>

namespace pelorin::models {

// "{system message} (os error {code})".
std::string os_error_text(int code);

}  // namespace pelorin::models
