// Where a layer lands and what part of its picture it keeps: the crop held inside the picture,
// the box of any layer, the kept part of a crop, and a bitmap with a box of its own (a text
// block's layout box), sized, anchored and turned by the box and drawn where it lies against it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "placement.hpp"
#include "pelorin/compositor/compositor.hpp"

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

TEST(CropUv, TheCropIsHeldInsideThePictureBeforeTheFlips) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    models::CropRect crop;
    bool flip_h, flip_v;
    UvRect uv;
  };
  const Case cases[] = {
      {"whole", {0, 0, 1, 1}, false, false, {0, 0, 1, 1}},
      {"a part", {0.1f, 0.2f, 0.5f, 0.7f}, false, false, {0.1f, 0.2f, 0.6f, 0.9f}},
      {"a part, flipped both ways", {0.1f, 0.2f, 0.5f, 0.7f}, true, true, {0.6f, 0.9f, 0.1f, 0.2f}},
      {"reaching past the picture keeps what lies inside", {-0.5f, 0.25f, 1, 2}, false, false, {0, 0.25f, 0.5f, 1}},
      {"lying wholly past the picture keeps nothing", {1.5f, 0, 0.5f, 1}, false, false, {1, 0, 1, 1}},
      {"a NaN bound counts as 0", {nan, 0, 0.5f, 1}, false, false, {0, 0, 0, 1}},
      {"a NaN size keeps nothing", {0.25f, 0.25f, nan, 0.5f}, false, false, {0.25f, 0.25f, 0.25f, 0.75f}},
      {"an infinite size reaches the edge", {0.25f, 0, inf, 1}, false, false, {0.25f, 0, 1, 1}},
      // Held before the flips exchange them, so that a negative size is not a mirrored part.
      {"a negative size keeps nothing, flipped or not", {0.5f, 0, -0.25f, 1}, true, false, {0.5f, 0, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UvRect uv = crop_uv(c.crop, c.flip_h, c.flip_v);
    EXPECT_FLOAT_EQ(uv.u0, c.uv.u0);
    EXPECT_FLOAT_EQ(uv.v0, c.uv.v0);
    EXPECT_FLOAT_EQ(uv.u1, c.uv.u1);
    EXPECT_FLOAT_EQ(uv.v1, c.uv.v1);
  }
}

TEST(LayerPlacement, AnchorOffsetTurnsWithTheLayer) {
  const models::Color red{255, 0, 0, 255};
  SceneLayer layer{LayerKind{LayerKind::Solid{red}}, {100, 50}, {0, 0}, {}, {LayerSize::Pixels{20, 10}}, 0, 0.5f};
  auto p = layer_placement(layer, 200, 100, std::nullopt);
  EXPECT_FLOAT_EQ(p.center_x, 110);
  EXPECT_FLOAT_EQ(p.center_y, 55);
  EXPECT_FLOAT_EQ(p.width, 20);
  EXPECT_FLOAT_EQ(p.opacity, 0.5f);

  layer.rotation = 1.5707964f;  // a quarter turn clockwise: the offset (10, 5) becomes (-5, 10)
  p = layer_placement(layer, 200, 100, std::nullopt);
  EXPECT_NEAR(p.center_x, 95, 1e-4);
  EXPECT_NEAR(p.center_y, 60, 1e-4);
  EXPECT_FLOAT_EQ(p.rotation, 1.5707964f);

  layer.anchor = {0.5f, 0.5f};  // no offset: the centre is kept exactly
  p = layer_placement(layer, 200, 100, std::nullopt);
  EXPECT_EQ(p.center_x, 100);
  EXPECT_EQ(p.center_y, 50);

  // Bitmap layers are sized by their bitmap times the Scale factor; others by the canvas.
  layer.size = {LayerSize::Scale{0.5f}};
  p = layer_placement(layer, 200, 100, std::pair<std::uint32_t, std::uint32_t>{40, 30});
  EXPECT_FLOAT_EQ(p.width, 20);
  EXPECT_FLOAT_EQ(p.height, 15);
  p = layer_placement(layer, 200, 100, std::nullopt);
  EXPECT_FLOAT_EQ(p.width, 200);
  EXPECT_FLOAT_EQ(p.height, 100);
  layer.size = {LayerSize::Pixels{7, 7}};
  p = layer_placement(layer, 200, 100, std::pair<std::uint32_t, std::uint32_t>{40, 30});
  EXPECT_FLOAT_EQ(p.width, 40);
  // A bitmap drawn at a reduced resolution is placed at the size it stands for.
  layer.size = {LayerSize::Scale{2.0f}};
  p = layer_placement(layer, 200, 100, std::pair{40.0f / 0.25f, 30.0f / 0.25f});
  EXPECT_FLOAT_EQ(p.width, 320);
  EXPECT_FLOAT_EQ(p.height, 240);
}

TEST(KeptPart, ACropKeepsItsPartOfTheBoxWhereItIs) {
  struct Case {
    const char* name;
    LayerPlacement box;
    UvRect uv;
    std::optional<LayerPlacement> placement;  // none: nothing is drawn
    UvRect kept_uv;
  };
  constexpr float kQuarter = 1.5707964f;
  const LayerPlacement box{100, 50, 80, 40, 0, 0.5f};
  const Case cases[] = {
      {"whole, exactly as it is", box, {0, 0, 1, 1}, box, {0, 0, 1, 1}},
      {"whole, mirrored both ways", box, {1, 1, 0, 0}, box, {1, 1, 0, 0}},
      {"left half", box, {0, 0, 0.5f, 1}, LayerPlacement{80, 50, 40, 40, 0, 0.5f}, {0, 0, 0.5f, 1}},
      {"bottom right quarter, mirrored left to right", box, {1, 0.5f, 0.5f, 1},
       LayerPlacement{120, 60, 40, 20, 0, 0.5f}, {1, 0.5f, 0.5f, 1}},
      // Turned a quarter clockwise: the box's right lies below its middle.
      {"right half of a turned box", {100, 50, 80, 40, kQuarter, 1}, {0.5f, 0, 1, 1},
       LayerPlacement{100, 70, 40, 40, kQuarter, 1}, {0.5f, 0, 1, 1}},
      {"nothing left across", box, {0.3f, 0, 0.3f, 1}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = kept_part(c.box, c.uv);
    ASSERT_EQ(kept.has_value(), c.placement.has_value());
    if (!kept) continue;
    EXPECT_NEAR(kept->placement.center_x, c.placement->center_x, 1e-4);
    EXPECT_NEAR(kept->placement.center_y, c.placement->center_y, 1e-4);
    EXPECT_FLOAT_EQ(kept->placement.width, c.placement->width);
    EXPECT_FLOAT_EQ(kept->placement.height, c.placement->height);
    EXPECT_EQ(kept->placement.rotation, c.placement->rotation);
    EXPECT_EQ(kept->placement.opacity, c.placement->opacity);
    EXPECT_EQ(kept->uv, c.kept_uv);
  }
  // The whole picture lands bit for bit where it is placed.
  const LayerPlacement odd{101.3f, 49.7f, 80.1f, 39.9f, 0.3f, 1};
  const auto whole = kept_part(odd, {0, 0, 1, 1});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->placement.center_x, odd.center_x);
  EXPECT_EQ(whole->placement.center_y, odd.center_y);
  EXPECT_EQ(whole->placement.width, odd.width);
  EXPECT_EQ(whole->placement.height, odd.height);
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
      // A crop reaching past the picture is held at its edges, which are the box's.
      {"bounds past the box's edges count as its edges", crop_uv({-1, 0, 3, 1}, false, false),
       LayerPlacement{501, 295, 110, 80, 0, 1}, {0, 0, 1, 1}},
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
