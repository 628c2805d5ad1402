#pragma once
// The Project members that reach beyond the model: media import and removal, project files
// (load, save), and frames, export and fonts through the renderer.
#include "binding/class.hpp"

namespace pelorin::py {

// load, save, import_media, remove_media.
ClassParts project_file_members();
// load_font, get_frame, export.
ClassParts project_render_members();

}  // namespace pelorin::py
