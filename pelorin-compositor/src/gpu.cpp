/*
 * Opens a WebGPU instance, adapter, device and queue, trying backends in turn until one yields a
 * device, and collects device errors between two points of a caller's choosing. new_gpu_context
 * keeps one context per thread, opened by open_gpu_context over request_gpu, which calls
 * open_backend on each backend; open_backend runs request_adapter, describe_adapter and
 * request_device in that order, each filling the same GpuContext. Every asynchronous request hands
 * a CallbackSlot to its callback and blocks in wait_future until the callback has run.
 * ErrorCapture pushes three error scopes on construction and pops all three in finish or in its
 * destructor.
 */
#include <cstdlib>
#include <mutex>
#include <vector>

#include "gpu_internal.hpp"
#include "pelorin/core/events.hpp"

namespace pelorin::compositor {
namespace {

// The target under which every event of this file is emitted.
constexpr std::string_view kTarget = "pelorin_compositor::gpu";
// The largest timeout, so that a wait only ends when the future completes or the wait fails.
constexpr std::uint64_t kNoTimeout = UINT64_MAX;

// Dawn offers the software OpenGL driver on a headless machine only through EGL's
// surfaceless platform; a setting the user made is left alone.
void prepare_environment() {
  // Once per process: the variable is set for the whole process, before the first instance is
  // made.
  static std::once_flag once;
  std::call_once(once, [] {
    const bool has_display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    // Set only when no display variable is set and the user has not set the platform; the 0
    // overwrite flag leaves any value in place.
    if (std::getenv("EGL_PLATFORM") == nullptr && !has_display) setenv("EGL_PLATFORM", "surfaceless", 0);
  });
}

// Reached only for a value outside the three listed backends, which then falls back to Vulkan.
wgpu::BackendType to_wgpu(GpuBackend backend) {
  switch (backend) {
    case GpuBackend::Vulkan: return wgpu::BackendType::Vulkan;
    case GpuBackend::OpenGL: return wgpu::BackendType::OpenGL;
    case GpuBackend::OpenGLES: return wgpu::BackendType::OpenGLES;
  }
  return wgpu::BackendType::Vulkan;
}

// Written by on_adapter; done tells that the callback ran at all, since a wait can end without it.
struct AdapterResult {
  bool done = false;
  wgpu::RequestAdapterStatus status{};
  wgpu::Adapter adapter = nullptr;
  std::string message;
};

struct DeviceResult {
  bool done = false;
  wgpu::RequestDeviceStatus status{};
  wgpu::Device device = nullptr;
  std::string message;
};

void on_adapter(wgpu::RequestAdapterStatus status, wgpu::Adapter adapter, wgpu::StringView message, void* out, void*) {
  // Reclaims and frees the heap copy of the shared pointer made by userdata(); the result stays
  // alive while the requesting function or this callback still holds a share.
  auto r = CallbackSlot<AdapterResult>::take(out);
  r->done = true;
  r->status = status;
  // The handle is adopted by an owning wrapper in request_adapter, even when the status is a
  // failure.
  r->adapter = adapter;
  r->message = wgpu::to_string(message);
}

void on_device(wgpu::RequestDeviceStatus status, wgpu::Device device, wgpu::StringView message, void* out, void*) {
  auto r = CallbackSlot<DeviceResult>::take(out);
  r->done = true;
  r->status = status;
  r->device = device;
  r->message = wgpu::to_string(message);
}

// Errors outside any open ErrorCapture scope are only logged as warnings; they fail nothing.
void on_uncaptured_error(const wgpu::Device*, wgpu::ErrorType type, wgpu::StringView message, void*, void*) {
  const std::string text = wgpu::to_string(message);
  events::emit(kTarget, events::Level::Warn, "uncaptured GPU error",
               {{"type", static_cast<std::uint64_t>(type)}, {"message", std::string_view(text)}});
}

void on_device_lost(const wgpu::Device*, wgpu::DeviceLostReason reason, wgpu::StringView message, void*, void*) {
  // Loss from releasing the device or from a cancelled callback is expected and not logged.
  if (reason == wgpu::DeviceLostReason::Destroyed || reason == wgpu::DeviceLostReason::CallbackCancelled) return;
  const std::string text = wgpu::to_string(message);
  events::emit(kTarget, events::Level::Warn, "GPU device lost",
               {{"reason", static_cast<std::uint64_t>(reason)}, {"message", std::string_view(text)}});
}

// The instance and an adapter of `backend`, into `gpu`.
std::expected<void, CompositorError> request_adapter(GpuContext& gpu, wgpu::BackendType backend) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::InstanceDescriptor instance_desc;
  // wait_future waits on exactly one future with a timeout, which these two capabilities allow.
  instance_desc.capabilities.timed_wait_any = 1;
  instance_desc.capabilities.timed_wait_any_max_count = 1;
  gpu.instance = wgpu::OwnedInstance(a.create_instance(&instance_desc));
  if (!gpu.instance) return std::unexpected(CompositorError::no_adapter("could not create a WebGPU instance"));

  // Dawn hands its software OpenGL adapters only to Compatibility requests.
  const bool gl = backend == wgpu::BackendType::OpenGL || backend == wgpu::BackendType::OpenGLES;
  wgpu::RequestAdapterOptions options;
  options.feature_level = gl ? wgpu::FeatureLevel::Compatibility : wgpu::FeatureLevel::Core;
  options.power_preference = wgpu::PowerPreference::HighPerformance;
  // A fallback adapter is not forced, so the backend's own adapters are asked for.
  options.force_fallback_adapter = 0;
  options.backend = backend;

  CallbackSlot<AdapterResult> adapter_slot;
  // Taken before userdata() hands a share to the callback, so this reference reads what the
  // callback writes.
  const AdapterResult& adapter_result = *adapter_slot.result;
  wgpu::CallbackInfo<wgpu::RequestAdapterFn> adapter_cb;
  // The callback then runs only inside a wait, so the result is read only after wait_future
  // returns.
  adapter_cb.mode = wgpu::CallbackMode::WaitAnyOnly;
  adapter_cb.callback = on_adapter;
  adapter_cb.userdata1 = adapter_slot.userdata();
  const wgpu::Future adapter_future = a.instance_request_adapter(gpu.instance.get(), &options, adapter_cb);
  // If the wait fails or ends without the callback, the callback's share keeps the result alive
  // should it still run.
  if (!wait_future(gpu, adapter_future) || !adapter_result.done)
    return std::unexpected(CompositorError::no_adapter("waiting for the adapter request failed"));
  // Adopted before the status check so that an adapter handed back with a failure is still
  // released.
  gpu.adapter = wgpu::OwnedAdapter(adapter_result.adapter);
  if (adapter_result.status != wgpu::RequestAdapterStatus::Success || !gpu.adapter) {
    std::string text = adapter_result.message.empty() ? std::string("no adapter") : adapter_result.message;
    return std::unexpected(CompositorError::no_adapter(std::move(text)));
  }
  return {};
}

// The adapter's backend and description; an adapter of the Null backend is refused.
std::expected<void, CompositorError> describe_adapter(GpuContext& gpu, wgpu::BackendType backend) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::AdapterInfo info;
  if (a.adapter_get_info(gpu.adapter.get(), &info) != wgpu::Status::Success)
    return std::unexpected(CompositorError::no_adapter("adapter information unavailable"));
  gpu.backend = info.backend;
  gpu.adapter_description = wgpu::to_string(info.description);
  // With no description, the device's name stands in for it.
  if (gpu.adapter_description.empty()) gpu.adapter_description = wgpu::to_string(info.device);
  // Only after the strings have been copied out, since freeing releases the memory they point to.
  a.adapter_info_free_members(info);
  if (gpu.backend == wgpu::BackendType::Null)
    return std::unexpected(CompositorError::no_adapter(
        backend_name(backend) + " request answered by the Null backend"));
  return {};
}

// The device with the adapter's limits (and NV12 textures when offered), and its queue.
std::expected<void, CompositorError> request_device(GpuContext& gpu) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::Limits adapter_limits;
  if (a.adapter_get_limits(gpu.adapter.get(), &adapter_limits) != wgpu::Status::Success)
    return std::unexpected(CompositorError::no_adapter("adapter limits unavailable"));
  // The NV12 feature is required of the device only when the adapter offers it; otherwise the
  // request asks for no feature.
  const bool nv12 = a.adapter_has_feature(gpu.adapter.get(), wgpu::kFeatureNv12Texture) != 0;

  wgpu::DeviceDescriptor device_desc;
  device_desc.label = wgpu::view_of("pelorin-compositor");
  // Kept in a local that outlives the request, since the descriptor points to it.
  const wgpu::FeatureName nv12_feature = wgpu::kFeatureNv12Texture;
  if (nv12) {
    device_desc.required_feature_count = 1;
    device_desc.required_features = &nv12_feature;
  }
  // Every limit the adapter has, so that the device's limits equal the adapter's.
  device_desc.required_limits = &adapter_limits;
  // Device loss may be reported at any time, not only inside a wait.
  device_desc.device_lost.mode = wgpu::CallbackMode::AllowSpontaneous;
  device_desc.device_lost.callback = on_device_lost;
  device_desc.uncaptured_error.callback = on_uncaptured_error;

  CallbackSlot<DeviceResult> device_slot;
  const DeviceResult& device_result = *device_slot.result;
  wgpu::CallbackInfo<wgpu::RequestDeviceFn> device_cb;
  device_cb.mode = wgpu::CallbackMode::WaitAnyOnly;
  device_cb.callback = on_device;
  device_cb.userdata1 = device_slot.userdata();
  const wgpu::Future device_future = a.adapter_request_device(gpu.adapter.get(), &device_desc, device_cb);
  if (!wait_future(gpu, device_future) || !device_result.done)
    return std::unexpected(CompositorError::request_device("waiting for the device request failed"));
  gpu.device = wgpu::OwnedDevice(device_result.device);
  if (device_result.status != wgpu::RequestDeviceStatus::Success || !gpu.device) {
    std::string text = device_result.message.empty() ? std::string("no device") : device_result.message;
    return std::unexpected(CompositorError::request_device(std::move(text)));
  }
  gpu.queue = wgpu::OwnedQueue(a.device_get_queue(gpu.device.get()));
  // The device's own limits and feature are read back rather than assumed from the request.
  if (a.device_get_limits(gpu.device.get(), &gpu.limits) != wgpu::Status::Success)
    return std::unexpected(CompositorError::request_device("device limits unavailable"));
  gpu.nv12_feature = a.device_has_feature(gpu.device.get(), wgpu::kFeatureNv12Texture) != 0;
  return {};
}

}  // namespace

// One backend: instance, adapter (never Null), device and queue.
std::expected<std::shared_ptr<GpuContext>, CompositorError> open_backend(wgpu::BackendType backend) {
  // A null API means the WebGPU library could not be loaded; its load error is the message.
  if (wgpu::api() == nullptr) return std::unexpected(CompositorError::no_adapter(wgpu::load_error()));
  prepare_environment();
  // Without a Vulkan driver Dawn would print its own warnings on stderr; the attempt fails
  // just the same, quietly.
  if (backend == wgpu::BackendType::Vulkan) {
    // The system loader is asked first, so that a missing driver fails here quietly with its
    // reason.
    if (auto why = vulkan_unavailable()) return std::unexpected(CompositorError::no_adapter(std::move(*why)));
  }
  // On any failure below, the partly filled context is released, its members in reverse order of
  // creation.
  auto gpu = std::make_shared<GpuContext>();
  if (auto made = request_adapter(*gpu, backend); !made) return std::unexpected(made.error());
  if (auto described = describe_adapter(*gpu, backend); !described) return std::unexpected(described.error());
  if (auto made = request_device(*gpu); !made) return std::unexpected(made.error());
  return gpu;
}

std::string backend_name(wgpu::BackendType backend) {
  switch (backend) {
    case wgpu::BackendType::Null: return "Null";
    case wgpu::BackendType::WebGpu: return "WebGPU";
    case wgpu::BackendType::D3D11: return "D3D11";
    case wgpu::BackendType::D3D12: return "D3D12";
    case wgpu::BackendType::Metal: return "Metal";
    case wgpu::BackendType::Vulkan: return "Vulkan";
    case wgpu::BackendType::OpenGL: return "OpenGL";
    case wgpu::BackendType::OpenGLES: return "OpenGLES";
    case wgpu::BackendType::Undefined: break;
  }
  return "Undefined";
}

bool wait_future(const GpuContext& gpu, wgpu::Future future) {
  wgpu::FutureWait wait{future, 0};
  // One future, no time limit; success also needs the future marked completed.
  const wgpu::WaitStatus status = wgpu::api()->instance_wait_any(gpu.instance.get(), 1, &wait, kNoTimeout);
  return status == wgpu::WaitStatus::Success && wait.completed != 0;
}

namespace {
struct ScopeResult {
  bool done = false;
  wgpu::PopErrorScopeStatus status{};
  wgpu::ErrorType type = wgpu::ErrorType::NoError;
  std::string message;
};
void on_pop(wgpu::PopErrorScopeStatus status, wgpu::ErrorType type, wgpu::StringView message, void* out, void*) {
  auto r = CallbackSlot<ScopeResult>::take(out);
  r->done = true;
  r->status = status;
  r->type = type;
  r->message = wgpu::to_string(message);
}
// Pushed in this order, so popped in reverse: Internal first, Validation last.
constexpr wgpu::ErrorFilter kFilters[] = {wgpu::ErrorFilter::Validation, wgpu::ErrorFilter::OutOfMemory,
                                          wgpu::ErrorFilter::Internal};
}  // namespace

ErrorCapture::ErrorCapture(const GpuContext& gpu) : gpu_(&gpu) {
  // Each filter gets its own scope, so an error of any of the three kinds is caught.
  for (wgpu::ErrorFilter f : kFilters) wgpu::api()->device_push_error_scope(gpu.device.get(), f);
}

ErrorCapture::~ErrorCapture() {
  // Pops the scopes finish has not popped, so the device's scope stack is left as it was found;
  // any error is dropped.
  if (open_) (void)finish();
}

std::optional<std::string> ErrorCapture::finish() {
  // A second call returns no error and pops nothing.
  if (!open_) return std::nullopt;
  open_ = false;
  std::optional<std::string> first;
  for (std::size_t i = 0; i < std::size(kFilters); ++i) {
    CallbackSlot<ScopeResult> slot;
    const ScopeResult& result = *slot.result;
    wgpu::CallbackInfo<wgpu::PopErrorScopeFn> cb;
    cb.mode = wgpu::CallbackMode::WaitAnyOnly;
    cb.callback = on_pop;
    cb.userdata1 = slot.userdata();
    const wgpu::Future f = wgpu::api()->device_pop_error_scope(gpu_->device.get(), cb);
    const bool waited = wait_future(*gpu_, f) && result.done;
    // Once an error is found, the remaining scopes are still popped, but their results are
    // ignored.
    if (first) continue;
    if (!waited || result.status != wgpu::PopErrorScopeStatus::Success)
      first = "could not collect the device's errors";
    else if (result.type != wgpu::ErrorType::NoError)
      first = result.message.empty() ? std::string("unspecified device error") : result.message;
  }
  return first;
}

// Returns the first backend that opens, logging its backend and adapter; an empty span yields "no
// backend requested".
std::expected<std::shared_ptr<GpuContext>, CompositorError> request_gpu(std::span<const GpuBackend> backends) {
  const wgpu::Api* a = wgpu::api();
  if (a == nullptr) return std::unexpected(CompositorError::no_adapter(wgpu::load_error()));
  prepare_environment();
  std::string tried;
  std::optional<CompositorError> device_error;
  for (GpuBackend backend : backends) {
    auto opened = open_backend(to_wgpu(backend));
    if (opened) {
      events::emit(kTarget, events::Level::Debug, "GPU opened",
                   {{"backend", std::string_view(backend_name((*opened)->backend))},
                    {"adapter", std::string_view((*opened)->adapter_description)}});
      return opened;
    }
    // A device refusal is kept over adapter failures; of several, the last one wins.
    if (opened.error().kind == CompositorError::Kind::RequestDevice) device_error = opened.error();
    if (!tried.empty()) tried += "; ";
    // Accumulates each failure as, for two backends, "Vulkan: <text>; OpenGL: <text>".
    tried += backend_name(to_wgpu(backend)) + ": " + opened.error().text;
  }
  // An adapter that refused its device is the more telling failure.
  if (device_error) return std::unexpected(*device_error);
  if (tried.empty()) tried = "no backend requested";
  return std::unexpected(CompositorError::no_adapter(std::move(tried)));
}

namespace {
std::expected<std::shared_ptr<GpuContext>, CompositorError> open_gpu_context() {
  // Vulkan first where a driver answers; its failure is dropped so that the GL backends are
  // tried and only their outcome is reported.
  constexpr GpuBackend first[] = {GpuBackend::Vulkan};
  // Any Vulkan failure, a device refusal included, is discarded here.
  if (auto gpu = request_gpu(first)) return gpu;
  constexpr GpuBackend rest[] = {GpuBackend::OpenGL, GpuBackend::OpenGLES};
  return request_gpu(rest);
}
}  // namespace

std::expected<std::shared_ptr<GpuContext>, CompositorError> new_gpu_context() {
  // Dawn's OpenGL backend keeps the driver's worker threads and memory of every device it
  // ever opened, even after the device and its instance are released (llvmpipe: a dozen
  // threads and several megabytes each), so a process that makes renderer after renderer
  // would run out of both. Renderers of one thread therefore share one device, kept for
  // the thread's life; a GL context can be current on one thread only, so threads do not
  // share. A failed attempt is not kept: the next call tries again.
  thread_local std::shared_ptr<GpuContext> kept;
  // A context opened before on this thread is returned, not a new one.
  if (kept) return kept;
  auto opened = open_gpu_context();
  // Only a success is kept.
  if (opened) kept = *opened;
  return opened;
}

GpuInfo gpu_info(const GpuContext& gpu) {
  GpuInfo info;
  info.backend = backend_name(gpu.backend);
  info.adapter = gpu.adapter_description;
  // Copied from the device's limits, which equal the adapter's.
  info.max_texture_dimension_2d = gpu.limits.max_texture_dimension_2d;
  info.max_buffer_size = gpu.limits.max_buffer_size;
  info.nv12_texture_feature = gpu.nv12_feature;
  return info;
}

}  // namespace pelorin::compositor
