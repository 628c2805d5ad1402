#pragma once
// The GPU every frame is composited on: one WebGPU instance, adapter, device and queue,
// opened once per thread and shared by reference count among that thread's renderers.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "pelorin/compositor/error.hpp"

namespace pelorin::compositor {

// Defined inside the compositor; users only hold and pass it.
struct GpuContext;

// Backends tried in turn. Dawn's Null backend is never accepted: it renders nothing.
enum class GpuBackend : std::uint8_t { Vulkan, OpenGL, OpenGLES };

// Opens the GPU: Vulkan first, then the other backends. Blocks until a device is open or
// every attempt has failed; the second attempt's error is the one returned. Once opened,
// later calls on the same thread share that context instead of opening another.
std::expected<std::shared_ptr<GpuContext>, CompositorError> new_gpu_context();

// One attempt over the given backends, each asked in turn until one yields a device.
std::expected<std::shared_ptr<GpuContext>, CompositorError> request_gpu(std::span<const GpuBackend> backends);

struct GpuInfo {
  std::string backend;        // "Vulkan", "OpenGL", "OpenGLES"
  std::string adapter;        // the adapter's own description
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint64_t max_buffer_size = 0;
  bool nv12_texture_feature = false;
};
GpuInfo gpu_info(const GpuContext& gpu);

}  // namespace pelorin::compositor
