// Direct texel reads, unblended opaque layers, passes that leave out what an opaque layer hides,
// opaque bitmaps copied onto the canvas and blended bitmaps drawn only near their ink must give
// the very bytes of the general path: every case is drawn by the shared compositor, which takes
// them, and by one with them turned off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "ink.hpp"
#include "render_fixture.hpp"
#include "shape_reach.hpp"
#include "uniforms.hpp"

namespace pelorin::compositor {
namespace {

using testing::shared;
using testing::shared_gpu;

// A compositor like the shared one but with its shortcuts flag cleared, so every layer goes down
// the general path. It is built on first use and kept for the test binary, and a creation failure
// aborts because no comparison can run without it.
Compositor& general_compositor() {
  static Compositor* compositor = [] {
    auto made = new_compositor(*shared_gpu());
    if (!made) std::abort();
    // The flag is set before this compositor draws any frame.
    state_of(*made).shortcuts = false;
    return new Compositor(std::move(*made));  // lives for the test binary
  }();
  return *compositor;
}

// Works as testing::render, but on a chosen compositor: the frame is composited into an ImageSink
// and its image moved out, or the error is returned.
std::expected<core::RgbaImage, CompositorError> render_with(Compositor& compositor, const CanvasSpec& canvas,
                                                            std::span<const CompositorLayer> layers) {
  ImageSink sink;
  auto done = composite(compositor, *shared_gpu(), canvas, layers, sink);
  if (!done) return std::unexpected(done.error());
  return std::move(*sink.image);
}

// The shared compositor, which takes the shortcuts, draws the bytes the general one does.
void expect_general_bytes(const CanvasSpec& canvas, std::span<const CompositorLayer> layers) {
  auto fast = render_with(testing::shared_compositor(), canvas, layers);
  auto general = render_with(general_compositor(), canvas, layers);
  ASSERT_TRUE(fast) << fast.error().message();
  ASSERT_TRUE(general) << general.error().message();
  // The bytes must match exactly, with no tolerance; comparing inside EXPECT_TRUE keeps a failure
  // from printing both pixel vectors.
  EXPECT_TRUE(fast->pixels == general->pixels);
}

// Every texel differs from its neighbours, so that a read one texel off or a blend with a
// neighbour shows; `alpha` is every pixel's alpha.
core::RgbaImage picture(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  // The size is worked out in size_t; 1920 x 1080 x 4, for example, is 8294400 bytes, zero-filled
  // before the loop writes each one.
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // A 32-bit linear congruential step that wraps modulo 2^32 and is seeded the same on every
    // call, so equal sizes give equal pictures. The top byte of the state becomes the channel,
    // while every fourth byte, the alpha, takes `alpha` instead, though the state still advances.
    state = state * 1103515245u + 12345u;
    image.pixels[i] = i % 4 == 3 ? alpha : static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// Glyph-like blocks of ink on a picture whose other pixels have colour but alpha 0: each
// block's border pixels are faint, as the edges of drawn text are.
struct Block {
  // A rectangle in image pixels, with its top-left corner at (x, y) and a size of w x h.
  std::uint32_t x, y, w, h;
};
core::RgbaImage inked(std::uint32_t w, std::uint32_t h, const std::vector<Block>& blocks) {
  core::RgbaImage image = picture(w, h, 0);
  for (const Block& b : blocks)
    for (std::uint32_t y = b.y; y < b.y + b.h && y < h; ++y)
      for (std::uint32_t x = b.x; x < b.x + b.w && x < w; ++x) {
        // The y < h and x < w bounds clip a block that runs past the image. A pixel on any side of
        // its block counts as edge, so a 1 x 1 block's only pixel gets alpha 40, and only blocks
        // at least 3 wide and 3 tall have pixels at 230.
        const bool edge = x == b.x || y == b.y || x + 1 == b.x + b.w || y + 1 == b.y + b.h;
        // Only alpha is written; the colour bytes keep the noise that picture drew, so faint and
        // transparent pixels still carry colour that a wrong blend would show.
        image.pixels[(std::size_t(y) * w + x) * 4 + 3] = edge ? 40 : 230;
      }
  return image;
}

// One inked pixel in each corner and in the middle of each edge.
core::RgbaImage edge_dots(std::uint32_t w, std::uint32_t h) {
  // For 300 x 200 the dots sit at columns 0, 150 and 299 and rows 0, 100 and 199, each a 1 x 1
  // block and so at alpha 40.
  return inked(w, h, {{0, 0, 1, 1}, {w - 1, 0, 1, 1}, {0, h - 1, 1, 1}, {w - 1, h - 1, 1, 1}, {w / 2, 0, 1, 1},
                      {0, h / 2, 1, 1}, {w - 1, h / 2, 1, 1}, {w / 2, h - 1, 1, 1}});
}

// Lines of words of letters, as a paragraph lies in its image.
std::vector<Block> text_blocks(std::uint32_t w, std::uint32_t h, std::uint32_t line_pitch) {
  // Lines start at row 7 and step by line_pitch while top + 12 stays below h. Words start at
  // column 5 every 70 columns while word + 40 stays below w, each being four 7 x 12 letters at a
  // 9-column pitch. For 300 x 200 at pitch 64 the tops are 7, 71 and 135 and the words start at 5,
  // 75, 145 and 215, giving 48 blocks.
  std::vector<Block> blocks;
  for (std::uint32_t top = 7; top + 12 < h; top += line_pitch)
    for (std::uint32_t word = 5; word + 40 < w; word += 70)
      for (std::uint32_t letter = 0; letter < 4; ++letter) blocks.push_back({word + letter * 9, top, 7, 12});
  return blocks;
}

// An NV12 frame of noise whose visible area is the whole coded picture.
core::Frame nv12_frame(std::uint32_t w, std::uint32_t h) {
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.format = core::PixelFormat::Nv12;
  const core::RgbaImage noise = picture(w, h);
  std::vector<core::Plane> planes;
  // The first plane is w x h luma bytes taken from the start of the noise.
  planes.push_back({std::vector<std::uint8_t>(noise.pixels.begin(), noise.pixels.begin() + std::size_t(w) * h), w, h});
  // The second plane takes the last w x (h / 2) bytes, w bytes per row over half as many rows, as
  // NV12's interleaved chroma plane has; for 40 x 30 that is 600 bytes.
  planes.push_back({std::vector<std::uint8_t>(noise.pixels.end() - std::size_t(w) * (h / 2), noise.pixels.end()), w,
                    h / 2});
  f.storage = std::move(planes);
  return f;
}

// Takes a top-left corner and size and returns the centre-based placement, so at(3, 5, 24, 16) is
// centred at (15, 13). Opacity comes before rotation here, the reverse of LayerPlacement's order.
LayerPlacement at(float left, float top, float w, float h, float opacity = 1.0f, float rotation = 0.0f) {
  return LayerPlacement{left + w / 2.0f, top + h / 2.0f, w, h, rotation, opacity};
}

TEST(Shortcuts, GiveTheBytesOfTheGeneralPath) {
  const auto opaque = shared(picture(24, 16));
  const auto translucent = shared(picture(24, 16, 180));
  const auto one_translucent_pixel = shared([] {
    core::RgbaImage image = picture(24, 16);
    // Byte 4 x (5 x 24 + 7) + 3 is the alpha of pixel (7, 5); at 254 it makes the picture not
    // opaque while every other pixel stays at 255.
    image.pixels[4 * (5 * 24 + 7) + 3] = 254;
    return image;
  }());
  // Exactly the size of the small canvas, so it can be placed one to one over all of it.
  const auto canvas_sized = shared(picture(40, 30));
  const auto wider = shared(picture(64, 32));
  // A full 1080p picture, so the opaque one-to-one case is also compared at a large size.
  const auto hd = shared(picture(1920, 1080));
  const core::Frame video = nv12_frame(40, 30);
  // Fills are opaque in some shapes and translucent in others, with and without the translucent
  // ring, so both opaque and blended shape drawing are compared.
  const SdfShapeLayer disc{shapes::SdfParams::ellipse(), 6.0f, 6.0f, {20, 200, 90, 160}, std::nullopt};
  const shapes::SdfStroke ring{{255, 255, 255, 200}, 2.0f};
  const SdfShapeLayer rounded{shapes::SdfParams::round_rect(4.0f), 15.0f, 10.0f, {20, 200, 90, 255}, ring};
  const SdfShapeLayer oval{shapes::SdfParams::ellipse(), 15.0f, 10.0f, {200, 20, 90, 200}, std::nullopt};
  const SdfShapeLayer star{shapes::SdfParams::star(5, 0.45f, 1.5f), 12.0f, 12.0f, {250, 220, 0, 255}, ring};
  const SdfShapeLayer bar{shapes::SdfParams::line(), 15.0f, 3.0f, {0, 0, 0, 255}, std::nullopt};
  const SdfShapeLayer arrow{shapes::SdfParams::arrow(), 15.0f, 8.0f, {0, 120, 255, 255}, ring};
  const SdfShapeLayer heart{shapes::SdfParams::heart(), 12.0f, 11.0f, {255, 0, 60, 180}, std::nullopt};
  // red is fully opaque, while veil has alpha 100 and so blends with whatever lies under it.
  const SolidLayer red{{255, 0, 0, 255}};
  const SolidLayer veil{{0, 0, 255, 100}};
  const auto text = shared(inked(300, 200, text_blocks(300, 200, 64)));
  const auto edges = shared(edge_dots(300, 200));
  const auto small_edges = shared(edge_dots(100, 70));
  // One 1 x 1 block at alpha 40, at (171, 93) in an otherwise transparent 320 x 240 image.
  const auto dot = shared(inked(320, 240, {{171, 93, 1, 1}}));
  const auto tiny_dot = shared(inked(40, 30, {{15, 16, 1, 1}}));
  // No blocks, so every pixel has alpha 0.
  const auto clear = shared(inked(320, 240, {}));
  // One block over the whole image: a one-pixel border at alpha 40 with alpha 230 inside, so no
  // pixel is transparent and none is opaque.
  const auto everywhere = shared(inked(320, 240, {{0, 0, 320, 240}}));
  const auto hd_text = shared(inked(1920, 1080, text_blocks(1920, 1080, 90)));
  const core::Frame big_video = nv12_frame(320, 240);

  struct Case {
    const char* name;
    CanvasSpec canvas;
    std::vector<CompositorLayer> layers;
  };
  // Both canvas colours are opaque and differ from every layer's colour.
  const CanvasSpec small{40, 30, {10, 20, 30, 255}};
  const CanvasSpec mid{320, 240, {10, 20, 30, 255}};
  // Covers the 320 x 240 canvas exactly.
  const LayerPlacement whole = at(0, 0, 320, 240);
  // The cases pair each layer form named in the file's opening comment with variants that each
  // change one thing: opacity, crop, mirroring, a half-pixel offset, scale, rotation, one
  // translucent pixel, or size against the canvas. Every case is compared byte for byte.
  const Case cases[] = {
      {"opaque bitmap, one to one at an offset", small, {{at(3, 5, 24, 16), BitmapLayer{opaque, {}}}}},
      {"translucent bitmap, one to one", small, {{at(3, 5, 24, 16), BitmapLayer{translucent, {}}}}},
      {"opaque bitmap but for one pixel, one to one", small,
       {{at(3, 5, 24, 16), BitmapLayer{one_translucent_pixel, {}}}}},
      {"opaque bitmap at half opacity", small, {{at(3, 5, 24, 16, 0.5f), BitmapLayer{opaque, {}}}}},
      {"opaque bitmap, cropped one to one", small,
       {{at(2, 2, 12, 8), BitmapLayer{opaque, {0.5f, 0.5f, 1.0f, 1.0f}}}}},
      {"opaque bitmap, mirrored", small, {{at(3, 5, 24, 16), BitmapLayer{opaque, {1.0f, 0.0f, 0.0f, 1.0f}}}}},
      {"opaque bitmap, half a pixel off", small, {{at(3.5f, 5, 24, 16), BitmapLayer{opaque, {}}}}},
      {"opaque bitmap, scaled", small, {{at(1, 1, 37, 23), BitmapLayer{opaque, {}}}}},
      {"opaque bitmap, turned", small, {{at(3, 5, 24, 16, 1.0f, 0.3f), BitmapLayer{opaque, {}}}}},
      {"opaque bitmap over the whole canvas, under a shape", small,
       {{at(0, 0, 40, 30), red},
        {at(0, 0, 40, 30), BitmapLayer{canvas_sized, {}}},
        {at(10, 10, 14, 14), disc}}},
      {"opaque bitmap larger than the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(-4, -3, 48, 36), BitmapLayer{canvas_sized, {}}}}},
      {"opaque bitmap cropped to the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(0, 0, 40, 30), BitmapLayer{wider, {0.25f, 0.0625f, 0.875f, 1.0f}}}}},
      {"opaque bitmap cropped past its edge", small,
       {{at(0, 0, 40, 30), veil}, {at(0, 0, 40, 30), BitmapLayer{wider, {0.75f, 0.0625f, 1.375f, 1.0f}}}}},
      {"opaque bitmap one pixel short of the canvas", small,
       {{at(0, 0, 40, 30), veil}, {at(1, 0, 40, 30), BitmapLayer{canvas_sized, {}}}}},
      {"translucent bitmap over the whole canvas", small,
       {{at(0, 0, 40, 30), red}, {at(0, 0, 40, 30), BitmapLayer{translucent, {}}}}},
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
       {{at(0, 0, 1920, 1080), BitmapLayer{hd, {}}}}},
      {"text-like bitmap, one to one", mid, {{whole, veil}, {at(10, 20, 300, 200), BitmapLayer{text, {}}}}},
      {"text-like bitmap, off the pixel grid", mid,
       {{whole, veil}, {at(10.5f, 20.25f, 300, 200), BitmapLayer{text, {}}}}},
      {"text-like bitmap, turned a little", mid,
       {{whole, red}, {at(10, 20, 300, 200, 1.0f, 0.3f), BitmapLayer{text, {}}}}},
      {"text-like bitmap, turned past a quarter", mid,
       {{whole, red}, {at(10, 20, 300, 200, 1.0f, 2.5f), BitmapLayer{text, {}}}}},
      {"text-like bitmap, scaled down", mid, {{whole, veil}, {at(5, 5, 111, 74), BitmapLayer{text, {}}}}},
      {"text-like bitmap, scaled up past the canvas", mid,
       {{whole, veil}, {at(-200, -100, 810, 540, 1.0f, 0.1f), BitmapLayer{text, {}}}}},
      {"text-like bitmap, cropped", mid,
       {{whole, veil}, {at(0, 0, 300, 320), BitmapLayer{text, {0.2f, 0.1f, 0.7f, 0.9f}}}}},
      {"text-like bitmap, cropped past its edge", mid,
       {{whole, veil}, {at(0, 0, 320, 240), BitmapLayer{text, {0.5f, -0.25f, 1.5f, 1.0f}}}}},
      {"text-like bitmap, mirrored", mid,
       {{whole, veil}, {at(10, 20, 300, 200), BitmapLayer{text, {1.0f, 0.0f, 0.0f, 1.0f}}}}},
      {"text-like bitmap at half opacity", mid, {{whole, red}, {at(10, 20, 300, 200, 0.5f), BitmapLayer{text, {}}}}},
      {"ink on the edges and corners, one to one", mid,
       {{whole, veil}, {at(10, 20, 300, 200), BitmapLayer{edges, {}}}}},
      {"ink on the edges and corners, scaled up and turned", mid,
       {{whole, veil}, {at(20, 22, 280, 196, 1.0f, -0.2f), BitmapLayer{small_edges, {}}}}},
      {"ink on the edges and corners, cropped past them", mid,
       {{whole, veil}, {at(20, 22, 280, 196), BitmapLayer{small_edges, {-0.1f, -0.2f, 1.1f, 1.3f}}}}},
      {"ink on the edges and corners, scaled down", mid,
       {{whole, veil}, {at(30.5f, 40, 150, 100, 0.5f), BitmapLayer{edges, {}}}}},
      {"one inked pixel", mid, {{whole, veil}, {whole, BitmapLayer{dot, {}}}}},
      {"one inked pixel, scaled up and turned", mid,
       {{whole, veil}, {at(-320, -240, 960, 720, 0.7f, 0.5f), BitmapLayer{dot, {}}}}},
      {"one inked pixel, scaled up eightfold", mid, {{whole, veil}, {whole, BitmapLayer{tiny_dot, {}}}}},
      {"one inked pixel, scaled up eightfold off the pixel grid", mid,
       {{whole, veil}, {at(3.3f, 2.6f, 320, 240, 0.9f), BitmapLayer{tiny_dot, {}}}}},
      {"a bitmap without ink over video", mid, {{whole, VideoLayer{&big_video, {}}}, {whole, BitmapLayer{clear, {}}}}},
      {"ink everywhere, translucent", mid, {{whole, veil}, {at(3, 2, 300, 220, 0.8f), BitmapLayer{everywhere, {}}}}},
      {"layers by ink between video, shapes and solids", mid,
       {{whole, VideoLayer{&big_video, {}}},
        {at(10, 20, 300, 200), BitmapLayer{text, {}}},
        {at(40, 30, 100, 80), rounded},
        {at(20, 22, 280, 196, 0.6f, -0.2f), BitmapLayer{small_edges, {}}},
        {at(0, 0, 320, 240, 0.5f), BitmapLayer{everywhere, {}}},
        {at(5, 5, 111, 74), BitmapLayer{text, {}}},
        {whole, veil},
        {at(100, 50, 150, 100), BitmapLayer{dot, {}}},
        {at(60, 60, 140, 90), star}}},
      {"text-like 1080p bitmap over a solid", {1920, 1080, {0, 0, 0, 255}},
       {{at(0, 0, 1920, 1080), red}, {at(0, 0, 1920, 1080, 0.9f), BitmapLayer{hd_text, {}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shortcut canvas first shows something else: a pass that starts from what the canvas
    // held must not let it through.
    const CompositorLayer stale{at(0, 0, float(c.canvas.width), float(c.canvas.height)), SolidLayer{{9, 250, 9, 255}}};
    // The stale frame is drawn by the shared compositor just before each case, so its canvas holds
    // opaque green when the case starts.
    ASSERT_TRUE(render_with(testing::shared_compositor(), c.canvas, {&stale, 1}));
    expect_general_bytes(c.canvas, c.layers);
  }
}

// Stars are drawn in bands of rows around their outline: every pixel of each canvas, over video,
// is the general path's whole-quad draw, wherever the star lies, however it is turned, stroked,
// rounded or stretched; an ordinary star is indeed drawn in bands.
TEST(Shortcuts, StarsDrawnInBandsGiveTheBytesOfTheGeneralPath) {
  // Noise video lies under every star, so neighbouring pixels under a band start out unlike each
  // other.
  const core::Frame video = nv12_frame(320, 240);
  // An 8 px stroke at alpha 220, which widens the quad by 4 px on each side.
  const shapes::SdfStroke thick{{20, 30, 250, 220}, 8.0f};
  struct Case {
    const char* name;
    SdfShapeLayer star;
    float left, top, rotation, opacity;
    bool in_bands;  // for an ordinary star
  };
  // Builds a star layer, with the fill defaulting to an opaque yellow and the stroke to none.
  const auto star = [](std::uint32_t points, float inner, float rounding, float hw, float hh,
                       models::Color fill = {255, 208, 64, 255}, std::optional<shapes::SdfStroke> stroke = {}) {
    return SdfShapeLayer{shapes::SdfParams::star(points, inner, rounding), hw, hh, fill, stroke};
  };
  // in_bands marks the stars expected to split into more than one band; the others reach past the
  // canvas, lie off it, are tiny, have thin or widest points, or are rounded past their size.
  const Case cases[] = {
      {"five points, upright", star(5, 0.45f, 0, 80, 80), 60, 30, 0.0f, 1.0f, true},
      {"five points, turned", star(5, 0.45f, 0, 80, 80), 60, 30, 0.7f, 1.0f, true},
      {"turned past a half turn, translucent", star(5, 0.45f, 0, 70, 60), 61, 33, 3.5f, 0.6f, true},
      {"stroked and rounded", star(5, 0.45f, 6, 70, 70, {255, 208, 64, 255}, thick), 80, 40, -0.3f, 1.0f, true},
      {"a stroke alone", star(6, 0.5f, 0, 60, 60, {0, 0, 0, 0}, thick), 90, 50, 0.2f, 1.0f, true},
      {"twenty thin points", star(20, 0.1f, 0, 90, 90), 50, 20, 0.05f, 1.0f, false},
      {"three points at their widest", star(3, 1.0f, 0, 70, 70), 70, 40, 0.0f, 1.0f, false},
      {"stretched, off the pixel grid", star(5, 0.4f, 2, 110, 45), 40.3f, 70.7f, 0.1f, 0.9f, true},
      {"across the left and top edges", star(5, 0.45f, 0, 80, 80), -70, -60, 0.4f, 1.0f, false},
      {"across the right and bottom edges", star(5, 0.45f, 0, 80, 80), 230.5f, 150.25f, -0.4f, 1.0f, false},
      {"off the canvas", star(5, 0.45f, 0, 80, 80), 400, 20, 0.0f, 1.0f, false},
      {"tiny", star(5, 0.45f, 0, 3, 3), 100.5f, 100.5f, 0.3f, 1.0f, false},
      {"rounded past its size", star(5, 0.45f, 1000, 60, 60), 100, 60, 0.0f, 1.0f, false},
  };
  // Each case runs on a 320 x 240 canvas and again on 317 x 229, which is odd in both sizes.
  for (const CanvasSpec canvas : {CanvasSpec{320, 240, {10, 20, 30, 255}}, CanvasSpec{317, 229, {10, 20, 30, 255}}}) {
    const float w = float(canvas.width), h = float(canvas.height);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(canvas.width) + "x" + std::to_string(canvas.height));
      // The quad holds the anti-alias ramp and the stroke's outer half, as the renderer places it.
      const float pad = 2.0f + (c.star.stroke ? c.star.stroke->width / 2.0f : 0.0f);
      const LayerPlacement quad = at(c.left, c.top, 2.0f * c.star.half_width + 2.0f * pad,
                                     2.0f * c.star.half_height + 2.0f * pad, c.opacity, c.rotation);
      // The video and a translucent blue solid lie under the stars. The star is drawn on its
      // padded quad and again squeezed into a 90 x 90 quad 20 px right and 10 px down, which does
      // not match its size.
      const std::vector<CompositorLayer> layers = {{at(0, 0, w, h), VideoLayer{&video, {}}},
                                                   {at(0, 0, w, h), SolidLayer{{0, 0, 255, 60}}},
                                                   {quad, c.star},
                                                   {at(c.left + 20, c.top + 10, 90, 90), c.star}};
      expect_general_bytes(canvas, layers);
      if (c.in_bands) {
        // shape_scissors gives the band rectangles for this star, quad and canvas; an engaged
        // result with more than one band shows the star was not drawn as one whole quad.
        const auto bands = shape_scissors(c.star, quad, canvas.width, canvas.height);
        ASSERT_TRUE(bands.has_value());
        EXPECT_GT(bands->size(), 1u);
      }
    }
  }
  const SdfShapeLayer disc{shapes::SdfParams::ellipse(), 80.0f, 80.0f, {20, 200, 90, 160}, std::nullopt};
  // An ellipse gets no bands: shape_scissors returns an empty optional.
  EXPECT_FALSE(shape_scissors(disc, at(60, 30, 164, 164), 320, 240));
}

// Stars of few points have their vertices made once per quad corner by a pipeline of their
// own; the distances, and so the bytes, must be those the general path works out per pixel,
// for every count of points (those clamped into range too) and each way the outline is made.
TEST(Shortcuts, StarsOfEveryCountOfPointsGiveTheBytesOfTheGeneralPath) {
  const CanvasSpec canvas{150, 130, {10, 20, 30, 255}};
  struct Shape {
    const char* name;
    float inner, rounding, hw, hh;
    std::optional<shapes::SdfStroke> stroke;
    float left, top, rotation, opacity;
  };
  const Shape shapes_drawn[] = {
      {"upright", 0.45f, 0.0f, 60, 60, std::nullopt, 10, 5, 0.0f, 1.0f},
      {"thin spikes, turned, translucent", 0.05f, 0.0f, 55, 50, std::nullopt, 13.5f, 9.25f, 0.9f, 0.7f},
      {"inner past the outline, stretched", 1.3f, 2.0f, 64, 30, std::nullopt, 6, 40, -0.2f, 1.0f},
      {"rounded and stroked", 0.5f, 7.0f, 50, 56, shapes::SdfStroke{{20, 30, 250, 220}, 5.0f}, 20.7f, 8.3f, 2.2f,
       0.9f},
      {"rounded past its size", 0.4f, 300.0f, 40, 40, std::nullopt, 30, 30, 0.0f, 1.0f},
  };
  // The counts cover every value from 2 to 13 and a few beyond, with 0 and 1000 at the extremes.
  for (const std::uint32_t points : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 16u, 20u, 21u, 1000u}) {
    for (const Shape& c : shapes_drawn) {
      SCOPED_TRACE(std::to_string(points) + " points, " + c.name);
      const SdfShapeLayer star{shapes::SdfParams::star(points, c.inner, c.rounding), c.hw, c.hh, {255, 208, 64, 255},
                               c.stroke};
      // The pad matches the renderer's: 2 px plus half the stroke width, so the 5 px stroke gives
      // 4.5.
      const float pad = 2.0f + (c.stroke ? c.stroke->width / 2.0f : 0.0f);
      const LayerPlacement quad = at(c.left, c.top, 2.0f * c.hw + 2.0f * pad, 2.0f * c.hh + 2.0f * pad, c.opacity,
                                     c.rotation);
      // The star lies over an opaque green solid that covers the canvas.
      const std::vector<CompositorLayer> layers = {{at(0, 0, 150, 130), SolidLayer{{0, 90, 40, 255}}}, {quad, star}};
      expect_general_bytes(canvas, layers);
    }
  }
}

// Placements out of reach of the ink arithmetic, or at the edge of it, go through the pass
// without a rejected scissor and still give the general path's bytes.
TEST(Shortcuts, PlacementsAtTheEdgeOfReasonGiveTheBytesOfTheGeneralPath) {
  // Each placement is tried with the 300 x 200 text bitmap and with a 4 x 3 image holding one
  // faint pixel.
  const auto text = shared(inked(300, 200, text_blocks(300, 200, 64)));
  const auto tiny = shared(inked(4, 3, {{1, 1, 1, 1}}));
  const CanvasSpec canvas{160, 120, {10, 20, 30, 255}};
  // A translucent blue solid lies under every case, so the canvas under the bitmap is itself a
  // blend.
  const CompositorLayer under{at(0, 0, 160, 120), SolidLayer{{0, 0, 255, 100}}};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    LayerPlacement placement;
    UvRect uv;
  };
  // Placements are given as centre, size, rotation and opacity in LayerPlacement's order. The
  // cases cover huge, infinite and NaN sizes, angles, opacities and crops, as well as negative and
  // zero sizes and a zero-width crop.
  const Case cases[] = {
      {"as wide as the reach", {80, 60, 1e7f, 1e7f, 0.0f, 1.0f}, {}},
      {"just within the reach, turned", {80, 60, 9e6f, 9e6f, 0.3f, 1.0f}, {}},
      {"just within the reach, one texel wide", {80, 60, 9e6f, 9e6f, 0.3f, 1.0f}, {0.5f, 0.5f, 0.5000001f, 0.5000001f}},
      {"just within the reach, its edge on the canvas", {-4.4e6f, 60, 9e6f, 300, 0.0f, 1.0f}, {}},
      {"beyond the reach", {80, 60, 1e9f, 1e9f, 0.0f, 1.0f}, {}},
      {"far off the canvas", {1e30f, 60, 100, 100, 0.0f, 1.0f}, {}},
      {"infinitely wide", {80, 60, inf, 100, 0.0f, 1.0f}, {}},
      {"turned by NaN", {80, 60, 100, 100, nan, 1.0f}, {}},
      {"turned a huge angle", {80, 60, 100, 100, 1e20f, 1.0f}, {}},
      {"at NaN opacity", {80, 60, 100, 100, 0.0f, nan}, {}},
      {"at infinite opacity", {80, 60, 100, 100, 0.0f, inf}, {}},
      {"at negative opacity", {80, 60, 100, 100, 0.0f, -0.5f}, {}},
      {"of negative width, turned", {80, 60, -100, 100, 0.2f, 0.7f}, {}},
      {"of no size", {80, 60, 0, 0, 0.0f, 1.0f}, {}},
      {"cropped by NaN", {80, 60, 100, 100, 0.0f, 1.0f}, {nan, 0, 1, 1}},
      {"cropped to infinity", {80, 60, 100, 100, 0.0f, 1.0f}, {0, 0, inf, 1}},
      {"cropped to a huge span", {80, 60, 100, 100, 0.0f, 1.0f}, {-1e30f, 0, 1e30f, 1}},
      {"cropped to no width", {80, 60, 100, 100, 0.0f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.6f}},
  };
  for (const Case& c : cases) {
    for (const auto& image : {text, tiny}) {
      // The shared_ptr comparison by pointer tells which of the two images this pass uses.
      SCOPED_TRACE(std::string(c.name) + (image == text ? ", text" : ", one dot"));
      const std::vector<CompositorLayer> layers = {under, {c.placement, BitmapLayer{image, c.uv}}};
      expect_general_bytes(canvas, layers);
    }
  }
}

// A pass whose caller reads only some rectangles draws the hiding layer inside them alone and
// reads them alone back: the pixels read are the general path's bytes, whatever the canvas and
// the read-back buffers held before.
TEST(Shortcuts, RectanglesReadAloneGiveTheBytesOfTheGeneralPath) {
  // A 40 x 30 noise video that covers the whole canvas and so hides everything drawn before it.
  const core::Frame nv12 = nv12_frame(40, 30);
  const auto text = shared(inked(24, 16, text_blocks(24, 16, 8)));
  const CanvasSpec canvas{40, 30, {10, 20, 30, 255}};
  const CompositorLayer video{at(0, 0, 40, 30), VideoLayer{&nv12, {}}};
  const CompositorLayer stale{at(0, 0, 40, 30), SolidLayer{{9, 250, 9, 255}}};
  struct Case {
    const char* name;
    std::vector<CompositorLayer> layers;
    std::vector<PixelRect> rects;
  };
  // Rectangles are given as x, y, width and height in canvas pixels.
  const Case cases[] = {
      {"the video alone, in two parts", {video}, {{0, 0, 8, 6}, {20, 10, 12, 20}}},
      {"a bitmap over the video", {video, {at(3, 5, 24, 16), BitmapLayer{text, {}}}}, {{2, 4, 26, 18}}},
      {"a translucent solid over the video, read whole",
       {video, {at(0, 0, 40, 30), SolidLayer{{255, 0, 0, 60}}}},
       {{0, 0, 40, 30}}},
      {"a layer under the video, hidden", {{at(0, 0, 10, 10), SolidLayer{{255, 0, 0, 255}}}, video}, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The general compositor renders the whole canvas with no rectangles, and its bytes are the
    // reference.
    auto general = render_with(general_compositor(), canvas, c.layers);
    ASSERT_TRUE(general);
    // Both read-back buffers hold a stale picture.
    ASSERT_TRUE(render_with(testing::shared_compositor(), canvas, {&stale, 1}));
    // A second stale frame, so that both buffers named above are written.
    ASSERT_TRUE(render_with(testing::shared_compositor(), canvas, {&stale, 1}));
    // submit_composite submits the frame with only c.rects to read back, and finish_composite then
    // completes it into the sink.
    auto pending = submit_composite(testing::shared_compositor(), *shared_gpu(), canvas, c.layers, c.rects);
    ASSERT_TRUE(pending) << pending.error().message();
    ImageSink sink;
    ASSERT_TRUE(finish_composite(testing::shared_compositor(), *pending, sink));
    std::size_t read = 0;
    // Only pixels inside some rectangle are compared; those outside may hold whatever earlier
    // frames left.
    for (std::uint32_t y = 0; y < canvas.height; ++y)
      for (std::uint32_t x = 0; x < canvas.width; ++x) {
        const std::size_t k = (std::size_t(y) * canvas.width + x) * 4;
        const bool inside = std::any_of(c.rects.begin(), c.rects.end(), [&](const PixelRect& r) {
          return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        });
        if (!inside) continue;
        ++read;
        const auto& got = sink.image->pixels;
        // The four bytes of pixel (x, y) must equal the general render's bytes at the same offset,
        // since the sink's image is indexed as the whole canvas.
        ASSERT_TRUE(std::equal(general->pixels.begin() + k, general->pixels.begin() + k + 4, got.begin() + k))
            << x << "," << y;
      }
    // At least one pixel must have been compared, or the case would pass without checking
    // anything.
    EXPECT_GT(read, 0u);
  }
  // x 38 plus a width of 4 reaches 42, past the 40-pixel width, so submission is refused with a
  // message about the canvas.
  const PixelRect outside{38, 0, 4, 2};
  auto refused = submit_composite(testing::shared_compositor(), *shared_gpu(), canvas, {&video, 1}, {&outside, 1});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("outside the canvas"), std::string::npos) << refused.error().message();
}

// The cases above that should be drawn by ink are: a change of its rule that sent them all to
// one draw would leave that path untested.
TEST(Shortcuts, SparseInkIsDrawnInParts) {
  // These are the same images and placements as the matching cases in
  // GiveTheBytesOfTheGeneralPath.
  const auto text = shared(inked(300, 200, text_blocks(300, 200, 64)));
  const auto dot = shared(inked(320, 240, {{171, 93, 1, 1}}));
  struct Case {
    const char* name;
    std::shared_ptr<const core::RgbaImage> image;
    LayerPlacement placement;
    UvRect uv;
  };
  const Case cases[] = {
      {"text, one to one", text, at(10, 20, 300, 200), {}},
      {"text, turned", text, at(10, 20, 300, 200, 1.0f, 0.3f), {}},
      {"text, cropped", text, at(0, 0, 300, 320), {0.2f, 0.1f, 0.7f, 0.9f}},
      {"one pixel, scaled up and turned", dot, at(-320, -240, 960, 720, 0.7f, 0.5f), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ink_rects finds the inked rectangles of the image, and ink_scissors maps them through the
    // placement and crop onto a 320 x 240 canvas; an engaged, non-empty result means the layer is
    // drawn in parts.
    const auto scissors =
        ink_scissors(ink_rects(*c.image), c.image->width, c.image->height, c.placement, c.uv, 320, 240);
    ASSERT_TRUE(scissors.has_value());
    EXPECT_FALSE(scissors->empty());
  }
}

// Opaque means that every alpha byte among the width x height pixels is 255, so a single 254 or a
// single 0 makes it false.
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
  // covers_canvas asks whether the upright rectangle reaches every canvas edge. at(-2, -1, 44, 32)
  // spans -2 to 42 and -1 to 31, so it covers. Starting at 0.5 leaves half of column 0 bare, and a
  // height of 29.5 leaves half of row 29 bare. A rotation of 0.01 also fails.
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
