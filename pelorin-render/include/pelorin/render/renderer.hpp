#pragma once
// The renderer: owns the GPU context, the compositor and the caches that live from frame to
// frame, and turns the model at one instant into one composited RGBA picture.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/error.hpp"
#include "pelorin/render/scene.hpp"

namespace pelorin::render {

// The rasterising work (in the edge-rows of shapes::path_raster_work) that the path layers of
// one frame may cost together: four paths at the single path's bound. A frame whose paths need
// more fails, once the path that takes it beyond has been drawn, rather than drawing on for
// minutes. Every path layer counts, whether drawn afresh or found in the cache, so that the
// same frame is drawn or refused alike whatever was drawn before it.
inline constexpr std::uint64_t kMaxFramePathRasterWork = std::uint64_t{1} << 26;

// Made only by new_renderer; move-only. Used on one thread at a time.
class Renderer {
 public:
  struct State;
  explicit Renderer(std::unique_ptr<State> state);
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  // Adds the font faces in `data` to the text engine; returns how many were added (0 for
  // data that holds no usable font). Never fails.
  std::uint64_t load_font(std::vector<std::uint8_t> data);

  // Milliseconds of the last frame that composited successfully; 0.0 before the first.
  double decode_ms() const;
  double raster_ms() const;
  double composite_ms() const;

  // Set for good once the compositor has refused a decoded frame: decoders opened afterwards
  // deliver CPU frames.
  bool force_cpu_frames() const;

 private:
  // Defined with State, inside the renderer.
  friend State& state_of(Renderer& renderer) noexcept;
  std::unique_ptr<State> state_;
};

// Makes the caches. The GPU is opened and the compositor built by the first frame pass, which
// fails with the Compositor variant when the GPU cannot be started (and the next one tries
// again).
std::expected<Renderer, RenderError> new_renderer();

// The project at `time` (any rate; converted to the project's frame rate) at output_size.
std::expected<core::RgbaImage, RenderError> render_frame(Renderer& renderer, const models::Project& project,
                                                         models::RationalTime time);

// One frame pass into `sink`, run a second time with CPU-frame decoders when the compositor
// refuses a decoded frame's format. On failure the sink is left as it was.
std::expected<void, RenderError> render_scene_into(Renderer& renderer, const models::Project& project,
                                                   const Scene& scene, compositor::FrameSink& sink);

// As render_scene_into, for `scene` built at `time` (a tick of the project's frame rate), for a
// caller that asks for frame after frame. Each call foresees the next frame's scene; once a
// call finds its own scene foreseen, the next frame's pass is submitted before this one is read
// back, so that the GPU renders it while the caller works. It is used when that frame is
// asked for next with its scene unchanged, and dropped otherwise. Every other pass, and a font
// loaded, drops it too. Pictures are the same as render_scene_into's.
std::expected<void, RenderError> render_scene_ahead(Renderer& renderer, const models::Project& project,
                                                    const Scene& scene, models::RationalTime time,
                                                    compositor::FrameSink& sink);

}  // namespace pelorin::render
