#pragma once
// The steps of an export: the loop on an open encoder and the arithmetic of its sizes, frames
// and samples.

#include <cstdint>
#include <expected>

#include "pelorin/encoder/encoder.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/error.hpp"
#include "pelorin/render/export.hpp"
#include "pelorin/render/renderer.hpp"

namespace pelorin::render {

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
