/*
 * Turns a decoder's shared NV12 surface into two GPU textures: import_nv12 checks the requested
 * area, waits on the surface's fence, finds or opens the shared texture, and copies the Y bytes
 * and interleaved UV bytes of that area into R8Unorm and RG8Unorm planes. Fences are cached by
 * pool id under fence_lock_, and textures with their planes by texture id under texture_lock_; the
 * fence wait happens before the texture lock is taken. Planes are rebuilt when the area changes
 * and refilled when the fence value changes, and callers receive extra references, so clearing a
 * cache never frees planes they hold.
 */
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
  // A null descriptor asks for a default view of the whole texture.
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
  // Rows start stride bytes apart in the source, which may be more than the plane width; the copy
  // starts at the first byte of `bytes`, so callers pass a span already offset to the area's
  // corner.
  layout.bytes_per_row = static_cast<std::uint32_t>(stride);
  layout.rows_per_image = height;
  const wgpu::Extent3D size{width, height, 1};
  wgpu::api()->queue_write_texture(gpu.queue.get(), &dst, bytes.data(), bytes.size(), &layout, &size);
}

PlaneArea uploaded_chroma(const PlaneArea& luma) {
  // Rounds the area's end up and its start down in chroma units, so every chroma sample under a
  // luma column or row is kept: x 3 and width 4 cover luma columns 3 to 6, right = 8/2 = 4, start
  // 1, width 3. The sums are widened so x + width cannot wrap.
  const std::uint64_t right = (std::uint64_t{luma.x} + luma.width + 1) / 2;
  const std::uint64_t bottom = (std::uint64_t{luma.y} + luma.height + 1) / 2;
  return {luma.x / 2, luma.y / 2, static_cast<std::uint32_t>(right - luma.x / 2),
          static_cast<std::uint32_t>(bottom - luma.y / 2)};
}

std::size_t ZeroCopyImporter::fence_cache_size() const {
  std::lock_guard lock(fence_lock_);
  return fences_.size();
}

std::size_t ZeroCopyImporter::texture_cache_size() const {
  std::lock_guard lock(texture_lock_);
  return textures_.size();
}

std::expected<void, CompositorError> ZeroCopyImporter::wait_for_picture(const core::SharedNv12Surface& s) {
  std::shared_ptr<decoder::SharedFence> fence;
  {
    std::lock_guard lock(fence_lock_);
    // The whole cache is dropped once it reaches the limit, before the lookup; fences still in use
    // stay alive through their shared pointers and are opened again on the next request.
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
  return {};
}

namespace {

// Every picture is read from the surface's memory at the size its frame states.
std::optional<CompositorError> beyond(const decoder::Nv12Texture& source, std::uint32_t width, std::uint32_t height) {
  if (width <= source.width() && height <= source.height()) return std::nullopt;
  return CompositorError::malformed_frame("coded size " + std::to_string(width) + "x" + std::to_string(height) +
                                          " exceeds the shared texture " + std::to_string(source.width()) + "x" +
                                          std::to_string(source.height()));
}

}  // namespace

std::expected<ZeroCopyImporter::Imported*, CompositorError> ZeroCopyImporter::entry_of(
    const core::SharedNv12Surface& s, std::uint32_t width, std::uint32_t height) {
  auto it = textures_.find(s.texture_id);
  if (it == textures_.end()) {
    auto opened = decoder::open_shared_texture(s.texture_handle);
    if (!opened)
      return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 texture failed: " +
                                                                decoder::platform_error_text(opened.error())));
    if (!*opened)
      return std::unexpected(CompositorError::unsupported_frame("opening shared D3D11 texture returned nothing"));
    std::shared_ptr<decoder::Nv12Texture> source = *opened;
    // A newly opened texture that is too small is not cached; a cached one is checked again below
    // because each frame may state a different coded size.
    if (auto refused = beyond(*source, width, height)) return std::unexpected(std::move(*refused));
    Imported entry;
    entry.source = std::move(source);
    it = textures_.emplace(s.texture_id, std::move(entry)).first;
  }
  if (auto refused = beyond(*it->second.source, width, height)) return std::unexpected(std::move(*refused));
  return &it->second;
}

std::expected<ImportedPlanes, CompositorError> ZeroCopyImporter::import_nv12(const GpuContext& gpu,
                                                                             const core::SharedNv12Surface* surface,
                                                                             std::uint32_t width, std::uint32_t height,
                                                                             std::optional<PlaneArea> area) {
  if (surface == nullptr) return std::unexpected(CompositorError::malformed_frame("D3D11 surface payload is null"));
  const core::SharedNv12Surface s = *surface;
  const PlaneArea luma = area.value_or(PlaneArea{0, 0, width, height});
  // Widened to 64 bits so that x + width cannot wrap and slip past the coded-size check.
  if (std::uint64_t{luma.x} + luma.width > width || std::uint64_t{luma.y} + luma.height > height)
    return std::unexpected(CompositorError::malformed_frame("plane area outside the coded size"));
  const PlaneArea chroma = uploaded_chroma(luma);
  if (auto waited = wait_for_picture(s); !waited) return std::unexpected(waited.error());

  std::lock_guard lock(texture_lock_);
  auto found = entry_of(s, width, height);
  if (!found) return std::unexpected(found.error());
  Imported& entry = **found;
  // Textures of another part of the surface are made anew.
  if (!entry.y.texture || entry.luma != luma) {
    // Textures are sized to the area, not to the surface: luma 4x3 at (3,1) gives a 3x2 chroma
    // plane.
    auto y = make_plane(gpu, "pelorin.zerocopy.nv12.y", wgpu::TextureFormat::R8Unorm, luma.width, luma.height);
    if (!y) return std::unexpected(y.error());
    auto uv = make_plane(gpu, "pelorin.zerocopy.nv12.uv", wgpu::TextureFormat::RG8Unorm, chroma.width, chroma.height);
    if (!uv) return std::unexpected(uv.error());
    entry.luma = luma;
    entry.chroma = chroma;
    entry.y = std::move(*y);
    entry.uv = std::move(*uv);
    entry.filled = false;
  }
  // The pool reuses its textures: a new fence value means a new picture in the same memory.
  if (!entry.filled || entry.filled_at != s.fence_value) {
    const decoder::Nv12Texture& src = *entry.source;
    const std::size_t stride = src.stride();
    const std::span<const std::uint8_t> y_plane = src.plane(0, 0), uv_plane = src.plane(0, 1);
    // Each chroma sample is two bytes, U then V, in rows of the same stride, so its byte offset
    // doubles x; y is already halved by uploaded_chroma.
    const std::size_t y_first = luma.y * stride + luma.x, uv_first = chroma.y * stride + chroma.x * 2;
    // The offset is clamped to the plane's size so subspan is never asked to start past its end.
    fill_plane(gpu, entry.y, y_plane.subspan(std::min(y_first, y_plane.size())), stride, luma.width, luma.height);
    fill_plane(gpu, entry.uv, uv_plane.subspan(std::min(uv_first, uv_plane.size())), stride, chroma.width,
               chroma.height);
    entry.filled = true;
    entry.filled_at = s.fence_value;
  }

  // References are taken before the cache may be cleared below, so the returned planes outlive the
  // entry; a cleared cache only means reopening and refilling on the next import.
  ImportedPlanes planes{share(entry.y), share(entry.uv)};
  if (textures_.size() > kTextureCacheLimit) textures_.clear();
  return planes;
}

// The GPU context is not used; every importer starts with empty caches.
std::unique_ptr<ZeroCopyImporter> new_zero_copy_importer(const GpuContext&) {
  return std::make_unique<ZeroCopyImporter>();
}

}  // namespace pelorin::compositor
