#pragma once
// What the compositor's own sources see of the GPU context.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "handles.hpp"
#include "pelorin/compositor/gpu.hpp"

namespace pelorin::compositor {

struct GpuContext {
  // Declared in creation order so that they are released queue first, instance last.
  wgpu::OwnedInstance instance;
  wgpu::OwnedAdapter adapter;
  wgpu::OwnedDevice device;
  wgpu::OwnedQueue queue;
  wgpu::BackendType backend = wgpu::BackendType::Undefined;
  std::string adapter_description;
  wgpu::Limits limits;  // the device's limits (equal to the adapter's)
  bool nv12_feature = false;
};

// Backends tried in turn. Dawn's Null backend is never accepted: it renders nothing.
enum class GpuBackend : std::uint8_t { Vulkan, OpenGL, OpenGLES };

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

// Blocks until the future completes. False when the wait itself failed.
bool wait_future(const GpuContext& gpu, wgpu::Future future);

// Where a WebGPU callback leaves its result. The callback holds its own share, so a call
// abandoned after a failed wait never leaves it writing into freed memory.
template <typename Result>
struct CallbackSlot {
  std::shared_ptr<Result> result = std::make_shared<Result>();
  void* userdata() const { return new std::shared_ptr<Result>(result); }
  static std::shared_ptr<Result> take(void* userdata) {
    std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(userdata));
    return *held;
  }
};

// Collects validation, out-of-memory and internal errors raised between construction and
// finish(); Dawn reports them nowhere else but to a device callback.
class ErrorCapture {
 public:
  explicit ErrorCapture(const GpuContext& gpu);
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  ~ErrorCapture();
  // The first error caught, if any. Call once.
  std::optional<std::string> finish();

 private:
  const GpuContext* gpu_;
  bool open_ = true;
};

std::string backend_name(wgpu::BackendType backend);

// Why Dawn's Vulkan backend would find nothing here ("no Vulkan driver", ...), asked of the
// system's Vulkan loader without output; none when Dawn should look for itself.
std::optional<std::string> vulkan_unavailable();

// One attempt on exactly one backend; an adapter of Dawn's Null backend is refused.
std::expected<std::shared_ptr<GpuContext>, CompositorError> open_backend(wgpu::BackendType backend);

}  // namespace pelorin::compositor
