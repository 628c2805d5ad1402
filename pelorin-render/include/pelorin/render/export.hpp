#pragma once
// The export: every frame of the timeline rendered, encoded as H.264 and, when some clip is
// heard, the mixed 48000 Hz stereo audio of each frame beside it.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "pelorin/encoder/encoder.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/error.hpp"
#include "pelorin/render/renderer.hpp"

namespace pelorin::render {

// Called with (frames done, frames total) before each frame and, with (total, total), once
// the file is complete but not yet in place; false asks the export to stop, leaving whatever
// was at the path.
using ExportProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The whole timeline to `path` at output_size and the project frame rate; the number of
// video frames written.
std::expected<std::uint64_t, RenderError> export_project(Renderer& renderer, const models::Project& project,
                                                         const std::string& path);

// As export_project with a chosen size (each side rounded down to even, at least 2), frame
// rate and progress callback. A path naming a media file of the project (by identity, under
// any spelling or link) is refused before anything is written.
std::expected<std::uint64_t, RenderError> export_with_progress(Renderer& renderer, const models::Project& project,
                                                               const std::string& path, std::uint32_t width,
                                                               std::uint32_t height, models::Rational frame_rate,
                                                               const ExportProgress& progress);

}  // namespace pelorin::render
