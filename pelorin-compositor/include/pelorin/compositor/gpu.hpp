#pragma once
// The GPU every frame is composited on: one WebGPU instance, adapter, device and queue,
// opened once per thread and shared by reference count among that thread's renderers.

#include <expected>
#include <memory>

#include "pelorin/compositor/error.hpp"

namespace pelorin::compositor {

// Defined inside the compositor; users only hold and pass it.
struct GpuContext;

// Opens the GPU: Vulkan first, then the other backends. Blocks until a device is open or
// every attempt has failed; the second attempt's error is the one returned. Once opened,
// later calls on the same thread share that context instead of opening another.
std::expected<std::shared_ptr<GpuContext>, CompositorError> new_gpu_context();

}  // namespace pelorin::compositor
