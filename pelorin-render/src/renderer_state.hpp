#pragma once
// What a Renderer owns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame_pass.hpp"
#include "pelorin/compositor/compositor.hpp"
#include "pelorin/compositor/gpu.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/decoder/still_image.hpp"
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

// A picture a decoder delivered, with the source time it was asked for: asked for again, it
// is drawn again rather than decoded again (which would take a seek back to a key frame).
struct DeliveredPicture {
  models::RationalTime asked;
  std::shared_ptr<const core::Frame> frame;
};

// An open decoder and what the renderer keeps of its use.
struct OpenDecoder {
  std::unique_ptr<decoder::VideoSource> source;
  // The pictures of its last two requests, newest last: the frame shown and the one
  // rendered ahead of it.
  std::array<std::optional<DeliveredPicture>, 2> kept;
  // The renderer's use count when a pass last asked it for a picture.
  std::uint64_t used = 0;
};

// Decoders kept open beyond those one frame needs: the frames just before and after a cut,
// and a few clips looked at back and forth, find theirs still open.
inline constexpr std::size_t kSpareDecoders = 4;

// A still decoded at the least size a layer asks of it (still_asked). The ask is made from the
// layer alone, and the decode from the ask alone, so that a layer samples the same picture
// whatever was drawn before it or beside it. Asks that get the whole picture share it, kept
// under the still's own size (still_key).
struct StillKey {
  models::MediaId media;
  decoder::StillSize asked;
  friend bool operator==(const StillKey&, const StillKey&) = default;
};

struct StillKeyHash {
  std::size_t operator()(const StillKey& k) const noexcept {
    const std::uint64_t sides = (std::uint64_t{k.asked.width} << 32) | k.asked.height;
    return std::hash<std::uint64_t>{}(k.media.value) ^ (std::hash<std::uint64_t>{}(sides) * 0x9E3779B97F4A7C15ull);
  }
};

struct KeptStill {
  std::shared_ptr<const core::RgbaImage> image;
  std::uint64_t bytes = 0;  // the image with its texture and levels (compositor::kept_bitmap_bytes)
  std::uint64_t used = 0;   // the renderer's use count when a pass last drew it
  decoder::StillEdges edges;  // where the still's own edges lie in the image
};

// Decoded stills are kept to this many bytes, every size of each still counted with its
// texture and levels: beyond it, those least recently drawn are let go, save those the current
// frame draws.
inline constexpr std::uint64_t kStillBytes = std::uint64_t{512} << 20;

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
  // Open video decoders, at most what one frame needs plus kSpareDecoders: each open one holds
  // a file, the codec's threads and its pictures, so those least recently used are closed.
  std::unordered_map<DecoderKey, OpenDecoder, DecoderKeyHash> decoders;
  // Decoded stills by media and the size asked: a still drawn at two sizes is kept twice,
  // save that every ask that gets its whole picture shares one.
  std::unordered_map<StillKey, KeptStill, StillKeyHash> stills;
  std::uint64_t still_bytes = 0;
  // Which asks get each still's whole picture, as its latest decode said.
  std::unordered_map<models::MediaId, decoder::StillWhole> still_wholes = {};
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double composite_ms = 0.0;
  bool force_cpu_frames = false;
  // Counts decoder uses; `pass_began` is its value when the current frame's pass began,
  // `pass_keys` the decoders its scene shows and `pass_stills` the stills it draws.
  std::uint64_t uses = 0;
  std::uint64_t pass_began = 0;
  std::vector<DecoderKey> pass_keys = {};
  std::vector<StillKey> pass_stills = {};
  // Last, so that a pass still in flight goes before the compositor and the GPU it uses.
  std::optional<FrameAhead> ahead = std::nullopt;
};

// The state of a live renderer (not of one moved from).
Renderer::State& state_of(Renderer& renderer) noexcept;

// The least size the still of an image layer is decoded at: the largest its clip draws it at,
// in whole pixels, from the layer alone, so that a clip asks the same of its still whatever
// else its frame shows. Rotation leaves it as it is: a turned quad takes as many texels to a
// pixel along the picture's sides. Anything not finite asks for the whole picture.
decoder::StillSize still_asked(const LayerKind::Image& image);

// Where the still of `media` asked at `asked` is kept: under the ask, or under the still's own
// size when a decode of it has said that the ask gets its whole picture.
StillKey still_key(const Renderer::State& state, models::MediaId media, decoder::StillSize asked);

// Marks the start of the pass of `scene`: no decoder it shows is closed to make room for
// another until the next pass begins.
void begin_pass(Renderer::State& state, const Scene& scene);

// Closes every decoder that the latest pass did not use. For a caller whose frames go only
// forward, such as an export: a clip's decoder closes after its last frame, and a later clip
// of the same media opens one again.
void close_unused_decoders(Renderer::State& state) noexcept;

}  // namespace pelorin::render
