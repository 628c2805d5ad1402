// A bitmap with a box of its own (a text block's layout box) is sized, anchored and turned by
// the box and drawn where it lies against it.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "renderer_state.hpp"

namespace pelorin::render {
namespace {

using compositor::LayerPlacement;
using compositor::UvRect;

SceneLayer text_layer(models::Vec2 center, models::Vec2 anchor, float scale = 1.0f, float rotation = 0.0f,
                      UvRect uv = {}) {
  return SceneLayer{LayerKind{LayerKind::Text{"t", {}}}, center, anchor, uv, {LayerSize::Scale{scale}}, rotation, 1.0f};
}

void expect_placement(const std::optional<BitmapInBox>& got, const LayerPlacement& want, const UvRect& uv) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->placement.center_x, want.center_x, 1e-3);
  EXPECT_NEAR(got->placement.center_y, want.center_y, 1e-3);
  EXPECT_FLOAT_EQ(got->placement.width, want.width);
  EXPECT_FLOAT_EQ(got->placement.height, want.height);
  EXPECT_EQ(got->placement.rotation, want.rotation);
  EXPECT_NEAR(got->uv.u0, uv.u0, 1e-6);
  EXPECT_NEAR(got->uv.v0, uv.v0, 1e-6);
  EXPECT_NEAR(got->uv.u1, uv.u1, 1e-6);
  EXPECT_NEAR(got->uv.v1, uv.v1, 1e-6);
}

// A 100 x 60 box whose image of 110 x 80 overhangs it by 4 pixels left, 6 right, 15 above
// and 5 below: the image's middle lies 1 pixel right of the box's and 5 above it.
constexpr core::LayerBitmap::Box kBox{4.0f, 15.0f, 100.0f, 60.0f};
constexpr std::uint32_t kW = 110, kH = 80;

TEST(BitmapInBox, TheBoxIsAnchoredAndTheImageLiesAgainstIt) {
  // Anchored at its top-left corner at (500, 300): the box spans (500..600, 300..360).
  expect_placement(bitmap_in_box(text_layer({500, 300}, {0, 0}), 1000, 600, kBox, kW, kH, 1.0f),
                   {551, 325, 110, 80, 0, 1}, {0, 0, 1, 1});
  // Anchored at its bottom-right corner: the box spans (400..500, 240..300).
  expect_placement(bitmap_in_box(text_layer({500, 300}, {1, 1}), 1000, 600, kBox, kW, kH, 1.0f),
                   {451, 265, 110, 80, 0, 1}, {0, 0, 1, 1});
  // A box that is the image places the image as any bitmap.
  const SceneLayer plain = text_layer({500, 300}, {0.25f, 1});
  const LayerPlacement as_bitmap = layer_placement(plain, 1000, 600, std::pair<float, float>{110, 80});
  expect_placement(bitmap_in_box(plain, 1000, 600, {0, 0, 110, 80}, kW, kH, 1.0f), as_bitmap, {0, 0, 1, 1});
}

TEST(BitmapInBox, ScaleResolutionAndTurnApplyToTheOffsetToo) {
  // Twice as large, drawn at half resolution: every image pixel stands for 4 canvas pixels.
  expect_placement(bitmap_in_box(text_layer({500, 300}, {0.5f, 0.5f}, 2.0f), 1000, 600, kBox, kW, kH, 0.5f),
                   {504, 280, 440, 320, 0, 1}, {0, 0, 1, 1});
  // A quarter turn clockwise about the anchor at the box's middle: the offset (1, -5) becomes
  // (5, 1).
  constexpr float kQuarter = 1.5707964f;
  expect_placement(bitmap_in_box(text_layer({500, 300}, {0.5f, 0.5f}, 1.0f, kQuarter), 1000, 600, kBox, kW, kH, 1.0f),
                   {505, 301, 110, 80, kQuarter, 1}, {0, 0, 1, 1});
}

TEST(BitmapInBox, AFlipMirrorsAboutTheBoxAndACropCutsItsPartOfTheBox) {
  const models::Vec2 at{500, 300}, middle{0.5f, 0.5f};
  struct Case {
    const char* name;
    UvRect uv;
    std::optional<LayerPlacement> placement;
    UvRect kept;
  };
  const Case cases[] = {
      // Mirrored about the box's middle, the image's middle moves to the other side of it.
      {"flipped left to right", {1, 0, 0, 1}, LayerPlacement{499, 295, 110, 80, 0, 1}, {1, 0, 0, 1}},
      {"flipped upside down", {0, 1, 1, 0}, LayerPlacement{501, 305, 110, 80, 0, 1}, {0, 1, 1, 0}},
      // The left half of the box: its right edge cuts the image at 4 + 50 = 54 pixels; its
      // other edges lie on the box's, so the overhang there stays.
      {"left half", {0, 0, 0.5f, 1}, LayerPlacement{501, 295, 110, 80, 0, 1}, {0, 0, 54.0f / 110.0f, 1}},
      // Mirrored within the left half of the box (450..500): what lay at 446..500 (the kept
      // part, overhang included) lies at 450..504 once mirrored.
      {"left half mirrored", {0.5f, 0, 0, 1}, LayerPlacement{505, 295, 110, 80, 0, 1}, {54.0f / 110.0f, 0, 0, 1}},
      {"middle band", {0, 0.25f, 1, 0.75f}, LayerPlacement{501, 295, 110, 80, 0, 1},
       {0, 30.0f / 80.0f, 1, 60.0f / 80.0f}},
      {"nothing kept", {0.5f, 0, 0.5f, 1}, std::nullopt, {}},
      {"a NaN bound counts as 0", {std::nanf(""), 0, 1, 1}, LayerPlacement{501, 295, 110, 80, 0, 1}, {0, 0, 1, 1}},
      {"bounds past the box's edges count as its edges", {-1, 0, 2, 1}, LayerPlacement{501, 295, 110, 80, 0, 1},
       {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = bitmap_in_box(text_layer(at, middle, 1.0f, 0.0f, c.uv), 1000, 600, kBox, kW, kH, 1.0f);
    ASSERT_EQ(got.has_value(), c.placement.has_value());
    if (got) expect_placement(got, *c.placement, c.kept);
  }
}

}  // namespace
}  // namespace pelorin::render
