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

// Called with (frames done, frames total); false asks the export to stop.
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

// The loop proper on an open encoder; finishes the file on success.
std::expected<std::uint64_t, RenderError> export_frames(Renderer& renderer, const models::Project& project,
                                                        encoder::VideoEncoder& encoder, std::uint32_t width,
                                                        std::uint32_t height, models::Rational frame_rate,
                                                        const ExportProgress& progress);

// An export side: lowest bit cleared, 2 when below 4.
std::uint32_t export_side(std::uint32_t side) noexcept;

// Frames at `frame_rate` covering a timeline duration: exact, halves away from zero, at
// least 0 and at most 2^63 - 1; 0 when either rate has a part that is 0 or negative.
std::uint64_t export_frame_count(models::RationalTime duration, models::Rational frame_rate) noexcept;

// The 48000 Hz samples of frame `index`: [first, first + count), consecutive frames
// touching without gap or overlap; saturated at 2^63 - 1.
struct SampleSpan {
  std::int64_t first = 0;
  std::int64_t count = 0;
  friend bool operator==(const SampleSpan&, const SampleSpan&) = default;
};
SampleSpan frame_sample_span(std::uint64_t index, models::Rational frame_rate) noexcept;

}  // namespace pelorin::render
