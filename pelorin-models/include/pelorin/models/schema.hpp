#pragma once
// The schema header of a project.

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::models {

struct ProjectSchema {
  std::uint32_t version = 0;
  std::string kind;
  std::vector<std::string> extensions;

  friend bool operator==(const ProjectSchema&, const ProjectSchema&) = default;
};

// Version 2, kind "pelorin.project", no extensions.
ProjectSchema default_project_schema();

// ProjectSchema { version: 2, kind: "pelorin.project", extensions: [] }, texts quoted.
std::string debug_project_schema(const ProjectSchema& schema);

}  // namespace pelorin::models
