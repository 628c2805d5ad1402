/*
 * Builds the default project schema (version 2, kind "pelorin.project", no extensions) and renders
 * a schema as one readable text line.
 */
#include "pelorin/models/schema.hpp"

#include "pelorin/models/format.hpp"

namespace pelorin::models {

ProjectSchema default_project_schema() { return ProjectSchema{2, "pelorin.project", {}}; }

std::string debug_project_schema(const ProjectSchema& schema) {
  std::string out = "ProjectSchema { version: " + std::to_string(schema.version) +
                    ", kind: " + quoted_form(schema.kind) + ", extensions: [";
  // The extensions are joined with ", " and each is in quoted_form.
  for (std::size_t i = 0; i < schema.extensions.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_form(schema.extensions[i]);
  }
  out += "] }";
  return out;
}

}  // namespace pelorin::models
