/*
 * Renders signed-distance shape layers through the shared compositor onto small opaque canvases
 * and checks the read-back pixels. shape_at turns a centre and half extents into a layer whose
 * quad is padded as the renderer expects, and each test renders one such layer alone through
 * testing::render. The checks run from a few probe pixels per shape kind, through half coverage on
 * the outline, strokes and zero opacity, to a comparison of every pixel against the CPU reference
 * of the fragment shader fed the same uniform.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pelorin/testing/sdf_reference.hpp"
#include "render_fixture.hpp"

namespace pelorin::compositor {
namespace {

using testing::near;
using testing::Rgba8;
using testing::pixel;
using testing::render;

// These are the read-back forms of kBlack and kRed: canvases and fills are given as Color values,
// but pixels come back as Rgba8.
constexpr Rgba8 kBackground{0, 0, 0, 255};
constexpr Rgba8 kFill{255, 0, 0, 255};
constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kRed{255, 0, 0, 255};

// A shape of the given half extents centred at (cx, cy), with the usual 2 px padding.
CompositorLayer shape_at(float cx, float cy, shapes::SdfParams params, float hw, float hh, Color fill = kRed,
                         std::optional<shapes::SdfStroke> stroke = std::nullopt, float opacity = 1.0f) {
  // The quad reaches 2 px past the half extents for the anti-alias ramp, plus half the stroke
  // width for the stroke's outer half, so a 2 px stroke gives a pad of 3.
  const float pad = 2.0f + (stroke ? stroke->width / 2 : 0.0f);
  CompositorLayer layer;
  // For example hw 6, hh 4 and no stroke give an unturned 16 x 12 quad centred on (cx, cy).
  layer.placement = {cx, cy, 2 * hw + 2 * pad, 2 * hh + 2 * pad, 0.0f, opacity};
  layer.body = SdfShapeLayer{params, hw, hh, fill, stroke};
  return layer;
}

// One pixel to read and the colour it must be near, within near's default tolerance.
struct Probe {
  std::uint32_t x, y;
  Rgba8 expected;
};

struct ShapeCase {
  const char* name;
  shapes::SdfParams params;
  float hw, hh;
  std::vector<Probe> probes;  // on a 24 x 24 canvas, shape centred at (12, 12)
};

TEST(SdfComposite, EachShapeFillsInsideAndLeavesOutside) {
  const Rgba8 in = kFill, out = kBackground;
  const ShapeCase cases[] = {
      {"rect", shapes::SdfParams::round_rect(0.0f), 6, 4, {{12, 12, in}, {7, 9, in}, {4, 12, out}, {12, 6, out}}},
      {"rounded rect", shapes::SdfParams::round_rect(4.0f), 6, 6,
       {{12, 12, in}, {7, 12, in}, {5, 6, out}, {2, 2, out}}},
      {"ellipse", shapes::SdfParams::ellipse(), 8, 4, {{12, 12, in}, {5, 12, in}, {12, 6, out}, {4, 8, out}}},
      {"star", shapes::SdfParams::star(5, 0.4f, 0.0f), 9, 9, {{12, 12, in}, {12, 8, in}, {12, 18, out}, {3, 3, out}}},
      {"polygon", shapes::SdfParams::polygon(4, 0.0f), 8, 8, {{12, 12, in}, {12, 7, in}, {6, 6, out}, {17, 17, out}}},
      {"line", shapes::SdfParams::line(), 8, 2, {{12, 12, in}, {17, 12, in}, {12, 15, out}, {21, 12, out}}},
      {"arrow", shapes::SdfParams::arrow(), 9, 6, {{16, 12, in}, {5, 12, in}, {5, 15, out}, {20, 15, out}}},
      {"heart", shapes::SdfParams::heart(), 8, 8, {{12, 12, in}, {7, 7, in}, {12, 3, out}, {4, 18, out}}},
  };
  // Each shape is rendered alone on a 24 x 24 canvas of kBlack; SCOPED_TRACE adds the case name,
  // and below it the probe position, to any failure.
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CompositorLayer layer = shape_at(12.0f, 12.0f, c.params, c.hw, c.hh);
    auto image = render({24, 24, kBlack}, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(::testing::Message() << "at " << p.x << "," << p.y);
      EXPECT_TRUE(near(pixel(*image, p.x, p.y), p.expected));
    }
  }
}

TEST(SdfComposite, PixelOnTheOutlineIsHalfCovered) {
  // Centre at 12.5: the left edge of a 5 px half width runs through pixel 7's centre.
  const CompositorLayer rect = shape_at(12.5f, 12.5f, shapes::SdfParams::round_rect(0.0f), 5, 5);
  const CompositorLayer ellipse = shape_at(12.5f, 12.5f, shapes::SdfParams::ellipse(), 5, 5);
  // On row 12 the ellipse's leftmost point is also at x = 7.5, because that row's centre 12.5 is
  // the ellipse's centre line, so both shapes share the same probes.
  for (const CompositorLayer* layer : {&rect, &ellipse}) {
    auto image = render({24, 24, kBlack}, {layer, 1});
    ASSERT_TRUE(image);
    // The left edge lies at 12.5 - 5 = 7.5, pixel 7's centre, so coverage is one half: 0.5 x 255 =
    // 127.5 rounds to 128, and the tolerance of 2 absorbs rounding in the ramp.
    EXPECT_TRUE(near(pixel(*image, 7, 12), {128, 0, 0, 255}, 2));
    EXPECT_TRUE(near(pixel(*image, 5, 12), kBackground));  // 1 px or more outside
  }
}

TEST(SdfComposite, StrokeRingLiesOverTheFillAndWidthZeroIsNoStroke) {
  const shapes::SdfStroke blue{{0, 0, 255, 255}, 2.0f};
  const CompositorLayer stroked = shape_at(12.5f, 12.5f, shapes::SdfParams::round_rect(0.0f), 6, 6, kRed, blue);
  auto image = render({24, 24, kBlack}, {&stroked, 1});
  ASSERT_TRUE(image);
  EXPECT_TRUE(near(pixel(*image, 6, 12), {0, 0, 255, 255}));  // on the outline: opaque stroke only
  EXPECT_TRUE(near(pixel(*image, 12, 12), kFill));

  // A fill alpha of 0 leaves only the ring, so the centre must stay the background exactly, not
  // merely near it.
  const CompositorLayer ring_only =
      shape_at(12.5f, 12.5f, shapes::SdfParams::round_rect(0.0f), 6, 6, {255, 0, 0, 0}, blue);
  image = render({24, 24, kBlack}, {&ring_only, 1});
  ASSERT_TRUE(image);
  EXPECT_TRUE(near(pixel(*image, 6, 12), {0, 0, 255, 255}));
  EXPECT_EQ(pixel(*image, 12, 12), kBackground);

  // A width of 0 also adds nothing to the padding, so both layers get the same quad, and a green
  // zero-width stroke must leave the bytes identical to no stroke at all.
  const CompositorLayer zero_width = shape_at(12.5f, 12.5f, shapes::SdfParams::ellipse(), 6, 4, kRed,
                                              shapes::SdfStroke{{0, 255, 0, 255}, 0.0f});
  const CompositorLayer plain = shape_at(12.5f, 12.5f, shapes::SdfParams::ellipse(), 6, 4);
  auto a = render({24, 24, kBlack}, {&zero_width, 1});
  auto b = render({24, 24, kBlack}, {&plain, 1});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pixels, b->pixels);
}

TEST(SdfComposite, OpacityZeroLeavesTheCanvasUnchanged) {
  const CompositorLayer layer =
      shape_at(12.0f, 12.0f, shapes::SdfParams::heart(), 8, 8, kRed, std::nullopt, 0.0f);
  // A background unlike any fill makes any write visible; ASSERT stops at the first wrong pixel
  // instead of reporting all 576.
  auto image = render({24, 24, {9, 8, 7, 255}}, {&layer, 1});
  ASSERT_TRUE(image);
  for (std::uint32_t y = 0; y < 24; ++y)
    for (std::uint32_t x = 0; x < 24; ++x) ASSERT_EQ(pixel(*image, x, y), (Rgba8{9, 8, 7, 255}));
}

// The shader draws what its CPU copy computes, the copy the shapes' shading tests check:
// every pixel of each kind, upright and turned, with strokes and translucent colours,
// blended straight-over onto opaque black.
TEST(SdfComposite, EveryPixelIsWhatTheCpuCopyOfTheShaderGives) {
  struct Case {
    const char* name;
    shapes::SdfParams params;
    float hw, hh, rotation;
    Color fill;
    std::optional<shapes::SdfStroke> stroke;
    float opacity;
  };
  // Alpha 160 makes the stroke translucent, so both the fill under it and the blend itself reach
  // the comparison.
  const shapes::SdfStroke blue{{0, 0, 255, 160}, 2.0f};
  const Case cases[] = {
      {"rounded rect", shapes::SdfParams::round_rect(3.0f), 9, 6, 0.0f, kRed, std::nullopt, 1.0f},
      {"ellipse with a stroke", shapes::SdfParams::ellipse(), 10, 5, 0.0f, {255, 200, 0, 200}, blue, 1.0f},
      {"turned rounded star", shapes::SdfParams::star(5, 0.4f, 1.0f), 11, 10, 0.4f, kRed, std::nullopt, 1.0f},
      {"hexagon with a stroke", shapes::SdfParams::polygon(6, 0.0f), 10, 10, 0.0f, {20, 240, 90, 255}, blue, 0.6f},
      {"turned line", shapes::SdfParams::line(), 12, 3, -0.3f, kRed, std::nullopt, 1.0f},
      {"arrow with a stroke", shapes::SdfParams::arrow(), 11, 7, 0.0f, kRed, blue, 1.0f},
      {"turned heart", shapes::SdfParams::heart(), 10, 10, 2.0f, kRed, std::nullopt, 0.8f},
  };
  constexpr std::uint32_t kSize = 32;
  // The centre lies a quarter pixel off the grid in both axes, so pixel centres fall at uneven
  // offsets from the shape.
  constexpr float cx = 16.25f, cy = 15.75f;
  // The lambda clamps to [0, 1], scales to 255 and rounds to nearest: 0.5 gives 127.5, which
  // lround takes to 128.
  const auto unorm = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompositorLayer layer = shape_at(cx, cy, c.params, c.hw, c.hh, c.fill, c.stroke, c.opacity);
    layer.placement.rotation = c.rotation;
    auto image = render({kSize, kSize, kBlack}, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();

    shapes::SdfLayer sdf;
    sdf.center_x = cx;
    sdf.center_y = cy;
    // Width and height come from the padded placement, so the reference shader sees the same quad
    // the GPU draws.
    sdf.width = layer.placement.width;
    sdf.height = layer.placement.height;
    sdf.rotation = c.rotation;
    sdf.opacity = c.opacity;
    sdf.params = c.params;
    sdf.half_width = c.hw;
    sdf.half_height = c.hh;
    sdf.fill = c.fill;
    sdf.stroke = c.stroke;
    // sdf_uniform derives the shader's uniform from this layer and the canvas size; fs below is
    // fed that uniform together with each pixel centre.
    const shapes::Sdf u = shapes::sdf_uniform(sdf, kSize, kSize);
    const float cos_r = std::cos(c.rotation), sin_r = std::sin(c.rotation);
    // The pixel furthest from the copy's, so that a failure reports one pixel, not hundreds.
    struct Worst {
      // Starting at -1 lets the first pixel be recorded even when it matches exactly, so worst
      // always names a real pixel.
      int difference = -1;
      Rgba8 got, expected;
      std::uint32_t x = 0, y = 0;
    } worst;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        // The pixel centre in the shape's own axes: its offset from the centre turned back.
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        // The offset is turned by minus the rotation into the shape's own axes; fs returns four
        // components, and the line below uses w as the alpha that scales x, y and z.
        const shapes::reference::V4 s =
            shapes::reference::fs(u, {cos_r * dx + sin_r * dy, -sin_r * dx + cos_r * dy});
        // A straight-over blend onto opaque black keeps colour times alpha, takes nothing from the
        // black, and leaves alpha at 255.
        const Rgba8 expected{unorm(s.x * s.w), unorm(s.y * s.w), unorm(s.z * s.w), 255};
        const Rgba8 got = pixel(*image, x, y);
        // The largest single-channel difference decides which pixel is worst, and worst keeps the
        // whole pixel so the message shows all four channels.
        for (int k = 0; k < 4; ++k) {
          const int difference = std::abs(int(got[k]) - int(expected[k]));
          if (difference > worst.difference) worst = {difference, got, expected, x, y};
        }
      }
    // If every channel of the worst pixel is within 2, then every pixel is.
    EXPECT_TRUE(near(worst.got, worst.expected, 2)) << "at " << worst.x << "," << worst.y;
  }
}

}  // namespace
}  // namespace pelorin::compositor
