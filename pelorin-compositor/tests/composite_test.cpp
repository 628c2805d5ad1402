#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <numeric>
#include <vector>

#include "render_fixture.hpp"
#include "uniforms.hpp"

namespace pelorin::compositor {
namespace {

using testing::full;
using testing::shared;
using testing::shared_compositor;
using testing::shared_gpu;
using testing::near;
using testing::Rgba8;
using testing::pixel;
using testing::render;

TEST(Composite, EmptyLayerListIsTheBackgroundAtEveryRowSize) {
  // Widths whose rows pad differently in the read-back buffer: 256, 256, 512 and 512 bytes.
  for (std::uint32_t width : {1u, 64u, 65u, 100u}) {
    const CanvasSpec canvas{width, 3, {10, 20, 30, 255}};
    auto image = render(canvas, {});
    ASSERT_TRUE(image) << image.error().message();
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, 3u);
    ASSERT_EQ(image->pixels.size(), std::size_t(width) * 3 * 4);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(pixel(*image, x, y), (Rgba8{10, 20, 30, 255}));
  }
}

TEST(Composite, TargetIsReusedForOneSizeAndReplacedForAnother) {
  Compositor& c = testing::shared_compositor();
  ASSERT_TRUE(render({8, 4, {0, 0, 0, 255}}, {}));
  ASSERT_EQ(target_size(c), std::make_pair(8u, 4u));
  const wgpu::Texture first = state_of(c).target->texture.get();
  ASSERT_TRUE(render({8, 4, {0, 0, 0, 255}}, {}));
  EXPECT_EQ(state_of(c).target->texture.get(), first);
  ASSERT_TRUE(render({5, 6, {0, 0, 0, 255}}, {}));
  EXPECT_EQ(target_size(c), std::make_pair(5u, 6u));
}

TEST(Composite, SubmittedFramesFinishWithTheirOwnPictures) {
  Compositor& c = shared_compositor();
  const auto& gpu = *shared_gpu();
  const CanvasSpec canvas{3, 2, {0, 0, 0, 255}};
  const auto submit = [&](Color colour) {
    const CompositorLayer layer{full(3, 2), SolidLayer{colour}};
    return submit_composite(c, gpu, canvas, {&layer, 1});
  };
  const auto finish = [&](PendingComposite& frame) -> std::optional<Rgba8> {
    ImageSink sink;
    auto done = finish_composite(c, frame, sink);
    if (!done || !sink.image) return std::nullopt;
    return pixel(*sink.image, 2, 1);
  };
  auto red = submit({255, 0, 0, 255});
  auto green = submit({0, 255, 0, 255});
  ASSERT_TRUE(red && green);
  // Both read-back buffers are taken: a third frame has to wait for one of them.
  auto refused = submit({0, 0, 255, 255});
  EXPECT_FALSE(refused);
  EXPECT_EQ(finish(*red), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(finish(*green), (Rgba8{0, 255, 0, 255}));
  EXPECT_FALSE(finish(*red));  // once only
  // Finished frames and frames dropped unfinished give their buffers back.
  { auto dropped = submit({9, 9, 9, 255}); ASSERT_TRUE(dropped); }
  red = submit({255, 0, 0, 255});
  green = submit({0, 255, 0, 255});
  ASSERT_TRUE(red && green);
  EXPECT_EQ(finish(*green), (Rgba8{0, 255, 0, 255}));
  auto blue = submit({0, 0, 255, 255});
  ASSERT_TRUE(blue);
  EXPECT_EQ(finish(*blue), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(finish(*red), (Rgba8{255, 0, 0, 255}));
}

// A picture read where it lies keeps its read-back buffer mapped and taken until its frame
// goes: its rows stay readable meanwhile, and the frame cannot be finished a second time.
TEST(Composite, MappedPictureIsReadInPlaceUntilItsFrameGoes) {
  Compositor& c = shared_compositor();
  const auto& gpu = *shared_gpu();
  // 65 pixels: 260-byte rows padded to 512 in the buffer.
  const CanvasSpec canvas{65, 3, {0, 0, 0, 255}};
  const auto submit = [&](Color colour) {
    const CompositorLayer layer{full(65, 3), SolidLayer{colour}};
    return submit_composite(c, gpu, canvas, {&layer, 1});
  };
  const auto at = [](const core::RgbaRows& rows, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = rows.bytes.data() + y * rows.stride + x * 4;
    return Rgba8{p[0], p[1], p[2], p[3]};
  };
  {
    auto red = submit({255, 0, 0, 255});
    ASSERT_TRUE(red);
    auto rows = map_composite(c, *red);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(rows->width, 65u);
    EXPECT_EQ(rows->height, 3u);
    EXPECT_EQ(rows->stride, padded_row_bytes(65));
    EXPECT_GE(rows->bytes.size(), rows->stride * 2 + 65 * 4);
    auto green = submit({0, 255, 0, 255});
    ASSERT_TRUE(green);
    EXPECT_FALSE(submit({0, 0, 255, 255}));  // the mapped buffer is still taken
    EXPECT_EQ(at(*rows, 0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(at(*rows, 64, 2), (Rgba8{255, 0, 0, 255}));
    EXPECT_FALSE(map_composite(c, *red));  // once only, whichever way
    ImageSink sink;
    EXPECT_FALSE(finish_composite(c, *red, sink));
    EXPECT_FALSE(sink.image);
    ASSERT_TRUE(finish_composite(c, *green, sink));
    EXPECT_EQ(pixel(*sink.image, 64, 2), (Rgba8{0, 255, 0, 255}));
  }
  // Both buffers are back.
  auto one = submit({1, 1, 1, 255});
  auto two = submit({2, 2, 2, 255});
  EXPECT_TRUE(one && two);
}

TEST(Composite, ZeroCanvasFailsBeforeAnyWorkAndKeepsTheTarget) {
  Compositor& c = testing::shared_compositor();
  ASSERT_TRUE(render({4, 4, {0, 0, 0, 255}}, {}));
  ImageSink sink;
  auto r = composite(c, *testing::shared_gpu(), {0, 720, {0, 0, 0, 255}}, {}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid canvas dimensions: 0x720");
  EXPECT_FALSE(sink.image.has_value());
  EXPECT_EQ(target_size(c), std::make_pair(4u, 4u));
}

TEST(Composite, CanvasBeyondTheDeviceLimitIsRefusedNotReadBackStale) {
  const std::uint32_t too_wide = testing::shared_gpu()->limits.max_texture_dimension_2d + 1;
  auto r = render({too_wide, 1, {0, 0, 0, 255}}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid canvas dimensions: " + std::to_string(too_wide) + "x1");
}

TEST(Composite, SolidCoversItsQuadWithOpacityAndAlpha) {
  struct Case {
    const char* name;
    Color color;
    float opacity;
    Rgba8 expected;  // over an opaque black background
  };
  const Case cases[] = {
      {"opaque", {255, 0, 0, 255}, 1.0f, {255, 0, 0, 255}},
      {"half opacity", {200, 100, 50, 255}, 0.5f, {100, 50, 25, 255}},
      {"alpha 128 at half opacity", {255, 255, 255, 128}, 0.5f, {64, 64, 64, 255}},
      {"opacity 0", {255, 255, 255, 255}, 0.0f, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompositorLayer layer{full(4, 4, c.opacity), SolidLayer{c.color}};
    auto image = render({4, 4, {0, 0, 0, 255}}, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_TRUE(near(pixel(*image, 1, 2), c.expected));
  }
}

TEST(Composite, PlacementPutsTheQuadAtItsCentreAndTurnsItClockwise) {
  // A 6 x 2 bar centred on a 10 x 10 canvas; turned a quarter it stands 2 x 6.
  const CanvasSpec canvas{10, 10, {0, 0, 0, 255}};
  for (float rotation : {0.0f, std::numbers::pi_v<float> / 2}) {
    const CompositorLayer layer{{5.0f, 5.0f, 6.0f, 2.0f, rotation, 1.0f}, SolidLayer{{0, 255, 0, 255}}};
    auto image = render(canvas, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();
    const bool turned = rotation != 0.0f;
    const Rgba8 green{0, 255, 0, 255}, black{0, 0, 0, 255};
    EXPECT_EQ(pixel(*image, 2, 4), turned ? black : green);
    EXPECT_EQ(pixel(*image, 7, 5), turned ? black : green);
    EXPECT_EQ(pixel(*image, 4, 2), turned ? green : black);
    EXPECT_EQ(pixel(*image, 5, 7), turned ? green : black);
    EXPECT_EQ(pixel(*image, 0, 0), black);
  }
  // Off-centre: the quad's top-left pixel is at (1, 2).
  const CompositorLayer corner{{2.0f, 3.0f, 2.0f, 2.0f, 0.0f, 1.0f}, SolidLayer{{255, 255, 255, 255}}};
  auto image = render(canvas, {&corner, 1});
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 1, 2), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*image, 2, 3), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*image, 0, 2), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 3, 3), (Rgba8{0, 0, 0, 255}));
}

TEST(Composite, LayersAreDrawnInListOrder) {
  const CompositorLayer layers[] = {
      {full(2, 2), SolidLayer{{255, 0, 0, 255}}},
      {full(2, 2), SolidLayer{{0, 0, 255, 255}}},
  };
  auto image = render({2, 2, {0, 0, 0, 255}}, layers);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 0, 0), (Rgba8{0, 0, 255, 255}));
}

core::RgbaImage image_of(std::uint32_t w, std::uint32_t h, std::vector<Rgba8> pixels) {
  core::RgbaImage image;
  image.width = w;
  image.height = h;
  for (const Rgba8& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
  return image;
}

TEST(Composite, BitmapIsUploadedPremultipliedAndBlendedOver) {
  // One texel per canvas pixel, so every sample lands on a texel centre.
  const auto image = shared(image_of(2, 2, {{255, 128, 0, 128}, {0, 0, 0, 0}, {10, 200, 30, 255}, {255, 255, 255, 255}}));
  const Rgba8 bg{40, 40, 40, 255};
  const Color background{40, 40, 40, 255};
  {
    const CompositorLayer layer{full(2, 2), BitmapLayer{image, {}}};
    auto out = render({2, 2, background}, {&layer, 1});
    ASSERT_TRUE(out) << out.error().message();
    // (128, 64, 0, 128) premultiplied, plus the background times 127/255.
    EXPECT_TRUE(near(pixel(*out, 0, 0), {148, 84, 20, 255}));
    EXPECT_EQ(pixel(*out, 1, 0), bg);  // fully transparent texel leaves the canvas alone
    EXPECT_TRUE(near(pixel(*out, 0, 1), {10, 200, 30, 255}));
    EXPECT_TRUE(near(pixel(*out, 1, 1), {255, 255, 255, 255}));
  }
  {
    const CompositorLayer layer{full(2, 2, 0.5f), BitmapLayer{image, {}}};
    auto out = render({2, 2, background}, {&layer, 1});
    ASSERT_TRUE(out);
    EXPECT_TRUE(near(pixel(*out, 1, 1), {148, 148, 148, 255}));
    EXPECT_EQ(pixel(*out, 1, 0), bg);
  }
  {
    // Exchanged u bounds mirror the picture left to right.
    const CompositorLayer layer{full(2, 2), BitmapLayer{image, {1.0f, 0.0f, 0.0f, 1.0f}}};
    auto out = render({2, 2, background}, {&layer, 1});
    ASSERT_TRUE(out);
    EXPECT_TRUE(near(pixel(*out, 0, 1), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(*out, 1, 1), {10, 200, 30, 255}));
  }
}

TEST(Composite, BitmapWithSpareBytesIsAccepted) {
  core::RgbaImage spare = image_of(1, 1, {{1, 2, 3, 255}});
  spare.pixels.resize(64, 0xEE);
  const auto image = shared(std::move(spare));
  const CompositorLayer layer{full(1, 1), BitmapLayer{image, {}}};
  auto out = render({1, 1, {0, 0, 0, 255}}, {&layer, 1});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(pixel(*out, 0, 0), (Rgba8{1, 2, 3, 255}));
}

TEST(Composite, KeptBitmapTexturesFollowTheirPixels) {
  // 64 x 64 pixels: the cache's sampled fingerprint skips some words, so only the full
  // comparison sees a change in them.
  core::RgbaImage pixels = image_of(64, 64, std::vector<Rgba8>(64 * 64, Rgba8{10, 20, 30, 255}));
  const Color background{0, 0, 0, 255};
  const auto centre_of = [&](const std::shared_ptr<const core::RgbaImage>& image, std::size_t byte) {
    const CompositorLayer layer{full(64, 64), BitmapLayer{image, {}}};
    auto out = render({64, 64, background}, {&layer, 1});
    EXPECT_TRUE(out) << out.error().message();
    return out ? pixel(*out, static_cast<std::uint32_t>(byte / 4 % 64), static_cast<std::uint32_t>(byte / 256))
               : Rgba8{};
  };
  const auto first = shared(pixels);
  struct Case {
    std::size_t byte;
    std::uint8_t value;
    Rgba8 expected;
  };
  const Case cases[] = {
      {0, 10, {10, 20, 30, 255}},           // the same pixels in another image
      {0, 90, {90, 20, 30, 255}},           // a word the fingerprint reads
      {8 + 1, 77, {10, 77, 30, 255}},       // a word it skips
      {4 * 64 * 63 + 2, 5, {10, 20, 5, 255}},
  };
  EXPECT_EQ(centre_of(first, 0), (Rgba8{10, 20, 30, 255}));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << c.byte << " = " << int(c.value));
    pixels.pixels[c.byte] = c.value;
    EXPECT_EQ(centre_of(shared(pixels), c.byte), c.expected);
    // The first image, still kept, still shows its own pixels.
    EXPECT_EQ(centre_of(first, c.byte), (Rgba8{10, 20, 30, 255}));
  }
  // More bitmaps than the cache keeps: each one still shows its own pixels.
  for (std::size_t i = 0; i <= kBitmapTextureLimit + 1; ++i) {
    const auto shade = static_cast<std::uint8_t>(i);
    const auto other = shared(image_of(2, 1, {{shade, 1, 2, 255}, {3, shade, 4, 255}}));
    const CompositorLayer layer{full(2, 1), BitmapLayer{other, {}}};
    auto out = render({2, 1, background}, {&layer, 1});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(pixel(*out, 1, 0), (Rgba8{3, shade, 4, 255}));
  }
  EXPECT_LE(state_of(shared_compositor()).bitmaps.entries.size(), kBitmapTextureLimit);
}

// The cache keeps a texture while whoever handed its image in keeps the image; past its
// limit it lets go of those least recently drawn, never of one the frame draws.
TEST(Composite, KeptBitmapTexturesGoWithTheirImagesAndLeastRecentlyDrawnFirst) {
  auto& cache = state_of(shared_compositor()).bitmaps;
  cache = {};
  using Image = std::shared_ptr<const core::RgbaImage>;
  const auto colour = [](std::size_t i) { return Rgba8{static_cast<std::uint8_t>(i), 255, 7, 255}; };
  std::vector<Image> images;
  for (std::size_t i = 0; i <= kBitmapTextureLimit; ++i) images.push_back(shared(image_of(1, 1, {colour(i)})));
  // Each image one pixel of a row, side by side.
  const auto draw = [&](const std::vector<std::size_t>& which) {
    std::vector<CompositorLayer> layers;
    for (std::size_t i : which)
      layers.push_back({{static_cast<float>(i) + 0.5f, 0.5f, 1, 1, 0, 1}, BitmapLayer{images[i], {}}});
    auto out = render({static_cast<std::uint32_t>(images.size()), 1, {0, 0, 0, 255}}, layers);
    ASSERT_TRUE(out) << out.error().message();
    for (std::size_t i : which) EXPECT_EQ(pixel(*out, static_cast<std::uint32_t>(i), 0), colour(i)) << i;
  };
  const auto kept = [&](std::size_t i) {
    return std::ranges::any_of(cache.entries, [&](const BitmapTexture& e) { return e.image.lock() == images[i]; });
  };
  // Let go by its holder, an image's texture goes at the next frame.
  draw({0});
  draw({1});
  ASSERT_TRUE(kept(0) && kept(1));
  images[0] = shared(image_of(1, 1, {colour(0)}));
  draw({1});
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.bytes, kept_bitmap_bytes(1, 1));
  // One past the limit: the least recently drawn goes, not the first drawn.
  for (std::size_t i = 0; i < kBitmapTextureLimit; ++i) draw({i});
  draw({0});
  draw({kBitmapTextureLimit});
  EXPECT_TRUE(kept(0));
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(kBitmapTextureLimit));
  EXPECT_EQ(cache.entries.size(), kBitmapTextureLimit);
  // A frame that draws more than the cache keeps is drawn whole, and keeps what it drew first.
  std::vector<std::size_t> every(images.size());
  std::iota(every.begin(), every.end(), std::size_t{0});
  std::ranges::reverse(every);
  draw(every);
  EXPECT_EQ(cache.entries.size(), kBitmapTextureLimit);
  EXPECT_FALSE(kept(0));
  EXPECT_TRUE(kept(1));
}

TEST(Composite, KeptBitmapsCountTheirImageTextureAndLevels) {
  struct Case {
    std::uint32_t width, height;
    std::uint64_t bytes;
  };
  // Twice the pixels (the image and its texture), then each level down to 1 x 1.
  const Case cases[] = {
      {1, 1, 8},
      {2, 2, 2 * 16 + 4},
      {4, 2, 2 * 32 + 8 + 4},
      {5, 3, 2 * 60 + 2 * 1 * 4 + 1 * 1 * 4},
      {16384, 16384, 2 * (std::uint64_t{16384} * 16384 * 4) + 357913940},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_bitmap_bytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
  // A bitmap drawn shrunk is counted with its levels.
  auto& cache = state_of(shared_compositor()).bitmaps;
  cache = {};
  const auto image = shared(image_of(64, 64, std::vector<Rgba8>(64 * 64, Rgba8{200, 100, 50, 255})));
  const CompositorLayer layer{{8, 8, 16, 16, 0, 1}, BitmapLayer{image, {}}};
  auto out = render({16, 16, {0, 0, 0, 255}}, {&layer, 1});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(cache.bytes, kept_bitmap_bytes(64, 64));
}

TEST(Composite, BadBitmapsAreRefusedAndLeaveTargetAndSinkAlone) {
  const std::uint32_t limit = testing::shared_gpu()->limits.max_texture_dimension_2d;
  const auto empty = shared({{}, 0, 5});
  const auto short_buffer = shared(image_of(2, 2, {{0, 0, 0, 0}}));
  const auto huge = shared({{}, 0xFFFFFFFFu, 0xFFFFFFFFu});  // claims more than any buffer could hold
  const auto wide = shared({std::vector<std::uint8_t>(std::size_t(limit + 1) * 4), limit + 1, 1});
  struct Case {
    std::shared_ptr<const core::RgbaImage> image;
    std::string message;
  };
  const Case cases[] = {
      {empty, "malformed frame: rgba bitmap is 0x5"},
      {short_buffer, "malformed frame: rgba bitmap: 4 bytes < 2\u00d72\u00d74"},
      {huge, "malformed frame: rgba bitmap size overflow"},
      {wide, "malformed frame: rgba bitmap " + std::to_string(limit + 1) + "x1 exceeds the GPU texture limit " +
                  std::to_string(limit)},
      {nullptr, "malformed frame: bitmap layer has no image"},
  };
  Compositor& c = testing::shared_compositor();
  ASSERT_TRUE(render({3, 3, {0, 0, 0, 255}}, {}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const CompositorLayer layers[] = {{full(3, 3), SolidLayer{{1, 1, 1, 255}}}, {full(3, 3), BitmapLayer{k.image, {}}}};
    ImageSink sink;
    auto r = composite(c, *testing::shared_gpu(), {7, 7, {0, 0, 0, 255}}, layers, sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), k.message);
    EXPECT_FALSE(sink.image.has_value());
    EXPECT_EQ(target_size(c), std::make_pair(3u, 3u));
  }
}

// Each draw's uniform buffer and bind group are kept for the draw at its place two composites
// later; whatever changes meanwhile (kind, count, placement, a bitmap let go and another made),
// every picture is the one a compositor with nothing kept draws, frames in flight included.
TEST(Composite, KeptDrawSlotsFollowEachCompositesLayers) {
  const auto& gpu = *shared_gpu();
  Compositor& c = shared_compositor();
  auto fresh = new_compositor(gpu);
  ASSERT_TRUE(fresh) << fresh.error().message();
  const CanvasSpec canvas{6, 4, {0, 0, 0, 255}};
  const LayerPlacement left{1.5f, 2.0f, 3.0f, 4.0f, 0.0f, 1.0f};
  const auto solid = [&](Color colour, LayerPlacement p) { return CompositorLayer{p, SolidLayer{colour}}; };
  const auto bitmap = [&](const std::shared_ptr<const core::RgbaImage>& image, float opacity) {
    return CompositorLayer{full(6, 4, opacity), BitmapLayer{image, {}}};
  };
  const SdfShapeLayer disc{shapes::SdfParams::ellipse(), 3.0f, 2.0f, {20, 200, 90, 160}, std::nullopt};
  auto a = shared(image_of(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}}));
  const auto b = shared(image_of(2, 1, {{0, 255, 0, 200}, {9, 9, 9, 255}}));
  std::vector<std::vector<CompositorLayer>> frames = {
      {solid({255, 0, 0, 255}, full(6, 4)), bitmap(a, 1.0f)},
      {bitmap(b, 0.5f), solid({0, 255, 0, 255}, left)},
      {solid({255, 0, 0, 255}, full(6, 4)), bitmap(a, 1.0f)},  // as two composites before
      {solid({0, 0, 255, 255}, left)},
      {{full(6, 4), disc}, bitmap(a, 0.5f), solid({1, 2, 3, 255}, left)},
      {solid({255, 0, 0, 255}, full(6, 4)), bitmap(b, 1.0f)},
  };
  const auto expected = [&](std::span<const CompositorLayer> layers) {
    state_of(*fresh).draws = {};
    ImageSink sink;
    EXPECT_TRUE(composite(*fresh, gpu, canvas, layers, sink));
    return sink.image ? sink.image->pixels : std::vector<std::uint8_t>{};
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "composite " << i);
    auto out = render(canvas, frames[i]);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->pixels, expected(frames[i]));
  }
  // A bitmap let go, and another of its size made, after its draw slot was kept.
  a.reset();
  const auto replaced = shared(image_of(2, 1, {{40, 50, 60, 255}, {70, 80, 90, 255}}));
  frames[0][1] = bitmap(replaced, 1.0f);
  // Two frames in flight, then each finished.
  auto first = submit_composite(c, gpu, canvas, frames[0]);
  auto second = submit_composite(c, gpu, canvas, frames[1]);
  ASSERT_TRUE(first && second);
  for (auto [frame, layers] : {std::pair{&*first, &frames[0]}, std::pair{&*second, &frames[1]}}) {
    ImageSink sink;
    ASSERT_TRUE(finish_composite(c, *frame, sink));
    EXPECT_EQ(sink.image->pixels, expected(*layers));
  }
}

}  // namespace
}  // namespace pelorin::compositor
