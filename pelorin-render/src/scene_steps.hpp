#pragma once
// The steps of building a scene: the project's tick of a time, the layer of generated
// content, fitting a scene into another size, and telling blank text.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/scene.hpp"

namespace pelorin::render {

// Clamps into [lo, hi]; NaN becomes lo.
inline float clamp_or_low(float v, float lo, float hi) noexcept { return std::fmin(std::fmax(v, lo), hi); }

// A time at any rate to a tick at the project rate: exact, halves away from zero, saturated
// to the 64-bit range; 0 when either rate has a part that is 0 or negative.
std::int64_t project_tick(const models::Project& project, models::RationalTime time) noexcept;

// Where a clip's layer goes, before its content decides what is drawn.
struct LayerPlacementInput {
  models::Vec2 center;
  models::Vec2 anchor{0.5f, 0.5f};
  float rotation = 0.0f;
  float opacity = 1.0f;
  compositor::UvRect uv;
};

// The layer of generated content, or none when the content draws nothing. `scale` is the
// clip's transform scale; parameters are sampled at `local_tick`.
std::optional<SceneLayer> clip_layer(const models::Generator& content, const LayerPlacementInput& placement,
                                     std::uint32_t canvas_width, std::uint32_t canvas_height, float scale,
                                     std::int64_t local_tick);

// Fits the scene into width x height, keeping its aspect and centring it.
void rescale_scene(Scene& scene, std::uint32_t width, std::uint32_t height);

// True when the UTF-8 text is empty or holds only Unicode white space.
bool is_blank_text(std::string_view text) noexcept;

}  // namespace pelorin::render
