// Direct texel reads, unblended opaque layers, passes that leave out what an opaque layer hides
// and opaque bitmaps copied onto the canvas must give the very bytes of the general path: every
// case is drawn by the shared compositor, which takes them, and by one with them turned off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render_fixture.hpp"
#include "uniforms.hpp"

namespace pelorin::compositor {
namespace {

using testing::shared_gpu;

Compositor& general_compositor() {
  static Compositor* compositor = [] {
    auto made = new_compositor(*shared_gpu());
    if (!made) std::abort();
    state_of(*made).shortcuts = false;
    return new Compositor(std::move(*made));  // lives for the test binary
  }();
  return *compositor;
}

std::expected<core::RgbaImage, CompositorError> render_with(Compositor& compositor, const CanvasSpec& canvas,
                                                            std::span<const CompositorLayer> layers) {
  ImageSink sink;
  auto done = composite(compositor, *shared_gpu(), canvas, layers, sink);
  if (!done) return std::unexpected(done.error());
  return std::move(*sink.image);
}

// Every texel differs from its neighbours, so that a read one texel off or a blend with a
// neighbour shows; `alpha` is every pixel's alpha.
core::RgbaImage picture(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    state = state * 1103515245u + 12345u;
    image.pixels[i] = i % 4 == 3 ? alpha : static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

core::Frame nv12_frame(std::uint32_t w, std::uint32_t h) {
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.format = core::PixelFormat::Nv12;
  const core::RgbaImage noise = picture(w, h);
  std::vector<core::Plane> planes;
  planes.push_back({std::vector<std::uint8_t>(noise.pixels.begin(), noise.pixels.begin() + std::size_t(w) * h), w, h});
  planes.push_back({std::vector<std::uint8_t>(noise.pixels.end() - std::size_t(w) * (h / 2), noise.pixels.end()), w,
                    h / 2});
  f.storage = std::move(planes);
  return f;
}

LayerPlacement at(float left, float top, float w, float h, float opacity = 1.0f, float rotation = 0.0f) {
  return LayerPlacement{left + w / 2.0f, top + h / 2.0f, w, h, rotation, opacity};
}

TEST(Shortcuts, GiveTheBytesOfTheGeneralPath) {
  const core::RgbaImage opaque = picture(24, 16);
  const core::RgbaImage translucent = picture(24, 16, 180);
  core::RgbaImage one_translucent_pixel = picture(24, 16);
  one_translucent_pixel.pixels[4 * (5 * 24 + 7) + 3] = 254;
  const core::RgbaImage canvas_sized = picture(40, 30);
  const core::RgbaImage wider = picture(64, 32);
  const core::RgbaImage hd = picture(1920, 1080);
  const core::Frame video = nv12_frame(40, 30);
  const SdfShapeLayer disc{shapes::SdfParams::ellipse(), 6.0f, 6.0f, {20, 200, 90, 160}, std::nullopt};
  const shapes::SdfStroke ring{{255, 255, 255, 200}, 2.0f};
  const SdfShapeLayer rounded{shapes::SdfParams::round_rect(4.0f), 15.0f, 10.0f, {20, 200, 90, 255}, ring};
  const SdfShapeLayer oval{shapes::SdfParams::ellipse(), 15.0f, 10.0f, {200, 20, 90, 200}, std::nullopt};
  const SdfShapeLayer star{shapes::SdfParams::star(5, 0.45f, 1.5f), 12.0f, 12.0f, {250, 220, 0, 255}, ring};
  const SdfShapeLayer bar{shapes::SdfParams::line(), 15.0f, 3.0f, {0, 0, 0, 255}, std::nullopt};
  const SdfShapeLayer arrow{shapes::SdfParams::arrow(), 15.0f, 8.0f, {0, 120, 255, 255}, ring};
  const SdfShapeLayer heart{shapes::SdfParams::heart(), 12.0f, 11.0f, {255, 0, 60, 180}, std::nullopt};
  const SolidLayer red{{255, 0, 0, 255}};
  const SolidLayer veil{{0, 0, 255, 100}};

  struct Case {
    const char* name;
    CanvasSpec canvas;
    std::vector<CompositorLayer> layers;
  };
  const CanvasSpec small{40, 30, {10, 20, 30, 255}};
  const Case cases[] = {
      {"opaque bitmap, one to one at an offset", small, {{at(3, 5, 24, 16), BitmapLayer{&opaque, {}}}}},
      {"translucent bitmap, one to one", small, {{at(3, 5, 24, 16), BitmapLayer{&translucent, {}}}}},
      {"opaque bitmap but for one pixel, one to one", small,
       {{at(3, 5, 24, 16), BitmapLayer{&one_translucent_pixel, {}}}}},
      {"opaque bitmap at half opacity", small, {{at(3, 5, 24, 16, 0.5f), BitmapLayer{&opaque, {}}}}},
      {"opaque bitmap, cropped one to one", small,
       {{at(2, 2, 12, 8), BitmapLayer{&opaque, {0.5f, 0.5f, 1.0f, 1.0f}}}}},
      {"opaque bitmap, mirrored", small, {{at(3, 5, 24, 16), BitmapLayer{&opaque, {1.0f, 0.0f, 0.0f, 1.0f}}}}},
      {"opaque bitmap, half a pixel off", small, {{at(3.5f, 5, 24, 16), BitmapLayer{&opaque, {}}}}},
      {"opaque bitmap, scaled", small, {{at(1, 1, 37, 23), BitmapLayer{&opaque, {}}}}},
      {"opaque bitmap, turned", small, {{at(3, 5, 24, 16, 1.0f, 0.3f), BitmapLayer{&opaque, {}}}}},
      {"opaque bitmap over the whole canvas, under a shape", small,
       {{at(0, 0, 40, 30), red},
        {at(0, 0, 40, 30), BitmapLayer{&canvas_sized, {}}},
        {at(10, 10, 14, 14), disc}}},
      {"opaque bitmap larger than the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(-4, -3, 48, 36), BitmapLayer{&canvas_sized, {}}}}},
      {"opaque bitmap cropped to the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(0, 0, 40, 30), BitmapLayer{&wider, {0.25f, 0.0625f, 0.875f, 1.0f}}}}},
      {"opaque bitmap cropped past its edge", small,
       {{at(0, 0, 40, 30), veil}, {at(0, 0, 40, 30), BitmapLayer{&wider, {0.75f, 0.0625f, 1.375f, 1.0f}}}}},
      {"opaque bitmap one pixel short of the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(1, 0, 40, 30), BitmapLayer{&canvas_sized, {}}}}},
      {"translucent bitmap over the whole canvas", small,
       {{at(0, 0, 40, 30), red}, {at(0, 0, 40, 30), BitmapLayer{&translucent, {}}}}},
      {"opaque solid over the whole canvas, then a veil", small,
       {{at(0, 0, 40, 30), veil}, {at(0, 0, 40, 30), red}, {at(5, 5, 10, 10), veil}}},
      {"solid of alpha below 255 over the whole canvas", small, {{at(0, 0, 40, 30), veil}}},
      {"opaque video over the whole canvas, under a veil", small,
       {{at(0, 0, 40, 30), red}, {at(0, 0, 40, 30), VideoLayer{&video, {}}}, {at(4, 4, 20, 20), veil}}},
      {"video at half opacity over the whole canvas", small,
       {{at(0, 0, 40, 30), red}, {at(0, 0, 40, 30, 0.5f), VideoLayer{&video, {}}}}},
      {"every kind of shape, turned and translucent", small,
       {{at(0, 0, 40, 30), veil},
        {at(2, 2, 34, 24), rounded},
        {at(4, 3, 34, 24, 0.7f, 0.4f), oval},
        {at(8, 2, 28, 28, 1.0f, -0.2f), star},
        {at(1, 10, 34, 10), bar},
        {at(3, 6, 34, 20, 0.5f), arrow},
        {at(10, 4, 28, 26, 1.0f, 2.5f), heart}}},
      {"opaque 1080p picture, one to one", {1920, 1080, {0, 0, 0, 255}},
       {{at(0, 0, 1920, 1080), BitmapLayer{&hd, {}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shortcut canvas first shows something else: a pass that starts from what the canvas
    // held must not let it through.
    const CompositorLayer stale{at(0, 0, float(c.canvas.width), float(c.canvas.height)), SolidLayer{{9, 250, 9, 255}}};
    ASSERT_TRUE(render_with(testing::shared_compositor(), c.canvas, {&stale, 1}));
    auto fast = render_with(testing::shared_compositor(), c.canvas, c.layers);
    auto general = render_with(general_compositor(), c.canvas, c.layers);
    ASSERT_TRUE(fast) << fast.error().message();
    ASSERT_TRUE(general) << general.error().message();
    EXPECT_TRUE(fast->pixels == general->pixels);
  }
}

TEST(Shortcuts, OnlyEveryAlphaAt255IsOpaque) {
  const std::pair<core::RgbaImage, bool> cases[] = {
      {{{1, 2, 3, 255, 4, 5, 6, 255}, 2, 1}, true},
      {{{1, 2, 3, 255, 4, 5, 6, 254}, 2, 1}, false},
      {{{1, 2, 3, 0, 4, 5, 6, 255}, 2, 1}, false},
      {{{1, 2, 3, 255, 4, 5, 6, 0}, 1, 1}, true},  // the spare second pixel is not part of it
  };
  for (const auto& [image, opaque] : cases) EXPECT_EQ(every_pixel_opaque(image), opaque);
}

TEST(Shortcuts, AnUprightLayerCoversTheCanvasWhenItReachesEveryEdge) {
  const std::pair<LayerPlacement, bool> cases[] = {
      {at(0, 0, 40, 30), true},
      {at(-2, -1, 44, 32), true},
      {at(0.5f, 0, 40, 30), false},
      {at(0, 0, 40, 29.5f), false},
      {at(0, 0, 40, 30, 1.0f, 0.01f), false},
      {at(0, 0, 40, 30, 0.5f), true},  // coverage only; opacity is the layer's own question
  };
  for (const auto& [placement, covers] : cases) EXPECT_EQ(covers_canvas(placement, 40.0f, 30.0f), covers);
}

}  // namespace
}  // namespace pelorin::compositor
