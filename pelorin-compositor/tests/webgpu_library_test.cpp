// The pinned WebGPU library loads and makes an instance: proves the toolchain the
// compositor stands on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#ifndef PELORIN_WEBGPU_LIBRARY_PATH
#error "PELORIN_WEBGPU_LIBRARY_PATH must name the library under test"
#endif

TEST(WebGpuLibrary, LoadsAndCreatesAnInstance) {
  void* lib = dlopen(PELORIN_WEBGPU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using CreateInstance = void* (*)(const void*);
  using Release = void (*)(void*);
  auto create = reinterpret_cast<CreateInstance>(dlsym(lib, "wgpuCreateInstance"));
  auto release = reinterpret_cast<Release>(dlsym(lib, "wgpuInstanceRelease"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(release, nullptr);
  void* instance = create(nullptr);
  ASSERT_NE(instance, nullptr);
  release(instance);
}
