#pragma once
// Zero-copy import of decoder surfaces. The decoder's shared NV12 textures and fences live
// in the process-wide registry of the decode device; a surface is opened through its
// handles, its fence is waited on, and its planes become an R8Unorm luma texture and an
// RG8Unorm chroma texture, refilled from the surface memory when the frame changes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "gpu_internal.hpp"
#include "handles.hpp"
#include "pelorin/compositor/error.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/decoder/decode_device.hpp"

namespace pelorin::compositor {

// A rectangle of a frame's plane, in its samples.
struct PlaneArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PlaneArea&, const PlaneArea&) = default;
};

// The chroma samples of a 4:2:0 picture that share a place with the luma samples `luma`.
PlaneArea uploaded_chroma(const PlaneArea& luma);

// A texture and a view of one video plane.
struct PlaneTexture {
  wgpu::OwnedTexture texture;
  wgpu::OwnedTextureView view;
};

// Another reference to the same texture and view.
inline PlaneTexture share(const PlaneTexture& p) { return PlaneTexture{wgpu::share(p.texture), wgpu::share(p.view)}; }

// An empty texture of one plane that shaders sample, copies fill and copies read, and its view.
std::expected<PlaneTexture, CompositorError> make_plane(const GpuContext& gpu, std::string_view label,
                                                        wgpu::TextureFormat format, std::uint32_t width,
                                                        std::uint32_t height);

// Queues the copy of `height` rows, `stride` bytes apart in `bytes`, into the whole plane.
void fill_plane(const GpuContext& gpu, const PlaneTexture& plane, std::span<const std::uint8_t> bytes,
                std::uint64_t stride, std::uint32_t width, std::uint32_t height);

struct ImportedPlanes {
  PlaneTexture y;
  PlaneTexture uv;
};

class ZeroCopyImporter {
 public:
  // The fence cache is emptied when a lookup starts with this many entries or more.
  static constexpr std::size_t kFenceCacheLimit = 9;
  // The texture cache is emptied when a lookup leaves it with more than this many.
  static constexpr std::size_t kTextureCacheLimit = 32;

  // Y then UV planes of the surface, `width` x `height` being the frame's coded size: the
  // part `area` of its luma plane (the whole when none) and the chroma samples that share
  // its place.
  std::expected<ImportedPlanes, CompositorError> import_nv12(const GpuContext& gpu,
                                                             const core::SharedNv12Surface* surface,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::optional<PlaneArea> area = std::nullopt);

  std::size_t fence_cache_size() const;
  std::size_t texture_cache_size() const;

 private:
  struct Imported {
    std::shared_ptr<decoder::Nv12Texture> source;
    PlaneTexture y;   // "pelorin.zerocopy.nv12.y"
    PlaneTexture uv;  // "pelorin.zerocopy.nv12.uv"
    PlaneArea luma;    // the part of the surface's planes the textures hold
    PlaneArea chroma;
    bool filled = false;
    std::uint64_t filled_at = 0;  // fence value whose picture the planes hold
  };

  // Waits until the decoder's copy of the surface's picture is complete.
  std::expected<void, CompositorError> wait_for_picture(const core::SharedNv12Surface& s);
  // The cache entry of the surface's texture, opened on first use; with texture_lock_ held.
  std::expected<Imported*, CompositorError> entry_of(const core::SharedNv12Surface& s, std::uint32_t width,
                                                     std::uint32_t height);

  mutable std::mutex fence_lock_;
  std::unordered_map<std::uint64_t, std::shared_ptr<decoder::SharedFence>> fences_;  // by pool id
  mutable std::mutex texture_lock_;
  std::unordered_map<std::uint64_t, Imported> textures_;  // by texture id
};

// Every device gets an importer here: the decode device it reads from is part of this
// process.
std::unique_ptr<ZeroCopyImporter> new_zero_copy_importer(const GpuContext& gpu);

}  // namespace pelorin::compositor
