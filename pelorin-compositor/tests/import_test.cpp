#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "compositor_state.hpp"
#include "import.hpp"
#include "pelorin/decoder/frame_pool.hpp"
#include "render_fixture.hpp"

namespace pelorin::compositor {
namespace {

using testing::full;
using testing::pixel;
using testing::Rgba8;
using testing::shared_gpu;

const decoder::DecodeDevice& device() {
  static const std::unique_ptr<decoder::DecodeDevice> d = [] {
    auto made = decoder::create_decode_device();
    if (!made) std::abort();
    return std::move(*made);
  }();
  return *d;
}

// One shared NV12 texture with its pool's fence, registered under shared handles.
struct SharedPicture {
  std::shared_ptr<decoder::Nv12Texture> texture;
  std::shared_ptr<decoder::SharedFence> fence;
  core::SharedNv12Surface surface;
};

std::uint64_t next_id() {
  static std::uint64_t id = 1u << 20;
  return ++id;
}

// Luma `y` everywhere, neutral chroma; the fence already at `fence_value`.
SharedPicture shared_picture(std::uint8_t y, std::uint64_t fence_value = 1, std::uint32_t w = 4,
                             std::uint32_t h = 4) {
  SharedPicture p;
  p.texture = *device().create_nv12_texture(w, h);
  for (auto& b : p.texture->plane(0, 0)) b = y;
  for (auto& b : p.texture->plane(0, 1)) b = 128;
  p.fence = *device().create_fence(0);
  EXPECT_TRUE(device().signal(*p.fence, fence_value));
  p.surface.texture_handle = *decoder::create_shared_handle(p.texture);
  p.surface.texture_id = next_id();
  p.surface.fence_handle = *decoder::create_shared_handle(p.fence);
  p.surface.pool_id = next_id();
  p.surface.fence_value = fence_value;
  return p;
}

TEST(ZeroCopyImport, FenceCacheEmptiesWhenALookupFindsNineEntries) {
  ZeroCopyImporter importer;
  for (int pool = 1; pool <= 10; ++pool) {
    const SharedPicture p = shared_picture(100);
    ASSERT_TRUE(importer.import_nv12(*shared_gpu(), &p.surface, 4, 4));
    EXPECT_EQ(importer.fence_cache_size(), pool <= 9 ? std::size_t(pool) : 1u) << "after pool " << pool;
  }
}

TEST(ZeroCopyImport, TextureCacheEmptiesPastThirtyTwoAndTheLastPlanesStayUsable) {
  auto made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made);
  Compositor& compositor = *made;
  ZeroCopyImporter& importer = *importer_of(compositor);
  std::vector<SharedPicture> pictures;
  for (int i = 0; i < 33; ++i) pictures.push_back(shared_picture(static_cast<std::uint8_t>(20 + i * 5)));
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(importer.import_nv12(*shared_gpu(), &pictures[i].surface, 4, 4));
  EXPECT_EQ(importer.texture_cache_size(), 32u);

  // The 33rd comes in through a frame: its import empties the cache, and it still draws.
  struct Owner final : core::GpuSurfaceOwner {
    core::SharedNv12Surface surface;
  };
  auto own = std::make_unique<Owner>();
  own->surface = pictures[32].surface;
  const void* handle = &own->surface;
  core::Frame frame;
  frame.coded_width = 4;
  frame.coded_height = 4;
  frame.visible = {0, 0, 4, 4};
  frame.format = core::PixelFormat::Nv12;
  frame.color.full_range = true;
  frame.storage = core::GpuSurface(core::GpuSurfaceKind::D3D11Texture2D, handle, std::move(own));
  const CompositorLayer layer{full(4, 4), VideoLayer{&frame, {}}};
  ImageSink sink;
  auto done = composite(compositor, *shared_gpu(), {4, 4, {0, 0, 0, 255}}, {&layer, 1}, sink);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(importer.texture_cache_size(), 0u);
  const std::uint8_t y = 20 + 32 * 5;
  EXPECT_EQ(pixel(*sink.image, 2, 2), (Rgba8{y, y, y, 255}));
}

TEST(ZeroCopyImport, SameTextureTwiceOpensItOnce) {
  ZeroCopyImporter importer;
  const SharedPicture p = shared_picture(60);
  auto first = importer.import_nv12(*shared_gpu(), &p.surface, 4, 4);
  ASSERT_TRUE(first);
  // With its handles gone, only the caches can answer the second import.
  ASSERT_TRUE(decoder::close_handle(p.surface.texture_handle));
  ASSERT_TRUE(decoder::close_handle(p.surface.fence_handle));
  auto second = importer.import_nv12(*shared_gpu(), &p.surface, 4, 4);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(first->y.texture.get(), second->y.texture.get());
  EXPECT_EQ(first->uv.texture.get(), second->uv.texture.get());
  EXPECT_EQ(importer.texture_cache_size(), 1u);
  EXPECT_EQ(importer.fence_cache_size(), 1u);
}

TEST(ZeroCopyImport, HandlesThatOpenNothingLeaveTheCachesAsTheyWere) {
  ZeroCopyImporter importer;
  const SharedPicture good = shared_picture(60);
  ASSERT_TRUE(importer.import_nv12(*shared_gpu(), &good.surface, 4, 4));

  SharedPicture bad_fence = shared_picture(60);
  ASSERT_TRUE(decoder::close_handle(bad_fence.surface.fence_handle));
  auto r = importer.import_nv12(*shared_gpu(), &bad_fence.surface, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported frame format: opening shared D3D11 fence failed: " +
                                     decoder::platform_error_text(decoder::PlatformCode::InvalidHandle));
  EXPECT_EQ(importer.fence_cache_size(), 1u);
  EXPECT_EQ(importer.texture_cache_size(), 1u);

  // A texture handle that names a fence: the fence opens (and stays cached), the texture not.
  SharedPicture bad_texture = shared_picture(60);
  bad_texture.surface.texture_handle = bad_texture.surface.fence_handle;
  r = importer.import_nv12(*shared_gpu(), &bad_texture.surface, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported frame format: opening shared D3D11 texture failed: " +
                                     decoder::platform_error_text(decoder::PlatformCode::WrongObjectType));
  EXPECT_EQ(importer.fence_cache_size(), 2u);
  EXPECT_EQ(importer.texture_cache_size(), 1u);

  r = importer.import_nv12(*shared_gpu(), nullptr, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed frame: D3D11 surface payload is null");
  EXPECT_EQ(importer.fence_cache_size(), 2u);
}

TEST(ZeroCopyImport, CodedSizeBeyondTheSharedTextureIsRefused) {
  ZeroCopyImporter importer;
  const SharedPicture p = shared_picture(60);
  auto r = importer.import_nv12(*shared_gpu(), &p.surface, 6, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed frame: coded size 6x4 exceeds the shared texture 4x4");
  EXPECT_EQ(importer.texture_cache_size(), 0u);
}

// A frame of a pool texture holding `source`'s picture, as the decoder delivers it; none (a
// failure noted) when the pool leases no texture.
std::optional<core::Frame> pool_frame(const std::shared_ptr<decoder::GpuFramePool>& pool,
                                      const decoder::Nv12Texture& source, core::VisibleRect visible,
                                      bool full_range) {
  auto lease = decoder::acquire_frame_slot(pool, source, 0);
  if (!lease) {
    ADD_FAILURE() << lease.error().message;
    return std::nullopt;
  }
  core::Frame frame;
  frame.coded_width = source.width();
  frame.coded_height = source.height();
  frame.visible = visible;
  frame.format = core::PixelFormat::Nv12;
  frame.color.full_range = full_range;
  frame.storage = decoder::into_gpu_surface(std::move(*lease));
  return frame;
}

// Decoder pool road end to end: a lease's surface, refilled when the pool reuses its texture.
TEST(ZeroCopyImport, PoolFramesDrawTheirOwnPictureAfterTheFence) {
  auto made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made);
  auto pool = decoder::create_frame_pool(device(), 4, 4);
  ASSERT_TRUE(pool) << pool.error().message;
  auto draw = [&](std::uint8_t y) -> Rgba8 {
    auto source = *device().create_nv12_texture(4, 4);
    for (auto& b : source->plane(0, 0)) b = y;
    for (auto& b : source->plane(0, 1)) b = 128;
    const std::optional<core::Frame> frame = pool_frame(*pool, *source, {0, 0, 4, 4}, true);
    if (!frame) return Rgba8{};
    const CompositorLayer layer{full(4, 4), VideoLayer{&*frame, {}}};
    ImageSink sink;
    auto done = composite(*made, *shared_gpu(), {4, 4, {0, 0, 0, 255}}, {&layer, 1}, sink);
    EXPECT_TRUE(done) << done.error().message();
    return done ? pixel(*sink.image, 1, 1) : Rgba8{};
  };
  // Each frame is dropped before the next, so the pool hands the same texture out again.
  EXPECT_EQ(draw(40), (Rgba8{40, 40, 40, 255}));
  EXPECT_EQ(draw(200), (Rgba8{200, 200, 200, 255}));
  EXPECT_EQ(importer_of(*made)->texture_cache_size(), 1u);
}

// A pass that reads only some rectangles of a surface drawn texel for pixel copies only the
// parts of its planes those pixels read: each pixel read is the whole picture's, whatever the
// pool's texture held before (another picture, other parts), and the picture drawn whole again
// afterwards is the whole picture, not the parts.
TEST(ZeroCopyImport, PartsReadAloneGiveTheBytesOfTheWholePicture) {
  auto made = new_compositor(*shared_gpu());
  auto whole_made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made && whole_made);
  state_of(*whole_made).shortcuts = false;
  constexpr std::uint32_t w = 48, h = 32;
  const core::VisibleRect visible{1, 1, 45, 29};  // odd sides, off the plane's corner
  const CanvasSpec canvas{45, 29, {10, 20, 30, 255}};
  auto pool = decoder::create_frame_pool(device(), w, h);
  ASSERT_TRUE(pool) << pool.error().message;
  const auto frame_of = [&](std::uint32_t seed) {
    auto source = *device().create_nv12_texture(w, h);
    for (auto& b : source->plane(0, 0)) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (auto& b : source->plane(0, 1)) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    return pool_frame(*pool, *source, visible, false);
  };
  struct Case {
    const char* name;
    std::uint32_t seed;
    std::vector<PixelRect> rects;
  };
  const Case cases[] = {
      {"corners and the middle", 1, {{0, 0, 6, 4}, {40, 26, 5, 3}, {17, 9, 9, 7}}},
      {"another picture in the same texture, other parts", 2, {{0, 20, 45, 3}, {30, 0, 3, 29}}},
      {"the same parts again, of a third picture", 3, {{30, 0, 3, 29}}},
      {"nothing read", 4, {{0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each frame is dropped before the next, so the pool hands the same texture out again.
    const std::optional<core::Frame> frame = frame_of(c.seed);
    ASSERT_TRUE(frame);
    const std::vector<CompositorLayer> layers = {{full(45, 29), VideoLayer{&*frame, {}}},
                                                 {{20.0f, 14.0f, 30.0f, 12.0f, 0.4f, 0.7f}, SolidLayer{{255, 0, 0, 160}}}};
    ImageSink general;
    ASSERT_TRUE(composite(*whole_made, *shared_gpu(), canvas, layers, general));
    auto pending = submit_composite(*made, *shared_gpu(), canvas, layers, c.rects);
    ASSERT_TRUE(pending) << pending.error().message();
    ImageSink parts;
    ASSERT_TRUE(finish_composite(*made, *pending, parts));
    for (const PixelRect& r : c.rects)
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
        for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
          ASSERT_EQ(pixel(*parts.image, x, y), pixel(*general.image, x, y)) << "pixel " << x << "," << y;
    ImageSink again;
    ASSERT_TRUE(composite(*made, *shared_gpu(), canvas, layers, again));
    EXPECT_TRUE(again.image->pixels == general.image->pixels);
  }
  EXPECT_EQ(importer_of(*made)->texture_cache_size(), 1u);
}

TEST(ZeroCopyImport, SamplesASurfaceCropsAwayNeverReachThePicture) {
  // An 8 x 6 surface: grey inside the visible rectangle, white luma and extreme chroma around
  // it. Drawn scaled up (filtered), every pixel of the layer is grey; the same surface's
  // textures are kept while its visible rectangle stays, and made anew when it changes.
  auto made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made);
  constexpr std::uint32_t w = 8, h = 6, scale = 3;
  auto pool = decoder::create_frame_pool(device(), w, h);
  ASSERT_TRUE(pool) << pool.error().message;
  const core::VisibleRect areas[] = {{1, 1, 6, 3}, {1, 1, 6, 3}, {0, 2, 5, 4}, {2, 0, 6, 5}};
  for (std::size_t i = 0; i < std::size(areas); ++i) {
    const core::VisibleRect& v = areas[i];
    SCOPED_TRACE(::testing::Message() << "visible " << v.x << "," << v.y << " " << v.width << "x" << v.height);
    auto source = *device().create_nv12_texture(w, h);
    const std::size_t stride = source->stride();
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const bool inside = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
        source->plane(0, 0)[y * stride + x] = inside ? 128 : 255;
      }
    for (std::uint32_t y = 0; y < h / 2; ++y)
      for (std::uint32_t x = 0; x < w / 2; ++x) {
        const bool inside = 2 * x + 1 >= v.x && 2 * x < v.x + v.width && 2 * y + 1 >= v.y && 2 * y < v.y + v.height;
        source->plane(0, 1)[y * stride + 2 * x] = inside ? 128 : 255;
        source->plane(0, 1)[y * stride + 2 * x + 1] = inside ? 128 : 0;
      }
    const std::optional<core::Frame> frame = pool_frame(*pool, *source, v, true);
    ASSERT_TRUE(frame);
    const std::uint32_t cw = v.width * scale, ch = v.height * scale;
    const CompositorLayer layer{full(cw, ch), VideoLayer{&*frame, {}}};
    ImageSink sink;
    auto done = composite(*made, *shared_gpu(), {cw, ch, {0, 0, 0, 255}}, {&layer, 1}, sink);
    ASSERT_TRUE(done) << done.error().message();
    for (std::uint32_t y = 0; y < ch; ++y)
      for (std::uint32_t x = 0; x < cw; ++x)
        ASSERT_EQ(pixel(*sink.image, x, y), (Rgba8{128, 128, 128, 255})) << "pixel " << x << "," << y;
    EXPECT_EQ(importer_of(*made)->texture_cache_size(), 1u);
  }
}

TEST(ZeroCopyImport, TexturesAreKeptWhileTheVisibleAreaStays) {
  // Ordinary playback shows one area frame after frame: its textures are made once.
  ZeroCopyImporter importer;
  const SharedPicture p = shared_picture(60, 1, 8, 6);
  const PlaneArea area{1, 1, 6, 3}, other{0, 2, 5, 4};
  auto first = importer.import_nv12(*shared_gpu(), &p.surface, 8, 6, area);
  auto again = importer.import_nv12(*shared_gpu(), &p.surface, 8, 6, area);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->y.texture.get(), again->y.texture.get());
  EXPECT_EQ(first->uv.texture.get(), again->uv.texture.get());
  auto moved = importer.import_nv12(*shared_gpu(), &p.surface, 8, 6, other);
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->y.texture.get(), first->y.texture.get());
  EXPECT_EQ(importer.texture_cache_size(), 1u);
  // An area outside the coded picture is refused.
  EXPECT_FALSE(importer.import_nv12(*shared_gpu(), &p.surface, 8, 6, PlaneArea{4, 0, 5, 6}));
}

TEST(ZeroCopyImport, WaitsForTheDecoderFence) {
  ZeroCopyImporter importer;
  SharedPicture p = shared_picture(10, 1);
  p.surface.fence_value = 2;  // the decoder's copy for this frame is still running
  std::atomic<bool> copied{false};
  std::thread decoder_side([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (auto& b : p.texture->plane(0, 0)) b = 250;
    copied = true;
    (void)device().signal(*p.fence, 2);
  });
  auto r = importer.import_nv12(*shared_gpu(), &p.surface, 4, 4);
  const bool copied_before_return = copied.load();
  decoder_side.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(copied_before_return);
}

}  // namespace
}  // namespace pelorin::compositor
