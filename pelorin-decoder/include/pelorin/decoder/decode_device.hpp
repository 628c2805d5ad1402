#pragma once
// The process-wide video decode device and its shared resources, held in memory: NV12
// textures, fences that count up, and shared handles that another API (the compositor) opens
// to reach the same texture or fence. Decoder and compositor meet only through this layer,
// which keeps one contract:
//
//   - one decode device per process, made on first use; its immediate context (copy, signal,
//     flush) is serialised, so any thread may use it;
//   - a shared handle is a process-wide number naming a texture or a fence; opening it gives
//     shared ownership, so a consumer that opened a handle keeps the object alive after its
//     maker closed the handle;
//   - a fence is a 64-bit counter; work written before a signal is visible to whoever has
//     waited for the signalled value.
//
// Consumer side (zero-copy import):
//   auto fence = open_shared_fence(surface.fence_handle);      // cache by surface.pool_id
//   (*fence)->wait_for(surface.fence_value);
//   auto texture = open_shared_texture(surface.texture_handle);  // cache by surface.texture_id
//   auto y = (*texture)->plane(0, 0);   // width x height bytes, stride width
//   auto uv = (*texture)->plane(0, 1);  // height/2 rows of width bytes: Cb, Cr pairs

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pelorin/decoder/platform_error.hpp"

namespace pelorin::decoder {

// Bounds of the textures a decode device makes: any picture the compositor can sample fits,
// and a hostile stream's size cannot make it allocate without bound.
inline constexpr std::uint32_t kMaxTextureDimension = 16384;
inline constexpr std::uint32_t kMaxTextureArraySize = 64;

class DecodeDevice;

// An NV12 texture, or an array of them (one subresource per array slice). Each subresource
// is a luma plane of width x height bytes followed by interleaved chroma (Cb, Cr byte pairs)
// of height / 2 rows; both planes have a stride of `width` bytes. Width and height are even.
class Nv12Texture {
 public:
  Nv12Texture(const Nv12Texture&) = delete;
  Nv12Texture& operator=(const Nv12Texture&) = delete;

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  std::uint32_t array_size() const noexcept { return array_size_; }
  std::uint64_t stride() const noexcept { return width_; }
  // Rows of plane 0 (luma) or plane 1 (chroma); 0 for any other plane.
  std::uint32_t plane_rows(int plane) const noexcept;

  // Plane 0 or 1 of a subresource: stride * plane_rows bytes; empty when out of range.
  std::span<std::uint8_t> plane(std::uint32_t subresource, int plane) noexcept;
  std::span<const std::uint8_t> plane(std::uint32_t subresource, int plane) const noexcept;

 private:
  friend class DecodeDevice;
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const noexcept;
  };
  using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;
  Nv12Texture(std::uint32_t width, std::uint32_t height, std::uint32_t array_size, Bytes bytes) noexcept;
  std::size_t subresource_bytes() const noexcept;

  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t array_size_;
  Bytes bytes_;  // zeroed
};

// A 64-bit counter that the device signals and consumers wait on.
class SharedFence {
 public:
  SharedFence(const SharedFence&) = delete;
  SharedFence& operator=(const SharedFence&) = delete;

  // The last value signalled (the initial value before any signal).
  std::uint64_t completed_value() const noexcept;
  // Returns once the fence has reached `value`; no timeout. Everything the device wrote
  // before signalling that value is then visible to the caller.
  void wait_for(std::uint64_t value) const noexcept;

 private:
  friend class DecodeDevice;
  explicit SharedFence(std::uint64_t initial) noexcept : value_(initial) {}
  void signal(std::uint64_t value) noexcept;

  std::atomic<std::uint64_t> value_;
};

// The decode device with its immediate context. Made only by create_decode_device.
class DecodeDevice {
 public:
  DecodeDevice(const DecodeDevice&) = delete;
  DecodeDevice& operator=(const DecodeDevice&) = delete;

  // All-zero NV12 texture. Width and height must be even, from 2 to kMaxTextureDimension,
  // and the array size from 1 to kMaxTextureArraySize (InvalidArgument otherwise).
  std::expected<std::shared_ptr<Nv12Texture>, PlatformError> create_nv12_texture(
      std::uint32_t width, std::uint32_t height, std::uint32_t array_size = 1) const;
  std::expected<std::shared_ptr<SharedFence>, PlatformError> create_fence(std::uint64_t initial_value) const;

  // Copies a whole source subresource to the destination subresource's origin. The copy is
  // clipped to the smaller of the two sizes; a subresource out of range copies nothing.
  void copy_subresource_region(Nv12Texture& destination, std::uint32_t destination_subresource,
                               const Nv12Texture& source, std::uint32_t source_subresource) const;
  // Sets the fence to `value` once the work queued before it is done.
  std::expected<void, PlatformError> signal(SharedFence& fence, std::uint64_t value) const;
  // Hands queued work to the device without waiting for it.
  void flush() const;

 private:
  friend std::expected<std::unique_ptr<DecodeDevice>, PlatformError> create_decode_device();
  DecodeDevice() = default;

  mutable std::mutex context_lock_;  // multithread protection of the immediate context
};

// Makes a new device. Most code wants init_shared_decode_device instead.
std::expected<std::unique_ptr<DecodeDevice>, PlatformError> create_decode_device();

// The process-wide device: made on the first call (concurrent first callers wait for that one
// creation), never retried and never destroyed. Null when creation failed, after which every
// decoder decodes in software; the failure is reported once as a WARN event.
const DecodeDevice* init_shared_decode_device();

// A shared handle: a process-wide number that names a texture or a fence until it is closed.
// 0 and kInvalidHandleValue never name anything.
using SharedHandle = std::uint64_t;
inline constexpr SharedHandle kInvalidHandleValue = ~SharedHandle{0};

std::expected<SharedHandle, PlatformError> create_shared_handle(std::shared_ptr<Nv12Texture> texture);
std::expected<SharedHandle, PlatformError> create_shared_handle(std::shared_ptr<SharedFence> fence);

// Ends the handle's name; whoever opened it keeps its object. False when it named nothing.
bool close_handle(SharedHandle handle) noexcept;

// Shared ownership of the handle's object: InvalidHandle when the handle names nothing (or
// was closed), WrongObjectType when it names the other kind of object.
std::expected<std::shared_ptr<Nv12Texture>, PlatformError> open_shared_texture(SharedHandle handle);
std::expected<std::shared_ptr<SharedFence>, PlatformError> open_shared_fence(SharedHandle handle);

// Handles made and not yet closed, process-wide.
std::size_t open_handle_count() noexcept;

}  // namespace pelorin::decoder
