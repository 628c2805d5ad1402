/*
 * Keeps shared NV12 textures of one video size and lends them out a frame at a time. A pool owns
 * one shared fence and its handle; acquiring picks the first free slot (making a texture and
 * handle while fewer than kMaxPoolSlots exist), writes the picture outside the pool lock, signals
 * the fence with a fresh value and returns a lease naming the texture handle, fence handle and
 * value. The lease holds a share of the pool and frees its slot when reset, assigned over or
 * destroyed; into_gpu_surface hands it on inside a core::GpuSurface.
 */
#include "pelorin/decoder/frame_pool.hpp"

#include <string>

namespace pelorin::decoder {

namespace {

// One counter for pools and pool textures: their ids never repeat and never collide.
std::atomic<std::uint64_t> g_next_id{1};

// Every caller on any thread gets a distinct id, starting at 1.
std::uint64_t next_id() noexcept { return g_next_id.fetch_add(1, std::memory_order_seq_cst); }

std::string with_platform_text(std::string_view what, PlatformError error) {
  std::string message(what);
  message += platform_error_text(error);
  return message;
}

// 0 and kInvalidHandleValue name no registered object, so they are not passed to close_handle.
void close_if_named(SharedHandle handle) noexcept {
  if (handle != 0 && handle != kInvalidHandleValue) (void)close_handle(handle);  // failures are ignored
}

// Ties the lease's life to the GpuSurface it is handed to: destroying the surface's owner releases
// the slot.
struct LeaseOwner final : core::GpuSurfaceOwner {
  explicit LeaseOwner(GpuFrameLease lease) noexcept : lease(std::move(lease)) {}
  GpuFrameLease lease;
};

}  // namespace

GpuFramePool::GpuFramePool(const DecodeDevice& device, std::shared_ptr<SharedFence> fence,
                           SharedHandle fence_handle, std::uint64_t pool_id, std::uint32_t width,
                           std::uint32_t height)
    : device_(device),
      fence_(std::move(fence)),
      fence_handle_(fence_handle),
      pool_id_(pool_id),
      width_(width),
      height_(height) {
  // With this reserve, push_back does not reallocate while the pool stays within kMaxPoolSlots.
  slots_.reserve(kMaxPoolSlots);
}

// Runs only after every lease has gone, since each lease holds a share of the pool; closing the
// handles drops the registry's shares, while a texture an opener still holds lives on in that
// share.
GpuFramePool::~GpuFramePool() {
  close_if_named(fence_handle_);
  for (auto& slot : slots_) close_if_named(slot.handle);
}

std::size_t GpuFramePool::slot_count() const {
  std::lock_guard lock(pool_lock_);
  return slots_.size();
}

std::size_t GpuFramePool::slots_in_use() const {
  std::lock_guard lock(pool_lock_);
  std::size_t count = 0;
  for (const auto& slot : slots_) count += slot.in_use ? 1 : 0;
  return count;
}

// An index past the slots is ignored; releasing a free slot again leaves it free.
void GpuFramePool::release_frame_slot(std::uint32_t slot) noexcept {
  std::lock_guard lock(pool_lock_);
  if (slot < slots_.size()) slots_[slot].in_use = false;
}

std::expected<std::shared_ptr<GpuFramePool>, core::DecodeError> create_frame_pool(
    const DecodeDevice& device, std::uint32_t width, std::uint32_t height) {
  // The device is always fence-capable here, so the pool starts at the fence.
  auto fence = device.create_fence(0);
  // Failing to make or name the fence is reported as unsupported rather than as a decode error.
  if (!fence) return std::unexpected(core::unsupported_error(with_platform_text("shared fence unavailable: ", fence.error())));
  auto fence_handle = create_shared_handle(*fence);
  if (!fence_handle) {
    return std::unexpected(core::unsupported_error(with_platform_text("fence handle unavailable: ", fence_handle.error())));
  }
  // Pool ids and texture ids come from one counter, so no pool id equals a texture id.
  std::uint64_t pool_id = next_id();
  return std::shared_ptr<GpuFramePool>(
      new GpuFramePool(device, std::move(*fence), *fence_handle, pool_id, width, height));
}

std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
    const std::shared_ptr<GpuFramePool>& pool, const Nv12Texture& texture, std::uint32_t subresource) {
  if (!pool) return std::unexpected(core::decode_error("no frame pool"));
  // The device would copy nothing, or part of the picture, and the frame would show stale
  // pixels: refuse instead.
  if (subresource >= texture.array_size()) {
    return std::unexpected(core::decode_error("texture subresource " + std::to_string(subresource) + " is out of range"));
  }
  // Pool textures are exactly the pool's size, so a texture of another size is refused rather than
  // cropped or partly filled.
  if (texture.width() != pool->width_ || texture.height() != pool->height_) {
    return std::unexpected(core::decode_error("decoded texture " + std::to_string(texture.width()) + "x" +
                                              std::to_string(texture.height()) + " does not match the frame pool's " +
                                              std::to_string(pool->width_) + "x" + std::to_string(pool->height_)));
  }
  const DecodeDevice& device = pool->device_;
  // The lambda holds `texture` and `device` by reference; it runs inside this call, while both are
  // still alive.
  return acquire_frame_slot(pool, [&](Nv12Texture& target) -> std::expected<void, core::DecodeError> {
    device.copy_subresource_region(target, 0, texture, subresource);
    return {};
  });
}

std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(const std::shared_ptr<GpuFramePool>& pool,
                                                                   const SlotWriter& write) {
  if (!pool) return std::unexpected(core::decode_error("no frame pool"));
  if (!write) return std::unexpected(core::decode_error("no picture to write"));
  std::shared_ptr<Nv12Texture> target;
  core::SharedNv12Surface surface;
  std::uint32_t index = 0;
  {
    std::lock_guard lock(pool->pool_lock_);
    auto& slots = pool->slots_;
    std::size_t chosen = 0;
    while (chosen < slots.size() && slots[chosen].in_use) ++chosen;
    // At the cap the caller gets kPoolExhaustedMessage and must drop a lease before acquiring
    // succeeds again.
    if (chosen == slots.size()) {
      if (slots.size() >= kMaxPoolSlots) return std::unexpected(core::decode_error(std::string(kPoolExhaustedMessage)));
      auto made = pool->device_.create_nv12_texture(pool->width_, pool->height_);
      if (!made) {
        return std::unexpected(
            core::decode_error(with_platform_text("shared NV12 texture creation failed: ", made.error())));
      }
      // If the handle cannot be made, `made` goes out of scope and frees the new texture; no slot
      // is added.
      auto handle = create_shared_handle(*made);
      if (!handle) {
        return std::unexpected(core::decode_error(with_platform_text("texture handle creation failed: ", handle.error())));
      }
      slots.push_back({std::move(*made), *handle, next_id(), false});
    }
    // Claiming the slot and copying its texture share and ids under the lock keeps two acquirers
    // from getting the same slot; the writing runs after the lock is dropped.
    auto& slot = slots[chosen];
    slot.in_use = true;
    target = slot.texture;
    surface.texture_handle = slot.handle;
    surface.texture_id = slot.texture_id;
    index = static_cast<std::uint32_t>(chosen);
  }
  // The lease owns the slot from here on, so every failure below gives it back.
  GpuFrameLease lease(pool, surface, index);
  // Each acquisition takes one above what fetch_add returned, so values grow across leases even
  // when an earlier write failed.
  std::uint64_t value = pool->fence_value_.fetch_add(1) + 1;
  lease.surface_.fence_handle = pool->fence_handle_;
  lease.surface_.pool_id = pool->pool_id_;
  lease.surface_.fence_value = value;

  // On failure the lease is destroyed on the way out and frees the slot; the value taken stays
  // unsignalled.
  if (auto written = write(*target); !written) return std::unexpected(written.error());
  // The signal follows the write on the same device, so a consumer waiting for `value` on the
  // fence finds the picture complete.
  if (auto signalled = pool->device_.signal(*pool->fence_, value); !signalled) {
    return std::unexpected(core::decode_error(with_platform_text("fence signal failed: ", signalled.error())));
  }
  pool->device_.flush();
  return lease;
}

// Moving the pool share empties `other`, so its later reset does nothing and the slot is released
// once.
GpuFrameLease::GpuFrameLease(GpuFrameLease&& other) noexcept
    : pool_(std::move(other.pool_)), surface_(other.surface_), slot_(other.slot_) {}

GpuFrameLease& GpuFrameLease::operator=(GpuFrameLease&& other) noexcept {
  if (this != &other) {
    // Frees this lease's own slot before taking over the other's.
    reset();
    pool_ = std::move(other.pool_);
    surface_ = other.surface_;
    slot_ = other.slot_;
  }
  return *this;
}

GpuFrameLease::~GpuFrameLease() { reset(); }

void GpuFrameLease::reset() noexcept {
  // An empty pool_ (moved from or already reset) makes this a no-op, so reset may run any number
  // of times.
  if (!pool_) return;
  pool_->release_frame_slot(slot_);
  pool_.reset();  // after the release: the pool may go with this share
}

core::GpuSurface into_gpu_surface(GpuFrameLease lease) {
  auto owner = std::make_unique<LeaseOwner>(std::move(lease));
  // The pointer aims into the heap-held owner, which stays put when moved into the GpuSurface, so
  // it stays valid as long as that surface owns it.
  const void* handle = &owner->lease.surface();
  return core::GpuSurface(core::GpuSurfaceKind::D3D11Texture2D, handle, std::move(owner));
}

}  // namespace pelorin::decoder
