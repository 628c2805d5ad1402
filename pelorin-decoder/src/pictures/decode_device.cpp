/*
 * Emulates a decode device in process memory: NV12 textures are heap blocks of stacked
 * subresources, fences are atomic counters, and a process-wide registry maps numeric handles to a
 * share of a texture or fence so other consumers can open them. Device calls that do work (copy,
 * signal, flush) serialize on the device's context lock, so a signal taken after a copy on the
 * same device comes after that copy has finished. Creation, signal and handle calls first check
 * per-kind faults armed through test_hooks, so tests can make each of them fail with a chosen
 * platform error. An object lives while its handle is open or any opened share still holds it.
 */
#include "pelorin/decoder/decode_device.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <variant>

#include "decoder_testing.hpp"
#include "pelorin/core/events.hpp"

namespace pelorin::decoder {

namespace {

// The most memory one texture (all its subresources) may take.
constexpr std::uint64_t kMaxTextureBytes = std::uint64_t{1} << 30;

// 0 means no fault; otherwise the code with bit 32 set.
std::array<std::atomic<std::uint64_t>, 5> g_faults{};

// Takes the error code from the low 32 bits; the bit set above them by set_fault lets even code 0
// count as armed, because only an all-zero word means no fault.
std::optional<PlatformError> fault(test_hooks::Fault which) noexcept {
  auto raw = g_faults[static_cast<std::size_t>(which)].load(std::memory_order_acquire);
  if (raw == 0) return std::nullopt;
  return PlatformError(static_cast<std::uint32_t>(raw));
}

using SharedObject = std::variant<std::shared_ptr<Nv12Texture>, std::shared_ptr<SharedFence>>;

// Holds a share of each object for as long as its handle is open; all access goes through `lock`.
struct Registry {
  std::mutex lock;
  std::unordered_map<SharedHandle, SharedObject> objects;
  // Handles start far above the ids of pools and textures, so a consumer that mixes the two
  // up fails to open instead of finding another object.
  SharedHandle next = SharedHandle{1} << 32;
};

Registry& registry() {
  static Registry* instance = new Registry();  // lives until the process ends
  return *instance;
}

// Hands out handles 4 apart from 2^32 upward (4294967296, 4294967300, 4294967304, ...); the
// counter only grows, so a closed handle is not handed out again.
std::expected<SharedHandle, PlatformError> register_object(SharedObject object) {
  if (auto error = fault(test_hooks::Fault::CreateSharedHandle)) return std::unexpected(*error);
  auto& r = registry();
  std::lock_guard lock(r.lock);
  SharedHandle handle = r.next;
  r.next += 4;
  r.objects.emplace(handle, std::move(object));
  return handle;
}

// Returns a new share of the object: an unknown or already closed handle gives InvalidHandle, and
// a handle of the other kind (a fence asked for as a texture, or the reverse) gives
// WrongObjectType.
template <typename T>
std::expected<std::shared_ptr<T>, PlatformError> open_object(SharedHandle handle) {
  auto& r = registry();
  std::lock_guard lock(r.lock);
  auto found = r.objects.find(handle);
  if (found == r.objects.end()) return std::unexpected(PlatformError(PlatformCode::InvalidHandle));
  auto* object = std::get_if<std::shared_ptr<T>>(&found->second);
  if (object == nullptr) return std::unexpected(PlatformError(PlatformCode::WrongObjectType));
  return *object;
}

}  // namespace

// ---- textures

void Nv12Texture::FreeBytes::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

// `bytes` holds array_size subresources back to back, each a luma plane of width*height bytes
// followed by a chroma plane of width*(height/2) bytes.
Nv12Texture::Nv12Texture(std::uint32_t width, std::uint32_t height, std::uint32_t array_size, Bytes bytes) noexcept
    : width_(width), height_(height), array_size_(array_size), bytes_(std::move(bytes)) {}

// For 64x48 this is 3072 luma plus 1536 chroma, 4608 bytes, the same as width*height*3/2 for the
// even heights create_nv12_texture allows.
std::size_t Nv12Texture::subresource_bytes() const noexcept {
  return static_cast<std::size_t>(width_) * height_ + static_cast<std::size_t>(width_) * (height_ / 2);
}

// Chroma has half the luma rows; any plane other than 0 or 1 has none.
std::uint32_t Nv12Texture::plane_rows(int plane) const noexcept {
  if (plane == 0) return height_;
  if (plane == 1) return height_ / 2;
  return 0;
}

// Reuses the bounds checks of the const overload and drops const only on the returned view.
std::span<std::uint8_t> Nv12Texture::plane(std::uint32_t subresource, int plane) noexcept {
  auto view = std::as_const(*this).plane(subresource, plane);
  return {const_cast<std::uint8_t*>(view.data()), view.size()};
}

// Subresource 2, plane 1 of a 64x48 texture starts at 2*4608+3072 = 12288 and spans 1536 bytes. A
// bad subresource or plane gives an empty span, which callers take as nothing to touch.
std::span<const std::uint8_t> Nv12Texture::plane(std::uint32_t subresource, int plane) const noexcept {
  if (subresource >= array_size_ || (plane != 0 && plane != 1)) return {};
  std::size_t start = subresource_bytes() * subresource;
  std::size_t luma = static_cast<std::size_t>(width_) * height_;
  if (plane == 0) return {bytes_.get() + start, luma};
  return {bytes_.get() + start + luma, static_cast<std::size_t>(width_) * (height_ / 2)};
}

// ---- fences

std::uint64_t SharedFence::completed_value() const noexcept { return value_.load(std::memory_order_acquire); }

// An atomic wait returns once the word differs from `current`, or spuriously, so the loop reloads
// and checks again instead of trusting one wake-up.
void SharedFence::wait_for(std::uint64_t value) const noexcept {
  auto current = value_.load(std::memory_order_acquire);
  while (current < value) {
    value_.wait(current, std::memory_order_acquire);
    current = value_.load(std::memory_order_acquire);
  }
}

// Release ordering makes writes made before the signal visible to a waiter that reads the new
// value; every waiter is woken to check it.
void SharedFence::signal(std::uint64_t value) noexcept {
  value_.store(value, std::memory_order_release);
  value_.notify_all();
}

// ---- device

std::expected<std::shared_ptr<Nv12Texture>, PlatformError> DecodeDevice::create_nv12_texture(
    std::uint32_t width, std::uint32_t height, std::uint32_t array_size) const {
  // An armed CreateTexture fault wins over the argument checks; odd sides are refused because the
  // chroma plane holds half the rows.
  if (auto error = fault(test_hooks::Fault::CreateTexture)) return std::unexpected(*error);
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || width > kMaxTextureDimension ||
      height > kMaxTextureDimension || array_size < 1 || array_size > kMaxTextureArraySize) {
    return std::unexpected(PlatformError(PlatformCode::InvalidArgument));
  }
  // Sides are at most 2^14, so the product cannot overflow 64 bits.
  std::uint64_t bytes = std::uint64_t{width} * height / 2 * 3 * array_size;
  // The cap covers the whole array: 1920x1080 takes 3,110,400 bytes per subresource, so an array
  // of 346 (1,076,198,400 bytes) exceeds it.
  if (bytes > kMaxTextureBytes) return std::unexpected(PlatformError(PlatformCode::OutOfMemory));
  // calloc takes a large block as fresh pages, which the system gives zeroed: they are not
  // written twice, once with zeros and again with the first picture.
  Nv12Texture::Bytes zeroed(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
  if (!zeroed) return std::unexpected(PlatformError(PlatformCode::OutOfMemory));
  // If the texture object cannot be allocated, `zeroed` still owns and frees the block; if the
  // shared_ptr's control block cannot, the texture is deleted and frees it.
  try {
    return std::shared_ptr<Nv12Texture>(new Nv12Texture(width, height, array_size, std::move(zeroed)));
  } catch (const std::bad_alloc&) {
    return std::unexpected(PlatformError(PlatformCode::OutOfMemory));
  }
}

std::expected<std::shared_ptr<SharedFence>, PlatformError> DecodeDevice::create_fence(std::uint64_t initial_value) const {
  if (auto error = fault(test_hooks::Fault::CreateFence)) return std::unexpected(*error);
  // Each call makes a separate fence; another consumer reaches it only through
  // create_shared_handle.
  return std::shared_ptr<SharedFence>(new SharedFence(initial_value));
}

void DecodeDevice::copy_subresource_region(Nv12Texture& destination, std::uint32_t destination_subresource,
                                           const Nv12Texture& source, std::uint32_t source_subresource) const {
  // Holding the context lock keeps a signal or flush on this device from running in the middle of
  // a copy.
  std::lock_guard lock(context_lock_);
  for (int p = 0; p < 2; ++p) {
    auto to = destination.plane(destination_subresource, p);
    auto from = source.plane(source_subresource, p);
    // An out-of-range subresource makes both planes empty, so nothing at all is copied.
    if (to.empty() || from.empty()) return;
    // Textures of different sizes copy only the overlap of rows and row bytes; the rest of the
    // destination keeps its bytes.
    std::size_t row_bytes = std::min(destination.stride(), source.stride());
    std::uint32_t rows = std::min(destination.plane_rows(p), source.plane_rows(p));
    for (std::uint32_t row = 0; row < rows; ++row) {
      // memmove: a texture may be copied onto itself.
      std::memmove(to.data() + row * destination.stride(), from.data() + row * source.stride(), row_bytes);
    }
  }
}

std::expected<void, PlatformError> DecodeDevice::signal(SharedFence& fence, std::uint64_t value) const {
  // The fault check comes before the lock, so an armed Signal fault leaves the fence untouched.
  if (auto error = fault(test_hooks::Fault::Signal)) return std::unexpected(*error);
  std::lock_guard lock(context_lock_);
  // Work runs as it is queued, so everything before the signal is complete now.
  fence.signal(value);
  return {};
}

// Does no work beyond taking the lock, so it returns once any copy or signal running on another
// thread has finished.
void DecodeDevice::flush() const {
  std::lock_guard lock(context_lock_);
}

std::expected<std::unique_ptr<DecodeDevice>, PlatformError> create_decode_device() {
  // Returns an error only when a CreateDevice fault is armed.
  if (auto error = fault(test_hooks::Fault::CreateDevice)) return std::unexpected(*error);
  return std::unique_ptr<DecodeDevice>(new DecodeDevice());
}

const DecodeDevice* init_shared_decode_device() {
  // Made once, kept until the process ends: decoders and leases on any thread may use it
  // during exit.
  static const DecodeDevice* const device = []() -> const DecodeDevice* {
    // The lambda runs once even when several threads call first; a failure is kept as nullptr, so
    // later calls neither retry nor warn again.
    auto made = create_decode_device();
    if (!made) {
      auto text = platform_error_text(made.error());
      events::emit("pelorin_decoder::wmf_d3d", events::Level::Warn,
                   "no D3D11 decode device; Media Foundation will decode in software",
                   {{"error", std::string_view(text)}});
      return nullptr;
    }
    // The released device is owned by the static pointer from here and never deleted.
    return made->release();
  }();
  return device;
}

// ---- shared handles

std::expected<SharedHandle, PlatformError> create_shared_handle(std::shared_ptr<Nv12Texture> texture) {
  // A null share is refused before any fault check, so the registry holds only live objects.
  if (!texture) return std::unexpected(PlatformError(PlatformCode::InvalidArgument));
  return register_object(std::move(texture));
}

std::expected<SharedHandle, PlatformError> create_shared_handle(std::shared_ptr<SharedFence> fence) {
  if (!fence) return std::unexpected(PlatformError(PlatformCode::InvalidArgument));
  return register_object(std::move(fence));
}

// Closing an unknown or already closed handle returns false and changes nothing.
bool close_handle(SharedHandle handle) noexcept {
  SharedObject released;  // destroyed after the registry lock is let go
  auto& r = registry();
  std::lock_guard lock(r.lock);
  auto found = r.objects.find(handle);
  if (found == r.objects.end()) return false;
  // If the registry held the last share, the texture's or fence's destructor therefore runs
  // without the registry lock held.
  released = std::move(found->second);
  r.objects.erase(found);
  return true;
}

std::expected<std::shared_ptr<Nv12Texture>, PlatformError> open_shared_texture(SharedHandle handle) {
  return open_object<Nv12Texture>(handle);
}

std::expected<std::shared_ptr<SharedFence>, PlatformError> open_shared_fence(SharedHandle handle) {
  return open_object<SharedFence>(handle);
}

// A snapshot of open handles of both kinds, which may change as soon as the lock is dropped.
std::size_t open_handle_count() noexcept {
  auto& r = registry();
  std::lock_guard lock(r.lock);
  return r.objects.size();
}

namespace test_hooks {
// A chosen error is stored with bit 32 set beside its code, so code 0 still arms a fault; nullopt
// stores 0 and disarms it.
void set_fault(Fault which, std::optional<PlatformError> error) noexcept {
  std::uint64_t raw = error ? (std::uint64_t{1} << 32) | error->code : 0;
  g_faults[static_cast<std::size_t>(which)].store(raw, std::memory_order_release);
}
}  // namespace test_hooks

}  // namespace pelorin::decoder
