/*
 * Finds, opens and binds the WebGPU shared library, once per process. library_path places the file
 * beside the binary that own_binary identifies. load dlopens that file and fills every Api slot by
 * dlsym, keeping the first failure in an error string. loaded caches that result in a
 * function-local static, so api and load_error both see the same single attempt. The attempt is
 * never retried, and its library handle is never closed.
 */
#include "webgpu_api.hpp"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

#ifndef PELORIN_WEBGPU_LIBRARY_NAME
// The build can set another file name by defining this macro; otherwise this name is used.
#define PELORIN_WEBGPU_LIBRARY_NAME "libwebgpu_wrapper.so"
#endif

namespace pelorin::compositor::wgpu {
namespace {

// The file of the binary this code is linked into: the Python module, or for an executable
// (whose link map has no name) the executable itself.
std::filesystem::path own_binary() {
  Dl_info info{};
  link_map* map = nullptr;
  // The address of a function defined here lies inside the binary this file is linked into.
  // dladdr1 with RTLD_DL_LINKMAP also returns that object's link_map entry.
  void* self = reinterpret_cast<void*>(&own_binary);
  if (dladdr1(self, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    // For a shared object, l_name holds the path it was opened by, which may be relative;
    // library_path makes it absolute.
    return map->l_name;
  }
  std::error_code ec;
  // /proc/self/exe is the kernel's link to the running executable, used because the executable's
  // own link_map entry has an empty name.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// The outcome of the single load. ok is true only when the library opened and every symbol was
// found; error holds the first reason otherwise.
struct Loaded {
  Api api{};
  bool ok = false;
  std::string error;
};

template <typename Fn>
bool bind(void* lib, Fn& slot, const char* name, std::string& error) {
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    // Only the first missing symbol is recorded, since the message is set only while `error` is
    // empty. Later misses just leave their slot null.
    if (error.empty()) error = std::string("missing symbol ") + name + " in " + library_path();
    return false;
  }
  // Converting the void* from dlsym to a function pointer is the conversion POSIX allows for dlsym
  // results.
  slot = reinterpret_cast<Fn>(sym);
  return true;
}

Loaded load() {
  Loaded out;
  // Kept open for the life of the process: WebGPU objects may outlive any owner we track.
  const std::string path = library_path();
  // RTLD_NOW resolves the library's own dependencies at open, so a broken install fails here
  // rather than on a first call. RTLD_LOCAL keeps its symbols out of the global lookup of
  // libraries loaded later.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    // dlerror's text is preferred, and the path serves as the message when dlerror has none.
    out.error = std::string("cannot load WebGPU library: ") + (why != nullptr ? why : path);
    return out;
  }
  Api& a = out.api;
  std::string& e = out.error;
  bool ok = true;
// bind is called before `&& ok`, so every symbol is still looked up after a failure. Written the
// other way round, the && would skip all binds after the first miss.
#define PELORIN_BIND(field, symbol) ok = bind(lib, a.field, symbol, e) && ok
  // Each line pairs an Api field with its exported name. A field added to Api without a line here
  // stays null while api() still hands out the table.
  PELORIN_BIND(create_instance, "wgpuCreateInstance");
  PELORIN_BIND(instance_request_adapter, "wgpuInstanceRequestAdapter");
  PELORIN_BIND(instance_wait_any, "wgpuInstanceWaitAny");
  PELORIN_BIND(instance_process_events, "wgpuInstanceProcessEvents");
  PELORIN_BIND(instance_release, "wgpuInstanceRelease");
  PELORIN_BIND(adapter_get_info, "wgpuAdapterGetInfo");
  PELORIN_BIND(adapter_info_free_members, "wgpuAdapterInfoFreeMembers");
  PELORIN_BIND(adapter_get_limits, "wgpuAdapterGetLimits");
  PELORIN_BIND(adapter_has_feature, "wgpuAdapterHasFeature");
  PELORIN_BIND(adapter_request_device, "wgpuAdapterRequestDevice");
  PELORIN_BIND(adapter_release, "wgpuAdapterRelease");
  PELORIN_BIND(device_get_queue, "wgpuDeviceGetQueue");
  PELORIN_BIND(device_get_limits, "wgpuDeviceGetLimits");
  PELORIN_BIND(device_has_feature, "wgpuDeviceHasFeature");
  PELORIN_BIND(device_push_error_scope, "wgpuDevicePushErrorScope");
  PELORIN_BIND(device_pop_error_scope, "wgpuDevicePopErrorScope");
  PELORIN_BIND(device_create_buffer, "wgpuDeviceCreateBuffer");
  PELORIN_BIND(device_create_texture, "wgpuDeviceCreateTexture");
  PELORIN_BIND(device_create_sampler, "wgpuDeviceCreateSampler");
  PELORIN_BIND(device_create_bind_group_layout, "wgpuDeviceCreateBindGroupLayout");
  PELORIN_BIND(device_create_bind_group, "wgpuDeviceCreateBindGroup");
  PELORIN_BIND(device_create_pipeline_layout, "wgpuDeviceCreatePipelineLayout");
  PELORIN_BIND(device_create_shader_module, "wgpuDeviceCreateShaderModule");
  PELORIN_BIND(device_create_render_pipeline, "wgpuDeviceCreateRenderPipeline");
  PELORIN_BIND(device_create_command_encoder, "wgpuDeviceCreateCommandEncoder");
  PELORIN_BIND(device_tick, "wgpuDeviceTick");
  PELORIN_BIND(device_release, "wgpuDeviceRelease");
  PELORIN_BIND(queue_submit, "wgpuQueueSubmit");
  PELORIN_BIND(queue_write_texture, "wgpuQueueWriteTexture");
  PELORIN_BIND(queue_write_buffer, "wgpuQueueWriteBuffer");
  PELORIN_BIND(queue_release, "wgpuQueueRelease");
  PELORIN_BIND(buffer_map_async, "wgpuBufferMapAsync");
  PELORIN_BIND(buffer_get_const_mapped_range, "wgpuBufferGetConstMappedRange");
  PELORIN_BIND(buffer_get_mapped_range, "wgpuBufferGetMappedRange");
  PELORIN_BIND(buffer_unmap, "wgpuBufferUnmap");
  PELORIN_BIND(buffer_destroy, "wgpuBufferDestroy");
  PELORIN_BIND(buffer_release, "wgpuBufferRelease");
  PELORIN_BIND(texture_create_view, "wgpuTextureCreateView");
  PELORIN_BIND(texture_add_ref, "wgpuTextureAddRef");
  PELORIN_BIND(texture_destroy, "wgpuTextureDestroy");
  PELORIN_BIND(texture_release, "wgpuTextureRelease");
  PELORIN_BIND(texture_view_add_ref, "wgpuTextureViewAddRef");
  PELORIN_BIND(texture_view_release, "wgpuTextureViewRelease");
  PELORIN_BIND(sampler_release, "wgpuSamplerRelease");
  PELORIN_BIND(bind_group_layout_release, "wgpuBindGroupLayoutRelease");
  PELORIN_BIND(bind_group_release, "wgpuBindGroupRelease");
  PELORIN_BIND(pipeline_layout_release, "wgpuPipelineLayoutRelease");
  PELORIN_BIND(shader_module_release, "wgpuShaderModuleRelease");
  PELORIN_BIND(render_pipeline_release, "wgpuRenderPipelineRelease");
  PELORIN_BIND(command_encoder_begin_render_pass, "wgpuCommandEncoderBeginRenderPass");
  PELORIN_BIND(command_encoder_copy_texture_to_buffer, "wgpuCommandEncoderCopyTextureToBuffer");
  PELORIN_BIND(command_encoder_copy_texture_to_texture, "wgpuCommandEncoderCopyTextureToTexture");
  PELORIN_BIND(command_encoder_finish, "wgpuCommandEncoderFinish");
  PELORIN_BIND(command_encoder_release, "wgpuCommandEncoderRelease");
  PELORIN_BIND(command_buffer_release, "wgpuCommandBufferRelease");
  PELORIN_BIND(render_pass_set_pipeline, "wgpuRenderPassEncoderSetPipeline");
  PELORIN_BIND(render_pass_set_bind_group, "wgpuRenderPassEncoderSetBindGroup");
  PELORIN_BIND(render_pass_set_scissor_rect, "wgpuRenderPassEncoderSetScissorRect");
  PELORIN_BIND(render_pass_draw, "wgpuRenderPassEncoderDraw");
  PELORIN_BIND(render_pass_end, "wgpuRenderPassEncoderEnd");
  PELORIN_BIND(render_pass_release, "wgpuRenderPassEncoderRelease");
#undef PELORIN_BIND
  // A single failed bind makes api() return nullptr, even though the library stays open.
  out.ok = ok;
  return out;
}

const Loaded& loaded() {
  // A function-local static is initialised once, and under C++11 concurrent first callers wait for
  // that one load.
  static const Loaded instance = load();
  return instance;
}

}  // namespace

std::string library_path() {
  const std::filesystem::path binary = own_binary();
  std::error_code ec;
  // absolute resolves a relative l_name against the current directory at the time of the call. On
  // error the unresolved parent is used instead.
  const std::filesystem::path folder = std::filesystem::absolute(binary, ec).parent_path();
  return (ec ? binary.parent_path() : folder) / PELORIN_WEBGPU_LIBRARY_NAME;
}

const Api* api() {
  const Loaded& l = loaded();
  // nullptr whenever the load failed in any way; the table is never partly handed out.
  return l.ok ? &l.api : nullptr;
}

// Empty when the load succeeded.
std::string load_error() { return loaded().error; }

}  // namespace pelorin::compositor::wgpu
