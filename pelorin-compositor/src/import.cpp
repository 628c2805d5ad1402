#include "import.hpp"

#include <string>

#include "pelorin/decoder/platform_error.hpp"

namespace pelorin::compositor {

std::expected<PlaneTexture, CompositorError> make_plane(const GpuContext& gpu, std::string_view label,
                                                        wgpu::TextureFormat format, std::uint32_t width,
                                                        std::uint32_t height) {
  const wgpu::Api& a = *wgpu::api();
  wgpu::TextureDescriptor desc;
  desc.label = wgpu::view_of(label);
  // Copy source too: an opaque bitmap over the whole canvas is copied onto it, not drawn.
  desc.usage = wgpu::texture_usage::TextureBinding | wgpu::texture_usage::CopyDst | wgpu::texture_usage::CopySrc;
  desc.dimension = wgpu::TextureDimension::D2;
  desc.size = {width, height, 1};
  desc.format = format;
  PlaneTexture plane;
  plane.texture = wgpu::OwnedTexture(a.device_create_texture(gpu.device.get(), &desc));
  if (!plane.texture) return std::unexpected(CompositorError::gpu(std::string(label) + ": texture not created"));
  plane.view = wgpu::OwnedTextureView(a.texture_create_view(plane.texture.get(), nullptr));
  if (!plane.view) return std::unexpected(CompositorError::gpu(std::string(label) + ": view not created"));
  return plane;
}

void fill_plane(const GpuContext& gpu, const PlaneTexture& plane, std::span<const std::uint8_t> bytes,
                std::uint64_t stride, std::uint32_t width, std::uint32_t height) {
  wgpu::TexelCopyTextureInfo dst;
  dst.texture = plane.texture.get();
  wgpu::TexelCopyBufferLayout layout;
  layout.offset = 0;
  layout.bytes_per_row = static_cast<std::uint32_t>(stride);
  layout.rows_per_image = height;
  const wgpu::Extent3D size{width, height, 1};
  wgpu::api()->queue_write_texture(gpu.queue.get(), &dst, bytes.data(), bytes.size(), &layout, &size);
}

namespace {

PlaneTexture share(const PlaneTexture& p) { return PlaneTexture{wgpu::share(p.texture), wgpu::share(p.view)}; }

}  // namespace

std::size_t ZeroCopyImporter::fence_cache_size() const {
  std::lock_guard lock(fence_lock_);
  return fences_.size();
}

std::size_t ZeroCopyImporter::texture_cache_size() const {
  std::lock_guard lock(texture_lock_);
  return textures_.size();
}

std::expected<ImportedPlanes, CompositorError> ZeroCopyImporter::import_nv12(const GpuContext& gpu,
                                                                             const core::SharedNv12Surface* surface,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) {
  if (surface == nullptr) return std::unexpected(CompositorError::malformed_frame("D3D11 surface payload is null"));
  const core::SharedNv12Surface s = *surface;

  std::shared_ptr<decoder::SharedFence> fence;
  {
    std::lock_guard lock(fence_lock_);
    if (fences_.size() >= kFenceCacheLimit) fences_.clear();
    if (auto it = fences_.find(s.pool_id); it != fences_.end()) {
      fence = it->second;
    } else {
      auto opened = decoder::open_shared_fence(s.fence_handle);
      if (!opened)
        return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 fence failed: " +
                                                                  decoder::platform_error_text(opened.error())));
      if (!*opened)
        return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 fence returned nothing"));
      fence = *opened;
      fences_.emplace(s.pool_id, fence);
    }
  }
  // The decoder's copy into the texture is complete once its fence reaches the value.
  if (fence->completed_value() < s.fence_value) fence->wait_for(s.fence_value);
  fence.reset();

  std::lock_guard lock(texture_lock_);
  auto it = textures_.find(s.texture_id);
  if (it == textures_.end()) {
    auto opened = decoder::open_shared_texture(s.texture_handle);
    if (!opened)
      return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 texture failed: " +
                                                                decoder::platform_error_text(opened.error())));
    if (!*opened)
      return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 texture returned nothing"));
    std::shared_ptr<decoder::Nv12Texture> source = *opened;
    if (width > source->width() || height > source->height())
      return std::unexpected(CompositorError::malformed_frame(
          "coded size " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the shared texture " +
          std::to_string(source->width()) + "x" + std::to_string(source->height())));
    Imported entry;
    entry.source = std::move(source);
    auto y = make_plane(gpu, "pelorin.zerocopy.nv12.y", wgpu::TextureFormat::R8Unorm, width, height);
    if (!y) return std::unexpected(y.error());
    auto uv = make_plane(gpu, "pelorin.zerocopy.nv12.uv", wgpu::TextureFormat::RG8Unorm, (width + 1) / 2,
                         (height + 1) / 2);
    if (!uv) return std::unexpected(uv.error());
    entry.width = width;
    entry.height = height;
    entry.y = std::move(*y);
    entry.uv = std::move(*uv);
    it = textures_.emplace(s.texture_id, std::move(entry)).first;
  }

  Imported& entry = it->second;
  // The pool reuses its textures: a new fence value means a new picture in the same memory.
  if (!entry.filled || entry.filled_at != s.fence_value) {
    const decoder::Nv12Texture& src = *entry.source;
    fill_plane(gpu, entry.y, src.plane(0, 0), src.stride(), entry.width, entry.height);
    fill_plane(gpu, entry.uv, src.plane(0, 1), src.stride(), (entry.width + 1) / 2, (entry.height + 1) / 2);
    entry.filled = true;
    entry.filled_at = s.fence_value;
  }

  ImportedPlanes planes{share(entry.y), share(entry.uv)};
  if (textures_.size() > kTextureCacheLimit) textures_.clear();
  return planes;
}

std::unique_ptr<ZeroCopyImporter> new_zero_copy_importer(const GpuContext&) {
  return std::make_unique<ZeroCopyImporter>();
}

}  // namespace pelorin::compositor
