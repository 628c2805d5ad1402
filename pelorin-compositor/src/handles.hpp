/*
 * Wraps WebGPU handles so that each wrapper holds exactly one reference, given back through the
 * release function its template argument selects from the Api table. Wrappers can be moved but not
 * copied; share() adds a reference first, so the original and the new wrapper each drop their own.
 */
#pragma once
// Owning wrappers for WebGPU handles: each releases its one reference when dropped.

#include <utility>

#include "webgpu_api.hpp"

namespace pelorin::compositor::wgpu {

// Release points at a function-pointer field of Api, not at a member function: reset reads that
// field from the table api() returns and calls it with the handle.
template <typename T, void (*Api::*Release)(T)>
class Owned {
 public:
  Owned() = default;
  // Adopts the reference the caller already holds without adding one.
  explicit Owned(T handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // The source is left null, so its destructor releases nothing.
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    // Without this check, reset would release the handle and then take back the already cleared
    // field, leaving nothing owned.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Owned() { reset(); }

  void reset() {
    if (handle_ != nullptr) (api()->*Release)(std::exchange(handle_, nullptr));
  }
  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  T handle_ = nullptr;
};

using OwnedInstance = Owned<Instance, &Api::instance_release>;
using OwnedAdapter = Owned<Adapter, &Api::adapter_release>;
using OwnedDevice = Owned<Device, &Api::device_release>;
using OwnedQueue = Owned<Queue, &Api::queue_release>;
using OwnedBuffer = Owned<Buffer, &Api::buffer_release>;
using OwnedTexture = Owned<Texture, &Api::texture_release>;
using OwnedTextureView = Owned<TextureView, &Api::texture_view_release>;
using OwnedSampler = Owned<Sampler, &Api::sampler_release>;
using OwnedBindGroupLayout = Owned<BindGroupLayout, &Api::bind_group_layout_release>;
using OwnedBindGroup = Owned<BindGroup, &Api::bind_group_release>;
using OwnedPipelineLayout = Owned<PipelineLayout, &Api::pipeline_layout_release>;
using OwnedShaderModule = Owned<ShaderModule, &Api::shader_module_release>;
using OwnedRenderPipeline = Owned<RenderPipeline, &Api::render_pipeline_release>;
using OwnedCommandEncoder = Owned<CommandEncoder, &Api::command_encoder_release>;
using OwnedCommandBuffer = Owned<CommandBuffer, &Api::command_buffer_release>;
using OwnedRenderPass = Owned<RenderPassEncoder, &Api::render_pass_release>;

// A second owning reference to the same object.
inline OwnedTexture share(const OwnedTexture& t) {
  // A null wrapper shares as another null wrapper, with no API call.
  if (t) api()->texture_add_ref(t.get());
  return OwnedTexture(t.get());
}
inline OwnedTextureView share(const OwnedTextureView& v) {
  if (v) api()->texture_view_add_ref(v.get());
  return OwnedTextureView(v.get());
}

}  // namespace pelorin::compositor::wgpu
