#pragma once
// What a Renderer owns, and the placement rule shared by every layer kind.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "frame_pass.hpp"
#include "pelorin/compositor/compositor.hpp"
#include "pelorin/compositor/gpu.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/render/renderer.hpp"
#include "pelorin/render/scene.hpp"
#include "pelorin/shapes/path_cache.hpp"
#include "pelorin/text/text_renderer.hpp"

namespace pelorin::render {

// Each simultaneous use of one media in a frame keeps its own decoder and read position.
struct DecoderKey {
  models::MediaId media;
  std::uint32_t occurrence = 0;
  friend bool operator==(const DecoderKey&, const DecoderKey&) = default;
};

struct DecoderKeyHash {
  std::size_t operator()(const DecoderKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.media.value) ^ (std::hash<std::uint32_t>{}(k.occurrence) * 0x9E3779B97F4A7C15ull);
  }
};

// The frame after the one last asked for by render_scene_ahead: its scene as foreseen then,
// and its pass when one was submitted.
struct FrameAhead {
  models::RationalTime time;
  Scene scene;
  std::optional<PendingFrame> pending;
};

struct Renderer::State {
  text::TextRenderer text;
  // Both made by the first pass that draws (start_gpu), then kept.
  std::optional<compositor::Compositor> compositor;
  std::shared_ptr<compositor::GpuContext> gpu;
  shapes::PathRasterCache path_cache;
  // Open video decoders; emptied only by the switch to CPU frames.
  std::unordered_map<DecoderKey, std::unique_ptr<decoder::VideoSource>, DecoderKeyHash> decoders;
  // Decoded stills by media, each decoded at most once per renderer.
  std::unordered_map<models::MediaId, std::shared_ptr<const core::RgbaImage>> stills;
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double composite_ms = 0.0;
  bool force_cpu_frames = false;
  // Last, so that a pass still in flight goes before the compositor and the GPU it uses.
  std::optional<FrameAhead> ahead = std::nullopt;
};

// The state of a live renderer (not of one moved from).
Renderer::State& state_of(Renderer& renderer) noexcept;

// Where a scene layer lands on the canvas. `bitmap` is the size, in canvas pixels, of the
// bitmap that a text or path layer rasterised to (its pixel size divided by the resolution it
// was drawn at); a Scale size applies to it.
compositor::LayerPlacement layer_placement(const SceneLayer& layer, std::uint32_t scene_width,
                                           std::uint32_t scene_height,
                                           std::optional<std::pair<float, float>> bitmap);

// The part of a picture a layer keeps, and where it lands: `uv` (a crop, u or v exchanged when
// flipped) is taken inside the layer's whole box `box`, whose placement, turn and scale it keeps,
// so that the kept part shows exactly where it shows uncropped, unstretched; a flip mirrors it
// within its own region. A crop reaching outside the picture keeps what lies inside (a NaN
// bound counts as 0); none when nothing is left.
struct KeptPart {
  compositor::LayerPlacement placement;
  compositor::UvRect uv;
};
std::optional<KeptPart> kept_part(const compositor::LayerPlacement& box, compositor::UvRect uv);

}  // namespace pelorin::render
