#pragma once
// The Project members that reach beyond the model: media import and removal, project files
// (load, save), and frames, export and fonts through the renderer.
#include <string>

#include "binding/class.hpp"
#include "pelorin/core/image.hpp"

namespace pelorin::py {

// load, save, import_media, remove_media.
ClassParts project_file_members();
// load_font, get_frame, export.
ClassParts project_render_members();

// A (height, width, 4) uint8 NumPy array over the image's own buffer, which the array's base
// object then owns; RuntimeError "frame buffer/shape mismatch: {}" when the buffer does not
// hold exactly width x height x 4 bytes.
Py<Ref> frame_to_array(core::RgbaImage image);

// NumPy's C array API, imported with the module: a frame that imported it could be broken off
// by Ctrl-C, which NumPy reports as its own failure to load. Once imported, nothing more. An
// exception a signal's handler raises meanwhile passes as it is; NumPy's own failure to load
// becomes an ImportError saying so, with NumPy's error as its cause.
Status import_numpy();

// Flushes sys.stdout and sys.stderr, and the streams they began as (sys.__stdout__,
// sys.__stderr__), where `path` names the descriptor beneath one of them (/dev/stdout), so
// that a save or export written through it comes after what the script printed before, which
// those streams may still hold.
Status flush_streams_over(const std::string& path);

}  // namespace pelorin::py
