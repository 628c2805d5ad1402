#pragma once
// The GPU frame pool: up to 16 shared NV12 textures of one size and one shared fence. For
// each decoded picture the decoder copies its texture into a free pool texture, signals the
// fence and hands out a lease carrying what a consumer needs to open the texture; dropping
// the lease (on any thread) frees the texture for the next picture.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <atomic>
#include <string_view>
#include <vector>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/decoder/decode_device.hpp"

namespace pelorin::decoder {

inline constexpr std::size_t kMaxPoolSlots = 16;
inline constexpr std::string_view kPoolExhaustedMessage = "GPU frame pool exhausted (frames not being released?)";

class GpuFrameLease;

// Writes a decoded picture straight into a free pool texture (of the pool's size) before the
// fence is signalled; a failure leaves the slot free and signals nothing.
using SlotWriter = std::function<std::expected<void, core::DecodeError>(Nv12Texture&)>;

// Shared by the decoder that made it and by every lease taken from it; destroyed with the
// last of them, closing every handle it made.
class GpuFramePool {
 public:
  GpuFramePool(const GpuFramePool&) = delete;
  GpuFramePool& operator=(const GpuFramePool&) = delete;
  ~GpuFramePool();

  std::uint64_t pool_id() const noexcept { return pool_id_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  SharedHandle fence_handle() const noexcept { return fence_handle_; }
  // The last fence value handed out; 0 before the first frame.
  std::uint64_t fence_value() const noexcept { return fence_value_.load(); }
  // Textures made so far, and those held by leases now.
  std::size_t slot_count() const;
  std::size_t slots_in_use() const;

 private:
  struct Slot {
    std::shared_ptr<Nv12Texture> texture;
    SharedHandle handle;
    std::uint64_t texture_id;
    bool in_use;
  };
  GpuFramePool(const DecodeDevice& device, std::shared_ptr<SharedFence> fence, SharedHandle fence_handle,
               std::uint64_t pool_id, std::uint32_t width, std::uint32_t height);
  void release_frame_slot(std::uint32_t slot) noexcept;

  friend std::expected<std::shared_ptr<GpuFramePool>, core::DecodeError> create_frame_pool(
      const DecodeDevice&, std::uint32_t, std::uint32_t);
  friend std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
      const std::shared_ptr<GpuFramePool>&, const Nv12Texture&, std::uint32_t);
  friend std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
      const std::shared_ptr<GpuFramePool>&, const SlotWriter&);
  friend class GpuFrameLease;

  const DecodeDevice& device_;
  std::shared_ptr<SharedFence> fence_;
  SharedHandle fence_handle_;
  std::uint64_t pool_id_;
  std::atomic<std::uint64_t> fence_value_{0};
  std::uint32_t width_;
  std::uint32_t height_;
  mutable std::mutex pool_lock_;  // guards slots_ only
  std::vector<Slot> slots_;
};

// One pool slot, taken while a frame uses it. Dropping it returns the slot and then lets go
// of its share of the pool. Movable, not copyable.
class GpuFrameLease {
 public:
  GpuFrameLease(GpuFrameLease&& other) noexcept;
  GpuFrameLease& operator=(GpuFrameLease&& other) noexcept;
  GpuFrameLease(const GpuFrameLease&) = delete;
  GpuFrameLease& operator=(const GpuFrameLease&) = delete;
  ~GpuFrameLease();

  const std::shared_ptr<GpuFramePool>& pool() const noexcept { return pool_; }
  const core::SharedNv12Surface& surface() const noexcept { return surface_; }
  std::uint32_t slot() const noexcept { return slot_; }

 private:
  friend std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
      const std::shared_ptr<GpuFramePool>&, const Nv12Texture&, std::uint32_t);
  friend std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
      const std::shared_ptr<GpuFramePool>&, const SlotWriter&);
  GpuFrameLease(std::shared_ptr<GpuFramePool> pool, core::SharedNv12Surface surface, std::uint32_t slot) noexcept
      : pool_(std::move(pool)), surface_(surface), slot_(slot) {}
  void reset() noexcept;

  std::shared_ptr<GpuFramePool> pool_;
  core::SharedNv12Surface surface_;
  std::uint32_t slot_ = 0;
};

// A pool of width x height textures on `device`, which must outlive it (the process-wide
// device always does). Failures are DecodeError Unsupported with the platform error text.
std::expected<std::shared_ptr<GpuFramePool>, core::DecodeError> create_frame_pool(
    const DecodeDevice& device, std::uint32_t width, std::uint32_t height);

// Takes the first free slot (making a texture when none is free and fewer than 16 exist),
// copies `texture`'s subresource into it and signals the pool fence with the next value.
// Fails with DecodeError Decode: kPoolExhaustedMessage when 16 leases are out; the texture,
// handle or signal failure with the platform error text; a subresource out of range or a
// source of another size than the pool's (which would leave stale pixels in the frame).
std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(
    const std::shared_ptr<GpuFramePool>& pool, const Nv12Texture& texture, std::uint32_t subresource);

// acquire_frame_slot that lets `write` fill the slot's texture instead of copying a device
// texture into it, so a picture decoded in memory reaches the pool in one copy.
std::expected<GpuFrameLease, core::DecodeError> acquire_frame_slot(const std::shared_ptr<GpuFramePool>& pool,
                                                                   const SlotWriter& write);

// A D3D11Texture2D surface owning the lease; its handle points at the lease's record.
core::GpuSurface into_gpu_surface(GpuFrameLease lease);

}  // namespace pelorin::decoder
