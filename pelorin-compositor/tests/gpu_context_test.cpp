#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace pelorin::compositor {
namespace {

using testing::shared_gpu;

TEST(GpuContext, OpensARealAdapterNeverTheNullBackend) {
  const auto& gpu = shared_gpu();
  ASSERT_TRUE(gpu);
  const GpuInfo info = gpu_info(*gpu);
  EXPECT_NE(info.backend, "Null");
  EXPECT_NE(info.backend, "Undefined");
  EXPECT_FALSE(info.adapter.empty());
  EXPECT_TRUE(gpu->queue);
  // The device carries the adapter's limits, not the WebGPU defaults' lower floor.
  EXPECT_GE(info.max_texture_dimension_2d, 4096u);
  EXPECT_GT(info.max_buffer_size, 0u);
}

TEST(GpuContext, EmptyBackendListIsNoAdapter) {
  auto r = request_gpu({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CompositorError::Kind::NoAdapter);
  EXPECT_TRUE(r.error().message().starts_with("no GPU adapter available: ")) << r.error().message();
}

TEST(GpuContext, NullBackendIsNeverAccepted) {
  // Dawn's Null backend accepts every call and renders nothing: a picture of it would be a lie.
  auto r = open_backend(wgpu::BackendType::Null);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CompositorError::Kind::NoAdapter);
}

TEST(GpuContext, ErrorCaptureReportsValidationErrors) {
  const auto& gpu = shared_gpu();
  ASSERT_TRUE(gpu);
  ErrorCapture clean(*gpu);
  EXPECT_EQ(clean.finish(), std::nullopt);

  ErrorCapture capture(*gpu);
  wgpu::TextureDescriptor desc;
  desc.usage = wgpu::texture_usage::TextureBinding;
  desc.format = wgpu::TextureFormat::RGBA8Unorm;
  desc.size = {gpu->limits.max_texture_dimension_2d + 1, 1, 1};
  wgpu::OwnedTexture t(wgpu::api()->device_create_texture(gpu->device.get(), &desc));
  auto error = capture.finish();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
}

}  // namespace
}  // namespace pelorin::compositor
