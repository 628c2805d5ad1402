// Asks the system's Vulkan loader, without a word on stderr, whether there is anything for
// Dawn's Vulkan backend to find. Dawn reports a machine without Vulkan drivers by printing
// warnings itself, where no caller can catch or silence them; the preferred backend's
// failure must stay invisible, so Dawn is only asked when the loader knows a device.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

#include "gpu_internal.hpp"

namespace pelorin::compositor {
namespace {

// The few loader entry points and records used here, in the loader's C layout.
using VkResult = std::int32_t;
constexpr VkResult kVkSuccess = 0;
constexpr VkResult kVkIncomplete = 5;
constexpr VkResult kVkErrorIncompatibleDriver = -9;
constexpr std::uint32_t kVkApi10 = 1u << 22;  // version 1.0: every driver accepts it

struct VkInstanceT;
using VkInstance = VkInstanceT*;
struct VkPhysicalDeviceT;
using VkPhysicalDevice = VkPhysicalDeviceT*;

struct VkApplicationRecord {
  std::int32_t type = 0;  // application info
  const void* next = nullptr;
  const char* application_name = nullptr;
  std::uint32_t application_version = 0;
  const char* engine_name = nullptr;
  std::uint32_t engine_version = 0;
  std::uint32_t api_version = kVkApi10;
};

struct VkInstanceRecord {
  std::int32_t type = 1;  // instance create info
  const void* next = nullptr;
  std::uint32_t flags = 0;
  const VkApplicationRecord* application = nullptr;
  std::uint32_t layer_count = 0;
  const char* const* layers = nullptr;
  std::uint32_t extension_count = 0;
  const char* const* extensions = nullptr;
};

// The loader reads these records by the x86-64 layout of its own headers: a field that
// drifts fails the build.
static_assert(sizeof(VkApplicationRecord) == 48);
static_assert(offsetof(VkApplicationRecord, type) == 0);
static_assert(offsetof(VkApplicationRecord, next) == 8);
static_assert(offsetof(VkApplicationRecord, application_name) == 16);
static_assert(offsetof(VkApplicationRecord, application_version) == 24);
static_assert(offsetof(VkApplicationRecord, engine_name) == 32);
static_assert(offsetof(VkApplicationRecord, engine_version) == 40);
static_assert(offsetof(VkApplicationRecord, api_version) == 44);
static_assert(sizeof(VkInstanceRecord) == 64);
static_assert(offsetof(VkInstanceRecord, type) == 0);
static_assert(offsetof(VkInstanceRecord, next) == 8);
static_assert(offsetof(VkInstanceRecord, flags) == 16);
static_assert(offsetof(VkInstanceRecord, application) == 24);
static_assert(offsetof(VkInstanceRecord, layer_count) == 32);
static_assert(offsetof(VkInstanceRecord, layers) == 40);
static_assert(offsetof(VkInstanceRecord, extension_count) == 48);
static_assert(offsetof(VkInstanceRecord, extensions) == 56);

using VkVoidFn = void (*)();
using VkGetInstanceProcAddrFn = VkVoidFn (*)(VkInstance, const char*);
using VkCreateInstanceFn = VkResult (*)(const VkInstanceRecord*, const void*, VkInstance*);
using VkEnumeratePhysicalDevicesFn = VkResult (*)(VkInstance, std::uint32_t*, VkPhysicalDevice*);
using VkDestroyInstanceFn = void (*)(VkInstance, const void*);

struct Library {
  void* handle;
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
};

}  // namespace

std::optional<std::string> vulkan_unavailable() {
  // Dawn opens the same loader by the same name.
  const Library lib{dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL)};
  if (lib.handle == nullptr) return std::string("no Vulkan loader");
  const auto get_proc = reinterpret_cast<VkGetInstanceProcAddrFn>(dlsym(lib.handle, "vkGetInstanceProcAddr"));
  if (get_proc == nullptr) return std::nullopt;
  const auto create = reinterpret_cast<VkCreateInstanceFn>(get_proc(nullptr, "vkCreateInstance"));
  if (create == nullptr) return std::nullopt;

  const VkApplicationRecord app;
  VkInstanceRecord info;
  info.application = &app;
  VkInstance instance = nullptr;
  const VkResult created = create(&info, nullptr, &instance);
  if (created == kVkErrorIncompatibleDriver) return std::string("no Vulkan driver");
  // Any other refusal is left for Dawn to meet and report as it sees fit.
  if (created != kVkSuccess || instance == nullptr) return std::nullopt;

  const auto destroy = reinterpret_cast<VkDestroyInstanceFn>(get_proc(instance, "vkDestroyInstance"));
  const auto enumerate =
      reinterpret_cast<VkEnumeratePhysicalDevicesFn>(get_proc(instance, "vkEnumeratePhysicalDevices"));
  std::uint32_t count = 0;
  const VkResult listed = enumerate != nullptr ? enumerate(instance, &count, nullptr) : kVkIncomplete;
  if (destroy != nullptr) destroy(instance, nullptr);
  if (listed == kVkSuccess && count == 0) return std::string("no Vulkan device");
  return std::nullopt;
}

}  // namespace pelorin::compositor
