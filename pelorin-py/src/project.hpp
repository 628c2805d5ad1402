#pragma once
// pelorin.Project: the object a script makes first; it owns one model project.
#include <memory>

#include "binding/class.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::render {
class Renderer;
}

namespace pelorin::py {

// Frees a renderer (defined beside the members that make one).
struct RendererDeleter {
  void operator()(render::Renderer* renderer) const noexcept;
};

struct ProjectObject {
  static constexpr const char* kName = "Project";
  static constexpr const char* kThreadPath = "pelorin::project::Project";

  // Made by the first frame, export or font load, then kept for the life of the object.
  std::unique_ptr<render::Renderer, RendererDeleter> renderer;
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
