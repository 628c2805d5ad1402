#pragma once
// What a Renderer owns, and the placement rule shared by every layer kind.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/compositor/gpu.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/render/renderer.hpp"
#include "pelorin/render/scene.hpp"

namespace pelorin::render {

struct Renderer::State {
  std::shared_ptr<compositor::GpuContext> gpu;
  compositor::Compositor compositor;
  // Decoded stills by media, each decoded at most once per renderer.
  std::unordered_map<models::MediaId, core::RgbaImage> stills;
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double composite_ms = 0.0;
  bool force_cpu_frames = false;
};

// Where a scene layer lands on the canvas. `bitmap` is the pixel size of the bitmap that a
// text or path layer rasterised to; a Scale size applies to it.
compositor::LayerPlacement layer_placement(const SceneLayer& layer, std::uint32_t scene_width,
                                           std::uint32_t scene_height,
                                           std::optional<std::pair<std::uint32_t, std::uint32_t>> bitmap);

}  // namespace pelorin::render
