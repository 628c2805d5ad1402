/*
 * Names pixel formats and GPU surface kinds by their variant names, with "Unknown" for any other
 * value, and maps a rotation in degrees to one of four orientations.
 */
#include "pelorin/core/frame.hpp"

namespace pelorin::core {

std::string_view pixel_format_name(PixelFormat format) noexcept {
  switch (format) {
    case PixelFormat::Nv12: return "Nv12";
    case PixelFormat::P010: return "P010";
    case PixelFormat::Yuv420p: return "Yuv420p";
    case PixelFormat::Rgba8: return "Rgba8";
    case PixelFormat::Bgra8: return "Bgra8";
  }
  return "Unknown";
}

std::string_view gpu_surface_kind_name(GpuSurfaceKind kind) noexcept {
  switch (kind) {
    case GpuSurfaceKind::CoreVideoPixelBuffer: return "CoreVideoPixelBuffer";
    case GpuSurfaceKind::AHardwareBuffer: return "AHardwareBuffer";
    case GpuSurfaceKind::D3D11Texture2D: return "D3D11Texture2D";
  }
  return "Unknown";
}

std::optional<Orientation> rotation_from_degrees(std::int32_t degrees) noexcept {
  std::int32_t reduced = degrees % 360;  // no overflow: the divisor is positive and small
  // The remainder keeps the dividend's sign, so negatives are brought into 0..359. For example,
  // -90 % 360 is -90, plus 360 gives 270, which maps to Deg270; 630 gives 270 directly.
  if (reduced < 0) reduced += 360;
  switch (reduced) {
    case 0: return Orientation::Deg0;
    case 90: return Orientation::Deg90;
    case 180: return Orientation::Deg180;
    case 270: return Orientation::Deg270;
    default: return std::nullopt;
  }
}

}  // namespace pelorin::core
