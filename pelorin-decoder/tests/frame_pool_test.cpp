/*
 * Tests the GPU frame pool. create_frame_pool makes a pool for one picture size and one shared
 * fence. acquire_frame_slot fills a pool slot either by copying a slice of a decoder's texture or
 * by running a SlotWriter, signals the pool fence with the next value, and returns a move-only
 * GpuFrameLease. The lease's surface record carries the slot's texture handle, the pool and
 * texture ids and the fence value, which is what a consumer opens and waits on. Dropping a lease,
 * on any thread, frees its slot; freed slots are reused lowest first and keep their texture and
 * handle. The pool itself lives until its last lease is gone and then closes its handles.
 * test_hooks faults make one platform step fail.
 */
#include "pelorin/decoder/frame_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "decoder_testing.hpp"
#include "pelorin/core/frame.hpp"

namespace core = pelorin::core;
namespace dec = pelorin::decoder;
using dec::test_hooks::Fault;

// Copying is refused at compile time, so each slot has one owner. Moves must not throw, because
// leases are moved through vectors, optionals and thread lambdas.
static_assert(!std::is_copy_constructible_v<dec::GpuFrameLease>);
static_assert(std::is_nothrow_move_constructible_v<dec::GpuFrameLease>);

namespace {

// This helper does not check for null. SetUp asserts the device exists before any test body uses
// it.
const dec::DecodeDevice& device() { return *dec::init_shared_decode_device(); }

// A decoder's picture: a two-slice texture whose second slice holds the frame.
struct Fixture : testing::Test {
  // The source is 8x4 with two slices. Slice 1 gets luma 1..32 (32 bytes) and chroma 200..215 (16
  // bytes), so a copy of it is easy to recognise. Slice 0 is left as created.
  void SetUp() override {
    ASSERT_NE(dec::init_shared_decode_device(), nullptr);
    source = *device().create_nv12_texture(8, 4, 2);
    auto y = source->plane(1, 0);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(i + 1);
    auto uv = source->plane(1, 1);
    for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<std::uint8_t>(200 + i);
    // The pool size matches the source, so copies from source slice 1 pass the size check.
    auto made = dec::create_frame_pool(device(), 8, 4);
    ASSERT_TRUE(made.has_value());
    pool = *made;
  }
  void TearDown() override {
    // Faults are process-wide, so every fault these tests set is cleared here and cannot carry
    // over into the next test.
    for (auto f : {Fault::CreateTexture, Fault::CreateFence, Fault::CreateSharedHandle, Fault::Signal}) {
      dec::test_hooks::set_fault(f, std::nullopt);
    }
  }
  // Every helper lease copies source slice 1. The expectation attaches the formatted error text
  // when acquisition fails.
  dec::GpuFrameLease acquire() {
    auto lease = dec::acquire_frame_slot(pool, *source, 1);
    EXPECT_TRUE(lease.has_value()) << (lease ? "" : core::format_decode_error(lease.error()));
    return std::move(*lease);
  }
  std::shared_ptr<dec::Nv12Texture> source;
  std::shared_ptr<dec::GpuFramePool> pool;
};

}  // namespace

using FramePool = Fixture;

// The first three acquisitions take slots 0, 1 and 2 with fence values 1, 2 and 3. All of them
// share the pool's fence handle and get their own texture id and handle.
TEST_F(FramePool, SlotsIdsAndFenceValuesFollowTheAcquisitionOrder) {
  const auto pool_id = pool->pool_id();
  EXPECT_EQ(pool->fence_value(), 0u);
  std::vector<dec::GpuFrameLease> leases;
  for (std::uint32_t i = 0; i < 3; ++i) {
    leases.push_back(acquire());
    const auto& s = leases.back().surface();
    EXPECT_EQ(leases.back().slot(), i);
    EXPECT_EQ(s.fence_value, i + 1);
    EXPECT_EQ(s.pool_id, pool_id);
    EXPECT_EQ(s.fence_handle, pool->fence_handle());
    EXPECT_GT(s.texture_id, pool_id);  // one counter: textures come after their pool
  }
  EXPECT_LT(leases[0].surface().texture_id, leases[1].surface().texture_id);
  EXPECT_LT(leases[1].surface().texture_id, leases[2].surface().texture_id);
  EXPECT_NE(leases[0].surface().texture_handle, leases[1].surface().texture_handle);

  // A reused slot keeps its texture, handle and id; only the fence value moves on.
  auto first = leases[0].surface();
  // Erasing the lease destroys it and frees slot 0. The next acquisition is the fourth, so it
  // reuses slot 0 with fence value 4, and the pool still has three slots.
  leases.erase(leases.begin());
  auto again = acquire();
  EXPECT_EQ(again.slot(), 0u);
  EXPECT_EQ(again.surface().texture_id, first.texture_id);
  EXPECT_EQ(again.surface().texture_handle, first.texture_handle);
  EXPECT_EQ(again.surface().fence_value, 4u);
  EXPECT_EQ(pool->slot_count(), 3u);
}

// With kMaxPoolSlots leases held, the next request is refused with a decode error. The fence value
// of 16 afterwards shows the pool had 16 slots.
TEST_F(FramePool, TheSeventeenthLeaseIsRefusedUntilOneReturns) {
  std::vector<dec::GpuFrameLease> leases;
  for (std::size_t i = 0; i < dec::kMaxPoolSlots; ++i) leases.push_back(acquire());
  auto refused = dec::acquire_frame_slot(pool, *source, 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), core::decode_error("GPU frame pool exhausted (frames not being released?)"));
  // format_decode_error prefixes decode errors with "decode failed: ".
  EXPECT_EQ(core::format_decode_error(refused.error()),
            "decode failed: GPU frame pool exhausted (frames not being released?)");
  // A refusal takes no fence value.
  EXPECT_EQ(pool->fence_value(), 16u);

  auto texture_of_slot_9 = leases[9].surface().texture_id;
  // Slot 9 is the only free one after this erase, so it is reused with its old texture. Its fence
  // value is 17 because the refusal took none.
  leases.erase(leases.begin() + 9);
  auto reused = acquire();
  EXPECT_EQ(reused.slot(), 9u);
  EXPECT_EQ(reused.surface().texture_id, texture_of_slot_9);
  EXPECT_EQ(reused.surface().fence_value, 17u);
  EXPECT_EQ(pool->slot_count(), 16u);
}

// Freeing slots 4, 1 and 3 leaves 0, 2 and 5 in use. New leases take the freed slots lowest first
// (1, 3, 4), then slot 6 once 0..5 are all taken.
TEST_F(FramePool, ReleasesInAnyOrderFreeExactlyTheirSlotsLowestReusedFirst) {
  std::vector<std::optional<dec::GpuFrameLease>> leases;
  for (int i = 0; i < 6; ++i) leases.emplace_back(acquire());
  for (int i : {4, 1, 3}) leases[i].reset();
  EXPECT_EQ(pool->slots_in_use(), 3u);
  std::vector<dec::GpuFrameLease> again;
  for (std::uint32_t expected : {1u, 3u, 4u, 6u}) {
    again.push_back(acquire());
    EXPECT_EQ(again.back().slot(), expected);
  }
}

TEST_F(FramePool, LeaseDroppedOnAnotherThreadReturnsItsSlot) {
  std::vector<dec::GpuFrameLease> leases;
  for (int i = 0; i < 16; ++i) leases.push_back(acquire());
  std::vector<std::thread> threads;
  // Each lease is moved into a thread's lambda and dropped when that thread ends, so all 16 slots
  // come back through other threads.
  for (auto& lease : leases) threads.emplace_back([l = std::move(lease)] {});
  for (auto& t : threads) t.join();
  EXPECT_EQ(pool->slots_in_use(), 0u);
  EXPECT_EQ(acquire().slot(), 0u);
}

// Each round holds two leases at once, so their slots must differ. Both leases go out of scope at
// the end of the round. Four threads doing 500 rounds of two make 4000 acquisitions. Sorted, their
// fence values must be exactly 1..4000, with no repeats and no gaps. At most eight leases exist at
// a time, and lowest-first reuse keeps the pool at eight slots or fewer.
TEST_F(FramePool, ConcurrentAcquireAndReleaseNeverShareASlotOrAFenceValue) {
  constexpr int kThreads = 4, kRounds = 500;
  std::vector<std::vector<std::uint64_t>> values(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        auto a = dec::acquire_frame_slot(pool, *source, 1);
        auto b = dec::acquire_frame_slot(pool, *source, 1);
        ASSERT_TRUE(a && b);
        ASSERT_NE(a->slot(), b->slot());
        values[t].push_back(a->surface().fence_value);
        values[t].push_back(b->surface().fence_value);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::uint64_t> all;
  for (auto& v : values) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), std::size_t{kThreads} * kRounds * 2);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i + 1);
  EXPECT_LE(pool->slot_count(), std::size_t{kThreads} * 2);
  EXPECT_EQ(pool->slots_in_use(), 0u);
}

// This is the consumer's path: open both handles, wait for the lease's fence value, then read the
// slot texture. The slot is the pool's 8x4 size and holds the bytes of source slice 1.
TEST_F(FramePool, ConsumerOpensTheHandlesAndReadsTheCopiedPicture) {
  auto lease = acquire();
  const auto s = lease.surface();
  auto fence = dec::open_shared_fence(s.fence_handle);
  auto texture = dec::open_shared_texture(s.texture_handle);
  ASSERT_TRUE(fence && texture);
  (*fence)->wait_for(s.fence_value);
  EXPECT_GE((*fence)->completed_value(), s.fence_value);
  ASSERT_EQ((*texture)->width(), 8u);
  ASSERT_EQ((*texture)->height(), 4u);
  auto y = (*texture)->plane(0, 0);
  auto uv = (*texture)->plane(0, 1);
  EXPECT_TRUE(std::equal(y.begin(), y.end(), source->plane(1, 0).begin()));
  EXPECT_TRUE(std::equal(uv.begin(), uv.end(), source->plane(1, 1).begin()));
}

TEST_F(FramePool, PoolOutlivesItsDecoderUntilTheLastLeaseThenClosesItsHandles) {
  auto a = acquire();
  auto b = acquire();
  const auto fence_handle = pool->fence_handle();
  const auto ta = a.surface().texture_handle, tb = b.surface().texture_handle;
  // This share keeps the texture behind ta alive after the pool closes its handles.
  auto opened = dec::open_shared_texture(ta);  // a consumer's cached share
  std::weak_ptr<dec::GpuFramePool> watch = pool;
  // With the pool pointer dropped, the outstanding leases keep the pool and its fence handle
  // alive.
  pool.reset();  // the decoder is gone
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(dec::open_shared_fence(fence_handle).has_value());
  { auto dropped = std::move(a); }
  EXPECT_FALSE(watch.expired());
  // b is the last lease, so dropping it on another thread destroys the pool there.
  std::thread([l = std::move(b)] {}).join();
  EXPECT_TRUE(watch.expired());
  for (auto h : {fence_handle, ta, tb}) {
    // The fence handle is also tried as a texture. It gives InvalidHandle rather than
    // WrongObjectType, which shows that every handle is closed.
    EXPECT_EQ(dec::open_shared_texture(h).error(), dec::PlatformError(dec::PlatformCode::InvalidHandle));
  }
  // What the consumer opened stays readable.
  EXPECT_EQ((*opened)->plane(0, 0)[0], 1);
}

TEST_F(FramePool, SurfaceFrameHoldsItsSlotExactlyAsLongAsItLives) {
  core::Frame frame;
  frame.format = core::PixelFormat::Nv12;
  // into_gpu_surface moves the lease into the frame, so the frame now owns the slot.
  frame.storage = dec::into_gpu_surface(acquire());
  ASSERT_NE(frame.surface(), nullptr);
  const auto* record = frame.surface()->d3d11_surface();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pool_id, pool->pool_id());
  EXPECT_EQ(record->fence_value, 1u);
  EXPECT_EQ(pool->slots_in_use(), 1u);
  // Moving the frame keeps the same surface record pointer and the single slot. Destroying the
  // frame on another thread then returns the slot.
  core::Frame moved = std::move(frame);
  EXPECT_EQ(moved.surface()->d3d11_surface(), record);
  EXPECT_EQ(pool->slots_in_use(), 1u);
  std::thread([f = std::move(moved)] {}).join();
  EXPECT_EQ(pool->slots_in_use(), 0u);

  core::Frame cpu;  // a CPU frame touches no pool
  cpu.storage = std::vector<core::Plane>{{std::vector<std::uint8_t>(4), 2, 2}};
  { core::Frame gone = std::move(cpu); }
  EXPECT_EQ(pool->slots_in_use(), 0u);
}

TEST_F(FramePool, MovedFromLeaseReturnsNothing) {
  auto a = acquire();
  // The moved-from lease has no pool, so destroying it returns nothing.
  auto b = std::move(a);
  EXPECT_EQ(a.pool(), nullptr);  // NOLINT: checking the moved-from state
  auto c = acquire();
  // Move assignment first returns c's own slot 1, then takes over b's slot 0. Only one slot stays
  // in use.
  c = std::move(b);  // c's own slot 1 goes back; slot 0 moves in
  EXPECT_EQ(c.slot(), 0u);
  EXPECT_EQ(pool->slots_in_use(), 1u);
}

// Each case sets one fault to InvalidArgument. Faults during pool creation become unsupported
// errors, and faults during acquisition become decode errors. Both messages name the failing step
// followed by the platform text. CreateSharedHandle appears twice: at_creation chooses whether the
// fence handle or a texture handle is the one made to fail.
TEST_F(FramePool, FailuresCarryTheStepAndThePlatformText) {
  const std::string invalid = dec::platform_error_text(dec::PlatformCode::InvalidArgument);
  struct Case {
    Fault fault;
    bool at_creation;
    core::DecodeError expected;
  };
  const Case cases[] = {
      {Fault::CreateFence, true, core::unsupported_error("shared fence unavailable: " + invalid)},
      {Fault::CreateSharedHandle, true, core::unsupported_error("fence handle unavailable: " + invalid)},
      {Fault::CreateTexture, false, core::decode_error("shared NV12 texture creation failed: " + invalid)},
      {Fault::CreateSharedHandle, false, core::decode_error("texture handle creation failed: " + invalid)},
      {Fault::Signal, false, core::decode_error("fence signal failed: " + invalid)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // The pool is made before the fault is set, so the acquisition cases have a working pool to
    // fail in.
    auto fresh = dec::create_frame_pool(device(), 8, 4);
    ASSERT_TRUE(fresh.has_value());
    dec::test_hooks::set_fault(c.fault, dec::PlatformCode::InvalidArgument);
    if (c.at_creation) {
      auto failed = dec::create_frame_pool(device(), 8, 4);
      // The fault is cleared before any assertion can end the case early.
      dec::test_hooks::set_fault(c.fault, std::nullopt);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error(), c.expected);
      continue;
    }
    auto failed = dec::acquire_frame_slot(*fresh, *source, 1);
    dec::test_hooks::set_fault(c.fault, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.expected);
    // The failed attempt holds no slot: the next frame goes to slot 0.
    auto next = dec::acquire_frame_slot(*fresh, *source, 1);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->slot(), 0u);
    EXPECT_EQ((*fresh)->slots_in_use(), 1u);
  }
}

TEST_F(FramePool, PoolTexturesFollowTheNv12SizeRules) {
  // NV12 textures have even sides: such a pool is made, but its first frame fails and
  // sends the decoder to CPU frames.
  auto odd = dec::create_frame_pool(device(), 7, 4);
  ASSERT_TRUE(odd.has_value());
  // The source is 8x4 and the pool 7x4. Whichever check refuses the frame, the error kind is
  // Decode and no slot is left behind.
  auto failed = dec::acquire_frame_slot(*odd, *source, 1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, core::DecodeErrorKind::Decode);
  EXPECT_EQ((*odd)->slot_count(), 0u);
}

TEST_F(FramePool, SourceThatCannotFillTheSlotIsRefusedWithoutTakingOne) {
  // Index 2 is one past the source's two slices.
  auto out_of_range = dec::acquire_frame_slot(pool, *source, 2);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error(), core::decode_error("texture subresource 2 is out of range"));
  auto other = *device().create_nv12_texture(16, 4);
  auto mismatched = dec::acquire_frame_slot(pool, *other, 0);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error(), core::decode_error("decoded texture 16x4 does not match the frame pool's 8x4"));
  // Both refusals happen before a slot or a fence value is taken.
  EXPECT_EQ(pool->slot_count(), 0u);
  EXPECT_EQ(pool->fence_value(), 0u);
}

TEST_F(FramePool, WrittenSlotShowsTheWritersPictureAndAFailedWriteFreesItsSlotUnsignalled) {
  auto fill = [](std::uint8_t value) {
    return [value](dec::Nv12Texture& texture) -> std::expected<void, core::DecodeError> {
      EXPECT_EQ(texture.width(), 8u);
      EXPECT_EQ(texture.height(), 4u);
      for (int p = 0; p < 2; ++p) std::ranges::fill(texture.plane(0, p), value);
      return {};
    };
  };
  // The writer receives the slot's own texture and fills both planes with 7.
  auto written = dec::acquire_frame_slot(pool, dec::SlotWriter(fill(7)));
  ASSERT_TRUE(written.has_value());
  const auto s = written->surface();
  auto fence = dec::open_shared_fence(s.fence_handle);
  auto texture = dec::open_shared_texture(s.texture_handle);
  ASSERT_TRUE(fence && texture);
  // No wait is needed: the fence already counts this value when acquire_frame_slot returns.
  EXPECT_GE((*fence)->completed_value(), s.fence_value);
  for (int p = 0; p < 2; ++p) {
    auto plane = (*texture)->plane(0, p);
    EXPECT_TRUE(std::ranges::all_of(plane, [](std::uint8_t b) { return b == 7; }));
  }

  const auto signalled = (*fence)->completed_value();
  auto failed = dec::acquire_frame_slot(pool, dec::SlotWriter([](dec::Nv12Texture&) -> std::expected<void, core::DecodeError> {
    return std::unexpected(core::decode_error("picture lost"));
  }));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), core::decode_error("picture lost"));
  // A writer's error comes back unchanged. The fence does not advance, and the slot is freed, so
  // only the written lease holds one.
  EXPECT_EQ((*fence)->completed_value(), signalled);
  EXPECT_EQ(pool->slots_in_use(), 1u);

  // A default-constructed SlotWriter is refused without taking a slot.
  auto empty = dec::acquire_frame_slot(pool, dec::SlotWriter());
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(pool->slots_in_use(), 1u);
}
