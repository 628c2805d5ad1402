#include "project.hpp"

#include "classes.hpp"
#include "members.hpp"
#include "project_io.hpp"
#include "project_members.hpp"

namespace pelorin::py {

namespace {

// Members are listed here: methods with method<...>, properties with getter/property, slots.
const ClassParts kParts{
    .constructor_signature = "Project(name, fps=30, canvas=\"auto\", background=None)",
    .doc = "A scriptable Pelorin project: editing state plus a lazily created renderer.",
};

}  // namespace

const ClassDef kProjectClass = define_class<ProjectObject>(join_members(kParts, {project_file_members(), project_core_members(), project_render_members()}));

}  // namespace pelorin::py
