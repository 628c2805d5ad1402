#pragma once
// A frame pass in its steps: submitted to the GPU, then finished into a sink or mapped where
// its picture lies; and frames rendered into new images at a chosen size or from a built scene.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/core/rgba_rows.hpp"
#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/encoder/encoder.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/render/error.hpp"
#include "pelorin/render/renderer.hpp"
#include "pelorin/render/scene.hpp"

namespace pelorin::render {

// As render_frame, with the scene fitted into width x height.
std::expected<core::RgbaImage, RenderError> render_frame_scaled(Renderer& renderer, const models::Project& project,
                                                                models::RationalTime time, std::uint32_t width,
                                                                std::uint32_t height);

// One frame pass of a built scene into a new image.
std::expected<core::RgbaImage, RenderError> render_scene_to_image(Renderer& renderer, const models::Project& project,
                                                                  const Scene& scene);

// A frame pass submitted to the GPU, whose picture finish_frame hands to a sink or map_frame
// shows where it lies: the GPU renders it while the caller does other work. At most two may
// be unfinished (or mapped) at a time.
struct PendingFrame {
  compositor::PendingComposite composite;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t layers = 0;
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double submit_ms = 0.0;
};

// The first half of render_scene_into: layers prepared and the pass submitted, run a second
// time with CPU-frame decoders when the compositor refuses a decoded frame's format.
std::expected<PendingFrame, RenderError> submit_scene(Renderer& renderer, const models::Project& project,
                                                     const Scene& scene);

// The second half: waits for the picture and writes it into `sink`, once per frame; sets the
// frame timings. On failure the sink is left as it was.
std::expected<void, RenderError> finish_frame(Renderer& renderer, PendingFrame& frame, compositor::FrameSink& sink);

// The second half for a caller that reads the picture where it lies: waits for it and gives
// its rows straight from the mapped read-back buffer, valid until `frame` is destroyed; once
// per frame, instead of finish_frame; sets the frame timings.
std::expected<core::RgbaRows, RenderError> map_frame(Renderer& renderer, PendingFrame& frame);

// A frame whose picture is one decoded video frame, untouched, and where its NV12 rows lie.
struct UntouchedFrame {
  std::shared_ptr<const core::Frame> frame;
  std::shared_ptr<decoder::Nv12Texture> texture;  // a surface frame's memory, held open
  encoder::Nv12Rows rows;
};

// An untouched frame with layers drawn over it: the pass draws and the export reads only
// `rects` (even, apart, inside the canvas), which hold every pixel the layers can touch.
struct OverlaidFrame {
  UntouchedFrame base;
  PendingFrame pass;
  std::vector<encoder::PictureRect> rects;
};

// What the export makes of a scene. Its highest layer that is an opaque video exactly
// covering the canvas at its own size, uncropped and unturned by its transform, whose frame
// holds limited-range BT.709 NV12 samples of the canvas's size as shown (turned by the file,
// mirrored by the clip), reaches the canvas untouched wherever no layer above it is drawn:
// there the frame's own samples go to the encoder, laid as shown, and the compositor's round
// trip through RGBA (which rounds and clips them, and blurs chroma across edges) is left out. Alone it is an UntouchedFrame; under other layers an
// OverlaidFrame; any other scene is a submitted pass. The decoders are those of
// submit_scene, and the GPU is started only for a pass.
using ExportPass = std::variant<PendingFrame, UntouchedFrame, OverlaidFrame>;
std::expected<ExportPass, RenderError> submit_export_scene(Renderer& renderer, const models::Project& project,
                                                         const Scene& scene);

// The rows of an untouched frame, unturned, for the caller to write: when they lie in a
// surface frame's memory and nothing but `frame` and the decoders hold its picture. The
// decoders then forget it, so that a frame asking for it again has it decoded anew. None
// otherwise, the frame left as it was. Its pass, if any, must have been submitted: the GPU
// has copied what it reads of the rows.
std::optional<encoder::WritableNv12Rows> take_untouched_rows(Renderer& renderer, UntouchedFrame& frame);

}  // namespace pelorin::render
