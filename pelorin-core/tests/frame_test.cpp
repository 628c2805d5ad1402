/*
 * Tests rotation reduction, the default colour space, variant names, and Frame ownership. A frame
 * is move-only, and a GPU surface frame owns its surface owner, so the owner is destroyed once,
 * when the last moved-to frame goes, on whichever thread that happens.
 */
#include "pelorin/core/frame.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <type_traits>

namespace core = pelorin::core;
using core::Orientation;

TEST(RotationFromDegrees, ReducesIntoOneTurnAndKeepsOnlyRightAngles) {
  struct Case {
    std::int32_t degrees;
    std::optional<Orientation> expected;
  };
  // The cases cover each right angle, negatives, values beyond one turn, and both int32 extremes;
  // anything not a multiple of 90 after reduction gives none.
  const Case cases[] = {
      {0, Orientation::Deg0},      {90, Orientation::Deg90},   {180, Orientation::Deg180},
      {270, Orientation::Deg270},  {-90, Orientation::Deg270}, {630, Orientation::Deg270},
      {450, Orientation::Deg90},   {360, Orientation::Deg0},   {-360, Orientation::Deg0},
      {-180, Orientation::Deg180}, {-270, Orientation::Deg90}, {45, std::nullopt},
      {-1, std::nullopt},          {359, std::nullopt},        {1, std::nullopt},
      // 2147483520 = 5965232 * 360: values near the extremes reduce without overflow.
      {2147483520, Orientation::Deg0}, {2147483610, Orientation::Deg90},
      {std::numeric_limits<std::int32_t>::max(), std::nullopt},  // 127
      {std::numeric_limits<std::int32_t>::min(), std::nullopt},  // 232
      {-2147483520, Orientation::Deg0}, {-2147483610, Orientation::Deg270},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::rotation_from_degrees(c.degrees), c.expected) << c.degrees;
  }
}

TEST(ColorSpace, AllZeroIsLimitedRangeBt709) {
  // A default ColorSpace has every field at zero, and zero must mean limited range BT.709 in each
  // field.
  core::ColorSpace zero;
  EXPECT_FALSE(zero.full_range);
  EXPECT_EQ(zero.transfer, core::ColorTransfer::Bt709);
  EXPECT_EQ(zero.matrix, core::ColorMatrix::Bt709);
  EXPECT_EQ(zero.primaries, core::ColorPrimaries::Bt709);
  // Four bytes for four fields means each field is one byte wide; the Unknown enumerators are
  // pinned to their numbers.
  static_assert(sizeof(core::ColorSpace) == 4);
  static_assert(static_cast<int>(core::ColorMatrix::Unknown) == 4);
  static_assert(static_cast<int>(core::ColorPrimaries::Unknown) == 5);
}

TEST(Names, PixelFormatsAndSurfaceKindsReadAsTheirVariants) {
  EXPECT_EQ(core::pixel_format_name(core::PixelFormat::Nv12), "Nv12");
  EXPECT_EQ(core::pixel_format_name(core::PixelFormat::P010), "P010");
  EXPECT_EQ(core::pixel_format_name(core::PixelFormat::Yuv420p), "Yuv420p");
  EXPECT_EQ(core::pixel_format_name(core::PixelFormat::Rgba8), "Rgba8");
  EXPECT_EQ(core::pixel_format_name(core::PixelFormat::Bgra8), "Bgra8");
  EXPECT_EQ(core::gpu_surface_kind_name(core::GpuSurfaceKind::D3D11Texture2D), "D3D11Texture2D");
  EXPECT_EQ(core::gpu_surface_kind_name(core::GpuSurfaceKind::AHardwareBuffer), "AHardwareBuffer");
  EXPECT_EQ(core::gpu_surface_kind_name(core::GpuSurfaceKind::CoreVideoPixelBuffer), "CoreVideoPixelBuffer");
}

// Neither frames nor surfaces can be copied, so no owner is shared by two of them, and moving a
// frame must not throw.
static_assert(!std::is_copy_constructible_v<core::Frame>);
static_assert(std::is_nothrow_move_constructible_v<core::Frame>);
static_assert(!std::is_copy_constructible_v<core::GpuSurface>);

namespace {
// Stands for a pool lease: holds the handle record and counts its own destruction.
struct CountingOwner final : core::GpuSurfaceOwner {
  explicit CountingOwner(int* destroyed) : destroyed(destroyed) {}
  ~CountingOwner() override { ++*destroyed; }
  // The record lives inside the owner, so a handle pointing at it is valid exactly as long as the
  // owner; its second field is read back as texture_id 2.
  core::SharedNv12Surface record{11, 2, 12, 1, 1};
  int* destroyed;
};

core::Frame surface_frame(int* destroyed) {
  auto owner = std::make_unique<CountingOwner>(destroyed);
  const void* handle = &owner->record;
  core::Frame frame;
  frame.storage = core::GpuSurface(core::GpuSurfaceKind::D3D11Texture2D, handle, std::move(owner));
  return frame;
}
}  // namespace

TEST(Frame, SurfaceOwnerLivesExactlyAsLongAsTheFrameAcrossMovesAndThreads) {
  int destroyed = 0;
  {
    core::Frame frame = surface_frame(&destroyed);
    const auto* before = frame.surface()->d3d11_surface();
    core::Frame moved = std::move(frame);
    ASSERT_NE(moved.surface(), nullptr);
    // The record stays where it was: consumers may hold the pointer while the frame moves.
    EXPECT_EQ(moved.surface()->d3d11_surface(), before);
    EXPECT_EQ(moved.surface()->d3d11_surface()->texture_id, 2u);
    EXPECT_EQ(destroyed, 0);
    // The frame is moved into the lambda and destroyed when the thread finishes, so the owner goes
    // on that thread before join returns.
    std::thread([f = std::move(moved)] {}).join();
    EXPECT_EQ(destroyed, 1);
  }
  // The moved-from frames left behind own nothing, so leaving the scope destroys nothing more.
  EXPECT_EQ(destroyed, 1);
}

TEST(Frame, OtherSurfaceKindsExposeNoD3d11Record) {
  int destroyed = 0;
  auto owner = std::make_unique<CountingOwner>(&destroyed);
  const void* handle = &owner->record;
  core::GpuSurface surface(core::GpuSurfaceKind::AHardwareBuffer, handle, std::move(owner));
  // d3d11_surface gives the record only for a D3D11Texture2D surface; for any other kind it is
  // null even though the handle points at the same record.
  EXPECT_EQ(surface.d3d11_surface(), nullptr);
  EXPECT_EQ(surface.handle(), handle);
}

TEST(Frame, CpuFrameOwnsItsPlanes) {
  core::Frame frame;
  frame.storage = std::vector<core::Plane>{{std::vector<std::uint8_t>(8, 1), 4, 2}};
  frame.format = core::PixelFormat::Rgba8;
  frame.timestamp = {3, {30, 1}};
  // A frame whose storage holds planes has no GPU surface, and its planes move with it.
  EXPECT_EQ(frame.surface(), nullptr);
  ASSERT_NE(frame.planes(), nullptr);
  core::Frame moved = std::move(frame);
  EXPECT_EQ((*moved.planes())[0].data.size(), 8u);
  EXPECT_EQ(moved.timestamp, (pelorin::models::RationalTime{3, {30, 1}}));
}

TEST(FrameResult, CarriesFrameEndOfStreamOrError) {
  // A value holding an empty optional means end of stream, which is distinct from an error
  // carrying a DecodeError.
  core::FrameResult end = std::optional<core::Frame>{};
  EXPECT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  core::FrameResult failed = std::unexpected(core::seek_error("x"));
  EXPECT_EQ(core::format_decode_error(failed.error()), "seek failed: x");
}
