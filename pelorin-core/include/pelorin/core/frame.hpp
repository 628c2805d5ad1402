#pragma once
// One decoded or rendered picture: timestamp, sizes, colour description, display rotation,
// pixel layout, and pixels either in CPU planes or in a shared GPU surface.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::core {

// Text form of each value is its variant name (pixel_format_name).
enum class PixelFormat : std::uint8_t {
  Nv12 = 0,     // luma plane, then interleaved Cb/Cr byte pairs
  P010 = 1,     // as Nv12 with 16-bit little-endian samples: rows hold twice the bytes
  Yuv420p = 2,  // Y, Cb, Cr planes, chroma subsampled 2 x 2
  Rgba8 = 3,    // one plane, R, G, B, A
  Bgra8 = 4,    // one plane, B, G, R, A
};

std::string_view pixel_format_name(PixelFormat format) noexcept;

// One CPU image plane. `data` holds at least stride * rows bytes; producers make it exactly
// that long. The two biplanar formats share one stride, and their chroma plane has
// (coded height + 1) / 2 rows.
struct Plane {
  std::vector<std::uint8_t> data;
  std::uint64_t stride = 0;
  std::uint64_t rows = 0;

  friend bool operator==(const Plane&, const Plane&) = default;
};

// The shown part of the coded picture; always inside the coded size.
struct VisibleRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const VisibleRect&, const VisibleRect&) = default;
};

enum class ColorTransfer : std::uint8_t { Bt709 = 0, Srgb = 1, Pq = 2, Hlg = 3, Unknown = 4 };
// Value 3 is not used.
enum class ColorMatrix : std::uint8_t { Bt709 = 0, Bt601 = 1, Bt2020 = 2, Unknown = 4 };
enum class ColorPrimaries : std::uint8_t { Bt709 = 0, Bt601 = 1, Bt470Bg = 2, Bt2020 = 3, DciP3 = 4, Unknown = 5 };

// Four bytes, each 0 when the stream does not state it: the all-zero value (limited range,
// BT.709 everywhere) is the default and what rendered frames carry.
struct ColorSpace {
  bool full_range = false;
  ColorTransfer transfer = ColorTransfer::Bt709;
  ColorMatrix matrix = ColorMatrix::Bt709;
  ColorPrimaries primaries = ColorPrimaries::Bt709;

  friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// Clockwise rotation the stream declares for display.
enum class Orientation : std::uint8_t { Deg0 = 0, Deg90 = 1, Deg180 = 2, Deg270 = 3 };

// Degrees reduced into 0..359 (-90 is 270); only right angles give an orientation.
std::optional<Orientation> rotation_from_degrees(std::int32_t degrees) noexcept;

// Only D3D11Texture2D is produced and understood here; a consumer meeting another kind
// refuses the frame as an unsupported format.
enum class GpuSurfaceKind : std::uint8_t { CoreVideoPixelBuffer = 0, AHardwareBuffer = 1, D3D11Texture2D = 2 };

std::string_view gpu_surface_kind_name(GpuSurfaceKind kind) noexcept;

// The handle record of a D3D11Texture2D surface. The handles stay owned by the pool that
// made them: consumers open them (pelorin/decoder/decode_device.hpp) and never close them.
struct SharedNv12Surface {
  std::uint64_t texture_handle = 0;  // shared NV12 texture
  std::uint64_t texture_id = 0;      // process-wide unique; equal ids mean the same texture
  std::uint64_t fence_handle = 0;    // shared fence of the texture's pool
  std::uint64_t pool_id = 0;         // process-wide unique, never equal to a texture id
  std::uint64_t fence_value = 0;     // wait for the fence to reach this before reading

  friend bool operator==(const SharedNv12Surface&, const SharedNv12Surface&) = default;
};

// Base of whatever keeps a surface's memory reserved (for D3D11Texture2D a frame-pool lease).
// It may be moved to and destroyed on any thread.
class GpuSurfaceOwner {
 public:
  virtual ~GpuSurfaceOwner() = default;
};

// A GPU picture. `handle` points at the kind's handle record inside `owner` and stays valid
// as long as the owner lives; moving the surface does not move the owner.
class GpuSurface {
 public:
  GpuSurface() = default;
  GpuSurface(GpuSurfaceKind kind, const void* handle, std::unique_ptr<GpuSurfaceOwner> owner) noexcept
      : kind_(kind), handle_(handle), owner_(std::move(owner)) {}
  GpuSurface(GpuSurface&& other) noexcept
      : kind_(other.kind_), handle_(std::exchange(other.handle_, nullptr)), owner_(std::move(other.owner_)) {}
  GpuSurface& operator=(GpuSurface&& other) noexcept {
    if (this != &other) {
      owner_ = std::move(other.owner_);
      kind_ = other.kind_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  GpuSurface(const GpuSurface&) = delete;
  GpuSurface& operator=(const GpuSurface&) = delete;

  GpuSurfaceKind kind() const noexcept { return kind_; }
  const void* handle() const noexcept { return handle_; }
  // The handle record when this is a D3D11Texture2D surface, else null.
  const SharedNv12Surface* d3d11_surface() const noexcept {
    return kind_ == GpuSurfaceKind::D3D11Texture2D ? static_cast<const SharedNv12Surface*>(handle_) : nullptr;
  }
  GpuSurfaceOwner* owner() const noexcept { return owner_.get(); }

 private:
  GpuSurfaceKind kind_ = GpuSurfaceKind::D3D11Texture2D;
  const void* handle_ = nullptr;
  std::unique_ptr<GpuSurfaceOwner> owner_;
};

// Where a frame's pixels are: a shared GPU surface or CPU planes in plane order.
using FrameStorage = std::variant<GpuSurface, std::vector<Plane>>;

// A frame owns its storage; a surface frame keeps its pool slot taken for exactly as long as
// it (or whatever its storage moved into) lives. Frames move; they are never copied.
struct Frame {
  FrameStorage storage = std::vector<Plane>{};
  // Decoded frames count 100 ns ticks (rate 10000000/1); export frames count frames at the
  // project frame rate.
  models::RationalTime timestamp;
  std::uint32_t coded_width = 0;
  std::uint32_t coded_height = 0;
  VisibleRect visible;
  ColorSpace color;
  Orientation orientation = Orientation::Deg0;
  PixelFormat format = PixelFormat::Nv12;

  Frame() = default;
  Frame(Frame&&) noexcept = default;
  Frame& operator=(Frame&&) noexcept = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The CPU planes, or null for a surface frame.
  const std::vector<Plane>* planes() const noexcept { return std::get_if<std::vector<Plane>>(&storage); }
  std::vector<Plane>* planes() noexcept { return std::get_if<std::vector<Plane>>(&storage); }
  // The GPU surface, or null for a CPU frame.
  const GpuSurface* surface() const noexcept { return std::get_if<GpuSurface>(&storage); }
};

// A frame-reading result: a frame, none at the end of the stream, or the error.
using FrameResult = std::expected<std::optional<Frame>, DecodeError>;

}  // namespace pelorin::core
