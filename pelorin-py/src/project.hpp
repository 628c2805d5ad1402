#pragma once
// pelorin.Project: the object a script makes first; it owns one model project.
#include "binding/class.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::py {

struct ProjectObject {
  static constexpr const char* kName = "Project";
  static constexpr const char* kThreadPath = "pelorin::project::Project";

  models::Project model;
};

using ProjectInstance = Instance<ProjectObject>;

// The project object a handle refers to (a handle keeps it alive through its Ref).
inline ProjectInstance& project_of(const Ref& project) {
  return *reinterpret_cast<ProjectInstance*>(project.get());
}

// The project steps of a handle member, after its arguments are converted: the project's
// thread, then its exclusive hold (a refusal is an internal error "Already borrowed").
inline Py<Hold> enter_project(const Ref& project) { return enter_owner(project_of(project)); }

}  // namespace pelorin::py
