#pragma once
// The GPU compositor: pipelines built once per renderer, and `composite`, which draws one
// frame's layers in a single pass over a cleared canvas and reads the canvas back.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "pelorin/compositor/error.hpp"
#include "pelorin/compositor/gpu.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/core/image.hpp"
#include "pelorin/core/rgba_rows.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/shapes/sdf.hpp"

namespace pelorin::compositor {

using models::Color;  // four bytes r, g, b, a, straight alpha

// Canvas pixels from (x, y), width x height: a scissor rectangle.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct CanvasSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color background{0, 0, 0, 255};
};

// Where a layer's quad lands, in canvas pixels (origin top-left, +y down).
struct LayerPlacement {
  float center_x = 0.0f;
  float center_y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float rotation = 0.0f;  // radians, positive turns clockwise on screen about the centre
  float opacity = 1.0f;   // 0..1, multiplied into the layer's alpha
};

// A rectangle in texture space, 0..1 across; swapping u0/u1 or v0/v1 mirrors the picture.
struct UvRect {
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
  friend bool operator==(const UvRect&, const UvRect&) = default;
};

// A shape drawn by its signed distance; the quad (placement) is the shape plus its padding.
struct SdfShapeLayer {
  shapes::SdfParams params;
  float half_width = 0.0f;  // the shape's own half extents, canvas pixels
  float half_height = 0.0f;
  Color fill{};
  std::optional<shapes::SdfStroke> stroke;  // a width not above 0 counts as no stroke
};

// A decoded frame (NV12 or I420 CPU planes, or a shared NV12 surface); `crop` is taken
// inside the frame's visible rectangle. Borrowed for the call.
struct VideoLayer {
  const core::Frame* frame = nullptr;
  UvRect crop;
};

// A straight-alpha bitmap (text, path, still image); premultiplied on upload. The image must
// never change once handed over: its texture is kept and found again by the image's identity.
struct BitmapLayer {
  std::shared_ptr<const core::RgbaImage> image;
  UvRect uv;
};

// What keeping a width x height bitmap costs: the image, its premultiplied texture and the
// mipmap levels below it, which a draw that shrinks it makes all at once.
std::uint64_t kept_bitmap_bytes(std::uint32_t width, std::uint32_t height);

struct SolidLayer {
  Color color{};
};

struct CompositorLayer {
  LayerPlacement placement;
  std::variant<SdfShapeLayer, VideoLayer, BitmapLayer, SolidLayer> body;
};

// Receives the finished picture: asked once per successful composite for a span of at
// least width * height * 4 bytes, which is then filled row by row, top row first.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual std::span<std::uint8_t> prepare_rgba(std::uint32_t width, std::uint32_t height) = 0;
};

// The sink the renderer uses: holds the last picture as an RgbaImage.
class ImageSink final : public FrameSink {
 public:
  std::span<std::uint8_t> prepare_rgba(std::uint32_t width, std::uint32_t height) override;
  std::optional<core::RgbaImage> image;
};

// Everything on the device that outlives a frame: the pipelines, their bind-group layouts,
// the sampler, the zero-copy importer and the cached canvas target. Move-only.
class Compositor {
 public:
  struct State;
  explicit Compositor(std::unique_ptr<State> state);
  Compositor(Compositor&&) noexcept;
  Compositor& operator=(Compositor&&) noexcept;
  ~Compositor();

 private:
  // Defined with State, inside the compositor.
  friend State& state_of(Compositor& compositor) noexcept;
  friend const State& state_of(const Compositor& compositor) noexcept;
  std::unique_ptr<State> state_;
};

// Builds the pipelines. A shader or pipeline the device rejects fails with
// CompositorError::Gpu naming it.
std::expected<Compositor, CompositorError> new_compositor(const GpuContext& gpu);

// Draws `layers` (first = lowest) over the canvas cleared to its background, reads the
// canvas back and writes it into `sink`. The sink is untouched on failure.
std::expected<void, CompositorError> composite(Compositor& compositor, const GpuContext& gpu,
                                               const CanvasSpec& canvas, std::span<const CompositorLayer> layers,
                                               FrameSink& sink);

// A composite whose GPU work is submitted and whose read-back is requested: the GPU's own
// threads render it while the caller does other work, until finish_composite or
// map_composite waits for it. It holds one of two read-back buffers until it is finished by
// finish_composite or destroyed, so at most two may be unfinished at a time; one dropped
// unfinished waits for its read-back. The compositor and GPU context must outlive it.
// Move-only.
class PendingComposite {
 public:
  struct State;
  explicit PendingComposite(std::unique_ptr<State> state);
  PendingComposite(PendingComposite&&) noexcept;
  PendingComposite& operator=(PendingComposite&&) noexcept;
  ~PendingComposite();

 private:
  friend std::expected<void, CompositorError> finish_composite(Compositor&, PendingComposite&, FrameSink&);
  friend std::expected<core::RgbaRows, CompositorError> map_composite(Compositor&, PendingComposite&);
  std::unique_ptr<State> state_;
};

// The canvas pixels that a draw of a layer placed at `p` can change: the box around its quad,
// widened for the rounding of its single-precision placement and of the rasteriser; the
// whole canvas when the placement is not finite or lies too far out to be bounded so; an
// empty rectangle when it lies off the canvas.
PixelRect placement_pixels(const LayerPlacement& p, std::uint32_t canvas_w, std::uint32_t canvas_h);

// The first half of composite: prepares and submits the pass and requests the read-back.
// When `read_only` is not empty, the caller reads only those pixels (inside the canvas): the
// layer that hides everything below it is drawn inside them alone, only they are read back,
// and the picture's other pixels are left undefined. Those read are the very bytes of the
// whole picture.
std::expected<PendingComposite, CompositorError> submit_composite(Compositor& compositor, const GpuContext& gpu,
                                                                  const CanvasSpec& canvas,
                                                                  std::span<const CompositorLayer> layers,
                                                                  std::span<const PixelRect> read_only = {});

// The second half: waits for the read-back and writes the picture into `sink`; once per
// frame. The sink is untouched on failure.
std::expected<void, CompositorError> finish_composite(Compositor& compositor, PendingComposite& frame,
                                                      FrameSink& sink);

// The second half for a caller that reads the picture where it lies: waits for the
// read-back and gives its rows straight from the mapped read-back buffer, with no copy (rows
// are padded to 256 bytes; the stride says so). They stay valid until `frame` is destroyed,
// which unmaps the buffer; once per frame, instead of finish_composite.
std::expected<core::RgbaRows, CompositorError> map_composite(Compositor& compositor, PendingComposite& frame);

}  // namespace pelorin::compositor
