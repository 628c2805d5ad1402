#pragma once
// The WGSL programs built into the library from pelorin-compositor/shaders.

#include <optional>
#include <string_view>

namespace pelorin::compositor {

// The source of shaders/<stem>.wgsl with shaders/quad.wgsl in front, or none when the build
// had no such file (quad.wgsl alone is no shader).
std::optional<std::string_view> shader_source(std::string_view stem);

}  // namespace pelorin::compositor
