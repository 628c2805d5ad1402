// The pinned WebGPU library loads and makes an instance: proves the toolchain the
// compositor stands on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "webgpu_api.hpp"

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

// The compositor takes the library from beside the binary it is linked into, never from a
// path fixed at build time: here the test executable, whose build folder links the library.
TEST(WebGpuLibrary, IsLookedForBesideTheExecutable) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path path = pelorin::compositor::wgpu::library_path();
  EXPECT_EQ(path, exe.parent_path() / "libwebgpu_wrapper.so");
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  ASSERT_NE(pelorin::compositor::wgpu::api(), nullptr) << pelorin::compositor::wgpu::load_error();
}
