/*
 * Tests the decoder's device layer: platform error codes turned into text, the process-wide decode
 * device, NV12 textures and their size limits, copies between texture subresources, shared handles
 * for textures and fences, and fence waits across threads. The tests reach the device through a
 * helper over init_shared_decode_device, and the first device test checks that this yields one
 * instance. Textures and fences come from that device. create_shared_handle publishes them under a
 * number that open_shared_texture, open_shared_fence and close_handle look up, and opening returns
 * a pointer to the very object that was published. The fence test needs the copy to run before
 * signal, so the woken thread sees the copied bytes.
 */
#include "pelorin/decoder/decode_device.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pelorin/decoder/platform_error.hpp"

namespace dec = pelorin::decoder;
using dec::PlatformCode;
using dec::PlatformError;

// Known codes give a fixed sentence followed by the code in parentheses. Any other value prints as
// the code alone: 0x then exactly eight upper-case hex digits, so 0x5 becomes 0x00000005.
TEST(PlatformErrorText, MessageThenBracketedCodeOrCodeAlone) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0xA0D30001, "No hardware video decode device is available. (0xA0D30001)"},
      {0xA0D30002, "An argument is out of range. (0xA0D30002)"},
      {0xA0D30003, "Not enough memory for the resource. (0xA0D30003)"},
      {0xA0D30004, "The handle does not name a shared object. (0xA0D30004)"},
      {0xA0D30005, "The handle names an object of another type. (0xA0D30005)"},
      {0xA0D30006, "The operation failed. (0xA0D30006)"},
      // Upper-case digits, eight of them, also for small codes.
      {0xC00D36B4, "0xC00D36B4"},
      {0x5, "0x00000005"},
      {0x0, "0x00000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec::platform_error_text(PlatformError(c.code)), c.text);
  }
}

namespace {
// Every call goes through init_shared_decode_device, so tests can call this helper freely without
// making new devices.
const dec::DecodeDevice& device() {
  const auto* shared = dec::init_shared_decode_device();
  EXPECT_NE(shared, nullptr);
  return *shared;
}
}  // namespace

// Four threads race on the first call. Each pointer they got must equal the one the helper returns
// afterwards, so whichever thread wins, one device results.
TEST(DecodeDevice, SharedDeviceIsMadeOnceForAllThreads) {
  const dec::DecodeDevice* seen[4] = {};
  std::thread threads[4];
  // i is captured by value, so each thread writes only its own element of seen.
  for (int i = 0; i < 4; ++i) threads[i] = std::thread([&, i] { seen[i] = dec::init_shared_decode_device(); });
  for (auto& t : threads) t.join();
  for (auto* d : seen) EXPECT_EQ(d, &device());
}

// The cases probe each rule at its edge. Zero and odd sides fail. 16384 passes while 16386, the
// next even side, fails. Zero or 65 array slices fail. Every refusal is InvalidArgument.
TEST(DecodeDevice, TextureSizesFollowTheNv12Rules) {
  struct Case {
    std::uint32_t width, height, array_size;
    bool ok;
  };
  const Case cases[] = {
      {2, 2, 1, true},       {1920, 1080, 1, true}, {16384, 2, 1, true},  {2, 16384, 1, true},
      {0, 2, 1, false},      {2, 0, 1, false},      {3, 2, 1, false},     {2, 5, 1, false},
      {16386, 2, 1, false},  {2, 16386, 1, false},  {2, 2, 0, false},     {2, 2, 65, false},
  };
  for (const auto& c : cases) {
    // The loop shares one test body, so the trace labels a failure with its size as WxH[slices].
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "[" << c.array_size << "]");
    auto made = device().create_nv12_texture(c.width, c.height, c.array_size);
    // Asserting here stops the case before error() or the dereference below runs on the wrong
    // branch.
    ASSERT_EQ(made.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(made.error(), PlatformError(PlatformCode::InvalidArgument));
      continue;
    }
    auto& t = **made;
    // Rows carry no padding: stride equals width, luma has height rows and the interleaved chroma
    // plane half as many. A 1920x1080 texture therefore holds 2073600 luma bytes and 1036800
    // chroma bytes.
    EXPECT_EQ(t.stride(), c.width);
    EXPECT_EQ(t.plane_rows(0), c.height);
    EXPECT_EQ(t.plane_rows(1), c.height / 2);
    EXPECT_EQ(t.plane(0, 0).size(), std::size_t{c.width} * c.height);
    EXPECT_EQ(t.plane(0, 1).size(), std::size_t{c.width} * (c.height / 2));
    // An out-of-range slice or plane index gives an empty span rather than an error.
    EXPECT_TRUE(t.plane(c.array_size, 0).empty());
    EXPECT_TRUE(t.plane(0, 2).empty());
  }
}

// Each dimension and the slice count are valid on their own, so the refusal is OutOfMemory, not
// InvalidArgument. 256 MiB of luma plus 128 MiB of chroma makes 384 MiB a slice, and three slices
// make 1152 MiB.
TEST(DecodeDevice, TextureMemoryIsBoundedAcrossArraySlices) {
  // 16384 x 16384 NV12 is 384 MiB a slice: three slices pass the per-texture bound.
  auto made = device().create_nv12_texture(16384, 16384, 3);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), PlatformError(PlatformCode::OutOfMemory));
}

namespace {
// Luma byte i gets base+i and chroma byte i gets base+i+100, truncated to a byte, so every value
// shows its position and plane. For a 4x4 slice filled with base 0, luma holds 0..15 and chroma
// holds 100..107.
void fill(dec::Nv12Texture& t, std::uint32_t sub, std::uint8_t base) {
  for (int p = 0; p < 2; ++p) {
    auto plane = t.plane(sub, p);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(base + i + p * 100);
  }
}
}  // namespace

TEST(DecodeDevice, CopyTakesTheChosenSubresourceAndClipsToTheSmallerSize) {
  auto source = *device().create_nv12_texture(4, 4, 2);
  auto same = *device().create_nv12_texture(4, 4);
  auto small = *device().create_nv12_texture(2, 2);
  fill(*source, 0, 0);
  fill(*source, 1, 50);

  // The destination has the same size as the source, so both planes of source slice 1 must arrive
  // byte for byte.
  device().copy_subresource_region(*same, 0, *source, 1);
  EXPECT_TRUE(std::equal(same->plane(0, 0).begin(), same->plane(0, 0).end(), source->plane(1, 0).begin()));
  EXPECT_TRUE(std::equal(same->plane(0, 1).begin(), same->plane(0, 1).end(), source->plane(1, 1).begin()));

  // Copying 4x4 into 2x2 keeps the top-left corner. Luma rows of two bytes come from the stride-4
  // source: 0,1 from row 0 and 4,5 from row 1. The single chroma row takes the first two chroma
  // bytes, 100 and 101.
  device().copy_subresource_region(*small, 0, *source, 0);
  auto y = small->plane(0, 0);
  EXPECT_EQ((std::vector<std::uint8_t>(y.begin(), y.end())), (std::vector<std::uint8_t>{0, 1, 4, 5}));
  auto uv = small->plane(0, 1);
  EXPECT_EQ((std::vector<std::uint8_t>(uv.begin(), uv.end())), (std::vector<std::uint8_t>{100, 101}));

  // Out of range subresources copy nothing and touch no memory outside the textures.
  auto before = std::vector<std::uint8_t>(same->plane(0, 0).begin(), same->plane(0, 0).end());
  // Source index 2 is one past source's two slices, and destination index 1 is one past same's
  // single slice. The check is only that same's luma bytes stay as they were.
  device().copy_subresource_region(*same, 0, *source, 2);
  device().copy_subresource_region(*same, 1, *source, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(same->plane(0, 0).begin(), same->plane(0, 0).end()), before);
}

TEST(SharedHandles, OpenGivesTheSameObjectAndOutlivesTheClose) {
  auto texture = *device().create_nv12_texture(2, 2);
  auto fence = *device().create_fence(7);
  auto texture_handle = dec::create_shared_handle(texture);
  auto fence_handle = dec::create_shared_handle(fence);
  ASSERT_TRUE(texture_handle && fence_handle);
  EXPECT_NE(*texture_handle, *fence_handle);
  for (auto h : {*texture_handle, *fence_handle}) {
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, dec::kInvalidHandleValue);
  }

  auto opened = dec::open_shared_texture(*texture_handle);
  ASSERT_TRUE(opened.has_value());
  // Pointer equality shows the handle gives back the same texture, not a copy.
  EXPECT_EQ(opened->get(), texture.get());
  auto opened_fence = dec::open_shared_fence(*fence_handle);
  ASSERT_TRUE(opened_fence.has_value());
  // The fence was created at 7, and the opened share reports that value with no signal in between.
  EXPECT_EQ((*opened_fence)->completed_value(), 7u);

  // Asking for the other kind of object is refused by type.
  EXPECT_EQ(dec::open_shared_fence(*texture_handle).error(), PlatformError(PlatformCode::WrongObjectType));
  EXPECT_EQ(dec::open_shared_texture(*fence_handle).error(), PlatformError(PlatformCode::WrongObjectType));

  // The maker lets go of everything; the consumer's share keeps the memory.
  std::weak_ptr<dec::Nv12Texture> watch = texture;
  // Once the maker drops its pointer and closes the handle, only the consumer's opened share
  // remains. A second close of the same number returns false.
  texture.reset();
  EXPECT_TRUE(dec::close_handle(*texture_handle));
  EXPECT_FALSE(dec::close_handle(*texture_handle));
  EXPECT_FALSE(watch.expired());
  (*opened)->plane(0, 0)[0] = 9;  // still writable memory
  // A closed number is reported as InvalidHandle, not as a wrong type.
  EXPECT_EQ(dec::open_shared_texture(*texture_handle).error(), PlatformError(PlatformCode::InvalidHandle));
  opened->reset();
  // The opened share was the last owner, so resetting it frees the texture.
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(dec::close_handle(*fence_handle));
}

// 0, kInvalidHandleValue, 1 and 2 each must be refused by both open calls and by close_handle.
TEST(SharedHandles, UnknownAndReservedValuesNameNothing) {
  for (dec::SharedHandle h : {dec::SharedHandle{0}, dec::kInvalidHandleValue, dec::SharedHandle{1}, dec::SharedHandle{2}}) {
    EXPECT_EQ(dec::open_shared_texture(h).error(), PlatformError(PlatformCode::InvalidHandle));
    EXPECT_EQ(dec::open_shared_fence(h).error(), PlatformError(PlatformCode::InvalidHandle));
    EXPECT_FALSE(dec::close_handle(h));
  }
  // A null pointer gets no handle.
  EXPECT_FALSE(dec::create_shared_handle(std::shared_ptr<dec::Nv12Texture>{}).has_value());
  EXPECT_FALSE(dec::create_shared_handle(std::shared_ptr<dec::SharedFence>{}).has_value());
}

TEST(SharedFence, WaiterSeesTheWorkDoneBeforeTheSignal) {
  auto fence = *device().create_fence(0);
  auto texture = *device().create_nv12_texture(64, 64);
  std::atomic<bool> waiting{false};
  std::uint8_t seen = 0;
  std::thread consumer([&] {
    // The flag is set just before wait_for. The yield loop and the 5 ms sleep make it likely, but
    // not certain, that the consumer is already blocked when the signals come.
    waiting = true;
    fence->wait_for(3);
    // Index 4095 is the last luma byte of a 64x64 texture, which has 4096 luma bytes.
    seen = texture->plane(0, 0)[4095];
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto source = *device().create_nv12_texture(64, 64);
  source->plane(0, 0)[4095] = 42;
  device().copy_subresource_region(*texture, 0, *source, 0);
  // 2 is below the awaited 3, so the consumer must stay blocked after this signal.
  ASSERT_TRUE(device().signal(*fence, 2).has_value());  // not yet enough
  ASSERT_TRUE(device().signal(*fence, 3).has_value());
  consumer.join();
  EXPECT_EQ(seen, 42);
  // A value already reached returns at once.
  fence->wait_for(1);
  // A wait on a value already reached leaves the completed value at 3.
  EXPECT_EQ(fence->completed_value(), 3u);
}

TEST(SharedHandles, ConcurrentMakersGetDistinctHandles) {
  // Four threads making 200 handles each give 800 handles. Sorting them and finding no equal
  // neighbours shows none was issued twice. Each close then succeeds once.
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<dec::SharedHandle>> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) made[i].push_back(*dec::create_shared_handle(*device().create_fence(0)));
    });
  }
  for (auto& t : threads) t.join();
  std::vector<dec::SharedHandle> all;
  for (auto& m : made) all.insert(all.end(), m.begin(), m.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (auto h : all) EXPECT_TRUE(dec::close_handle(h));
}
