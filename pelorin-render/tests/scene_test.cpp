#include "pelorin/render/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pelorin/models/error.hpp"
#include "pelorin/models/keyframes.hpp"
#include "project_fixture.hpp"
#include "scene_steps.hpp"

namespace pelorin::render {
namespace {

using models::CanvasAspect;
using models::Color;
using models::RationalTime;
using models::TrackKind;
using models::Vec2;
using testing::ProjectBuilder;

using testing::kBlue;
using testing::kRed;

// Builds the time from the tick at the timeline's own frame rate, so no rate conversion or
// rounding happens. On error it returns an empty Scene, which makes later size assertions fail
// cleanly.
Scene build(const ProjectBuilder& b, std::int64_t tick) {
  auto scene = build_scene(b.project, RationalTime{tick, b.project.timeline.frame_rate});
  EXPECT_TRUE(scene.has_value());
  return scene ? std::move(*scene) : Scene{};
}

// A layer size holds either pixels or a scale factor. When it is not pixels, this returns a static
// {-1, -1} so the reference stays valid after the call.
const LayerSize::Pixels& pixels_of(const SceneLayer& layer) {
  static const LayerSize::Pixels none{-1.0f, -1.0f};
  const auto* p = layer.size.pixels();
  EXPECT_NE(p, nullptr);
  return p ? *p : none;
}

// The background is given without alpha and comes back with alpha 255. A default builder gives a
// 1920 by 1080 canvas.
TEST(SceneBuilding, EmptyProjectHasTheOpaqueBackgroundAndNoLayers) {
  ProjectBuilder b;
  b.project.timeline.canvas.background = {10, 20, 30};
  Scene s = build(b, 0);
  EXPECT_TRUE(s.layers.empty());
  EXPECT_EQ(s.width, 1920u);
  EXPECT_EQ(s.height, 1080u);
  EXPECT_EQ(s.background, (Color{10, 20, 30, 255}));

  b.track(TrackKind::Sticker);  // a track with no clip at the tick
  EXPECT_TRUE(build(b, 5).layers.empty());
}

// Clip ranges: red on lower covers 0..10 and blue covers 10..20, green on the disabled track
// covers 0..20, and blue on the muted track covers 5..15. Only the disabled track never
// contributes, so muting does not hide a layer.
TEST(SceneBuilding, TracksInOrderOneLayerEachSkippingDisabledTracks) {
  ProjectBuilder b;
  const auto lower = b.track(TrackKind::Sticker);
  const auto disabled = b.track(TrackKind::Sticker, /*enabled=*/false);
  const auto muted = b.track(TrackKind::Sticker, true, /*muted=*/true);
  b.put(lower, ProjectBuilder::solid(kRed), 0, 10);
  b.put(lower, ProjectBuilder::solid(kBlue), 10, 10);
  b.put(disabled, ProjectBuilder::solid(Color{0, 255, 0, 255}), 0, 20);
  b.put(muted, ProjectBuilder::solid(kBlue), 5, 10);

  Scene at3 = build(b, 3);
  ASSERT_EQ(at3.layers.size(), 1u);
  EXPECT_EQ(at3.layers[0].body.get_if<LayerKind::Solid>()->rgba, kRed);

  Scene at7 = build(b, 7);  // the muted track still draws, above the first
  ASSERT_EQ(at7.layers.size(), 2u);
  EXPECT_EQ(at7.layers[0].body.get_if<LayerKind::Solid>()->rgba, kRed);
  EXPECT_EQ(at7.layers[1].body.get_if<LayerKind::Solid>()->rgba, kBlue);

  // Tick 10 is outside red's 0..10 and inside blue's 10..20, so the first track now draws blue.
  // The muted track's clip at 5..15 still adds the second layer.
  Scene at10 = build(b, 10);  // half-open ranges: the second clip of the first track
  ASSERT_EQ(at10.layers.size(), 2u);
  EXPECT_EQ(at10.layers[0].body.get_if<LayerKind::Solid>()->rgba, kBlue);

  // At tick 20 the first track's last clip has ended at its exclusive end, and the muted clip
  // ended at 15.
  EXPECT_TRUE(build(b, 20).layers.empty());
}

// The order repeats both tracks and names an id with no track. The scene keeps the first place of
// each known track and skips the unknown id, giving red below blue.
TEST(SceneBuilding, TrackNamedTwiceInALoadedOrderGivesOneLayerAtItsFirstPlace) {
  ProjectBuilder b;
  const auto lower = b.track(TrackKind::Sticker);
  const auto upper = b.track(TrackKind::Sticker);
  b.put(lower, ProjectBuilder::solid(kRed), 0, 10);
  b.put(upper, ProjectBuilder::solid(kBlue), 0, 10);
  b.project.timeline.order = {lower, upper, lower, models::TrackId{99}, upper, lower};

  Scene s = build(b, 0);
  ASSERT_EQ(s.layers.size(), 2u);
  EXPECT_EQ(s.layers[0].body.get_if<LayerKind::Solid>()->rgba, kRed);
  EXPECT_EQ(s.layers[1].body.get_if<LayerKind::Solid>()->rgba, kBlue);
}

TEST(SceneBuilding, TransformToCanvasPixels) {
  struct Case {
    const char* name;
    Vec2 position, anchor;
    float rotation_deg, opacity;
    Vec2 center;
    float rotation, expected_opacity;
  };
  // Position is in canvas units around the middle: x = (0.5 + 0.5) * 1920 = 1920 and y = (0.25 +
  // 0.5) * 1080 = 810. Rotation goes from degrees to radians, so 90 becomes about 1.5708. Opacity
  // is clamped to 0..1, and NaN becomes 0. The anchor passes through unchanged.
  const Case cases[] = {
      {"middle", {0, 0}, {0.5f, 0.5f}, 0, 1, {960, 540}, 0, 1},
      {"top left corner", {-0.5f, -0.5f}, {0, 0}, 0, 1, {0, 0}, 0, 1},
      {"right edge", {0.5f, 0.25f}, {1, 0.5f}, 90, 0.5f, {1920, 810}, 1.5707963f, 0.5f},
      {"opacity above 1", {0, 0}, {0.5f, 0.5f}, -45, 1.5f, {960, 540}, -0.78539819f, 1},
      {"opacity below 0", {0, 0}, {0.5f, 0.5f}, 0, -0.25f, {960, 540}, 0, 0},
      {"opacity NaN", {0, 0}, {0.5f, 0.5f}, 0, std::nanf(""), {960, 540}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectBuilder b;
    const auto t = b.track(TrackKind::Sticker);
    auto clip = ProjectBuilder::solid(kRed);
    clip.transform.position = models::Vec2Param::constant(c.position);
    clip.transform.anchor_point = models::Vec2Param::constant(c.anchor);
    clip.transform.rotation = models::ScalarParam::constant(c.rotation_deg);
    clip.transform.opacity = models::ScalarParam::constant(c.opacity);
    b.put(t, std::move(clip), 0, 5);
    Scene s = build(b, 0);
    ASSERT_EQ(s.layers.size(), 1u);
    const SceneLayer& l = s.layers[0];
    EXPECT_FLOAT_EQ(l.center.x, c.center.x);
    EXPECT_FLOAT_EQ(l.center.y, c.center.y);
    EXPECT_EQ(l.anchor, c.anchor);
    EXPECT_FLOAT_EQ(l.rotation, c.rotation);
    EXPECT_EQ(l.opacity, c.expected_opacity);
    // A solid at scale 1 covers the whole canvas whatever its position or rotation.
    EXPECT_EQ(pixels_of(l), (LayerSize::Pixels{1920, 1080}));
  }
}

// The clip starts at tick 100, so tick 105 is local tick 5. That is halfway between keyframes at 0
// and 10 with values 0 and 1, giving 0.5.
TEST(SceneBuilding, KeyframedTransformIsSampledAtTheClipLocalTick) {
  ProjectBuilder b;
  const auto t = b.track(TrackKind::Sticker);
  auto clip = ProjectBuilder::solid(kRed);
  clip.transform.opacity = models::ScalarParam::keyframed({{0, 0.0f, {}}, {10, 1.0f, {}}});
  b.put(t, std::move(clip), 100, 20);
  Scene s = build(b, 105);
  ASSERT_EQ(s.layers.size(), 1u);
  EXPECT_FLOAT_EQ(s.layers[0].opacity, 0.5f);
}

TEST(SceneBuilding, CropAndFlipsGiveTheTextureRectangle) {
  struct Case {
    bool flip_h, flip_v;
    compositor::UvRect uv;
  };
  // With crop {0.1, 0.2, 0.5, 0.7}, the unflipped rectangle runs from (0.1, 0.2) to (0.1 + 0.5,
  // 0.2 + 0.7) = (0.6, 0.9). A horizontal flip swaps u0 and u1, and a vertical flip swaps v0 and
  // v1.
  const Case cases[] = {
      {false, false, {0.1f, 0.2f, 0.6f, 0.9f}},
      {true, false, {0.6f, 0.2f, 0.1f, 0.9f}},
      {false, true, {0.1f, 0.9f, 0.6f, 0.2f}},
      {true, true, {0.6f, 0.9f, 0.1f, 0.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flip_h << c.flip_v);
    ProjectBuilder b;
    const auto t = b.track(TrackKind::Sticker);
    auto clip = ProjectBuilder::solid(kRed);
    clip.crop = {0.1f, 0.2f, 0.5f, 0.7f};
    clip.flip_h = c.flip_h;
    clip.flip_v = c.flip_v;
    b.put(t, std::move(clip), 0, 5);
    Scene s = build(b, 0);
    ASSERT_EQ(s.layers.size(), 1u);
    const auto& uv = s.layers[0].uv;
    EXPECT_FLOAT_EQ(uv.u0, c.uv.u0);
    EXPECT_FLOAT_EQ(uv.v0, c.uv.v0);
    EXPECT_FLOAT_EQ(uv.u1, c.uv.u1);
    EXPECT_FLOAT_EQ(uv.v1, c.uv.v1);
  }
}

// Scale multiplies the pixel size, 1920 * 0.5 = 960 and 1080 * 0.5 = 540, while the centre stays
// at the canvas middle.
TEST(SceneBuilding, SolidAtHalfScaleCoversTheMiddleQuarter) {
  ProjectBuilder b;
  const auto t = b.track(TrackKind::Sticker);
  auto clip = ProjectBuilder::solid(kRed);
  clip.transform.scale = models::ScalarParam::constant(0.5f);
  b.put(t, std::move(clip), 0, 5);
  Scene s = build(b, 0);
  ASSERT_EQ(s.layers.size(), 1u);
  EXPECT_EQ(pixels_of(s.layers[0]), (LayerSize::Pixels{960, 540}));
  EXPECT_EQ(s.layers[0].center, (Vec2{960, 540}));
}

TEST(SceneBuilding, ParametricShapes) {
  using models::Shape;
  struct Case {
    const char* name;
    Shape shape;
    float w, h, radius;
    std::optional<float> stroke_width;
    CanvasAspect aspect;
    LayerKind::Kind kind;
    LayerSize::Pixels size;
    float pad;
    shapes::SdfParams params;
  };
  // A rectangle with no positive radius and no stroke becomes a plain Solid; a negative radius
  // counts as none. Any other shape becomes an SDF shape. Its pad is 2 without a stroke and equals
  // the stroke width with one. On a 9:16 canvas, sizes scale by the height ratio 1920 / 1080, so
  // width 100 becomes about 177.8.
  const Case cases[] = {
      {"sharp rectangle is a solid", Shape{Shape::Rectangle{}}, 960, 540, 0, std::nullopt, CanvasAspect::Ratio16x9,
       LayerKind::Kind::Solid, {960, 540}, 0, {}},
      {"rounded rectangle", Shape{Shape::Rectangle{}}, 960, 540, 10, std::nullopt, CanvasAspect::Ratio16x9,
       LayerKind::Kind::SdfShape, {960, 540}, 2, shapes::SdfParams::round_rect(10)},
      {"stroked rectangle", Shape{Shape::Rectangle{}}, 100, 50, 0, 4.0f, CanvasAspect::Ratio16x9,
       LayerKind::Kind::SdfShape, {100, 50}, 4, shapes::SdfParams::round_rect(0)},
      {"negative radius", Shape{Shape::Rectangle{}}, 100, 50, -3, std::nullopt, CanvasAspect::Ratio16x9,
       LayerKind::Kind::Solid, {100, 50}, 0, {}},
      {"ellipse on a 1920 high canvas", Shape{Shape::Ellipse{}}, 100, 50, 0, std::nullopt, CanvasAspect::Ratio9x16,
       LayerKind::Kind::SdfShape, {100 * 1920 / 1080.0f, 50 * 1920 / 1080.0f}, 2,
       shapes::SdfParams::ellipse()},
      {"polygon", Shape{Shape::Polygon{6}}, 100, 100, 5, std::nullopt, CanvasAspect::Ratio16x9,
       LayerKind::Kind::SdfShape, {100, 100}, 2, shapes::SdfParams::polygon(6, 5)},
      {"heart", Shape{Shape::Heart{}}, 10, 20, 0, std::nullopt, CanvasAspect::Ratio16x9, LayerKind::Kind::SdfShape,
       {10, 20}, 2, shapes::SdfParams::heart()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder takes the frame rate 30/1 and the case's canvas aspect.
    ProjectBuilder b({30, 1}, c.aspect);
    const auto t = b.track(TrackKind::Sticker);
    auto clip = ProjectBuilder::shape(c.shape, kRed, c.w, c.h, c.radius);
    if (c.stroke_width) {
      // The stroke is set inside the shape generator held in the clip's generated content, since
      // ProjectBuilder::shape takes no stroke.
      std::get<models::Generator::Shape>(clip.content.generated()->value).stroke =
          models::ShapeStroke{models::ColorParam::constant(kBlue), models::ScalarParam::constant(*c.stroke_width)};
    }
    b.put(t, std::move(clip), 0, 5);
    Scene s = build(b, 0);
    ASSERT_EQ(s.layers.size(), 1u);
    const SceneLayer& l = s.layers[0];
    // ASSERT stops this case before the body checks if the kind is wrong.
    ASSERT_EQ(l.body.kind(), c.kind);
    EXPECT_FLOAT_EQ(pixels_of(l).width, c.size.width);
    EXPECT_FLOAT_EQ(pixels_of(l).height, c.size.height);
    if (const auto* solid = l.body.get_if<LayerKind::Solid>()) {
      EXPECT_EQ(solid->rgba, kRed);
    }
    if (const auto* sdf = l.body.get_if<LayerKind::SdfShape>()) {
      EXPECT_EQ(sdf->params, c.params);
      EXPECT_EQ(sdf->fill, kRed);
      EXPECT_FLOAT_EQ(sdf->pad, c.pad);
      EXPECT_EQ(sdf->stroke.has_value(), c.stroke_width.has_value());
    }
  }
}

// A zero, negative, NaN or infinite width each yields no layer rather than an empty or broken one.
TEST(SceneBuilding, DegenerateShapesDrawNothing) {
  using models::Shape;
  const float widths[] = {0.0f, -5.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
  for (float w : widths) {
    SCOPED_TRACE(w);
    ProjectBuilder b;
    const auto t = b.track(TrackKind::Sticker);
    b.put(t, ProjectBuilder::shape(Shape{Shape::Ellipse{}}, kRed, w, 10), 0, 5);
    EXPECT_TRUE(build(b, 0).layers.empty());
  }
}

// At tick 10 the inner ratio evaluates to 2.0. The layer's star parameters carry 1.0, so values
// above one are clamped.
TEST(SceneBuilding, StarInnerRatioAnimatedBeyondOneIsDrawnAtOne) {
  using models::Shape;
  ProjectBuilder b;
  const auto t = b.track(TrackKind::Sticker);
  Shape::Star star{5, models::ScalarParam::keyframed({{0, 0.5f, {}}, {10, 2.0f, {}}})};
  b.put(t, ProjectBuilder::shape(Shape{star}, kRed, 100, 100), 0, 20);
  Scene s = build(b, 10);
  ASSERT_EQ(s.layers.size(), 1u);
  EXPECT_EQ(s.layers[0].body.get_if<LayerKind::SdfShape>()->params, shapes::SdfParams::star(5, 1.0f, 0.0f));
}

TEST(SceneBuilding, PathShapes) {
  using models::Shape;
  using models::ShapePathPoint;
  // Both points have all three fields equal.
  const ShapePathPoint a{{0, 0}, {0, 0}, {0, 0}}, c{{100, 50}, {100, 50}, {100, 50}};

  ProjectBuilder b({30, 1}, CanvasAspect::Ratio9x16);
  const auto t = b.track(TrackKind::Sticker);
  // A one-point path is placed first at 0..5 and must draw nothing.
  b.put(t, ProjectBuilder::shape(Shape{Shape::Path{{{a}, false}}}, kRed, 1, 1), 0, 5);
  auto two = ProjectBuilder::shape(Shape{Shape::Path{{{a, c}, true}}}, kRed, 1, 1);
  std::get<models::Generator::Shape>(two.content.generated()->value).stroke =
      models::ShapeStroke{models::ColorParam::constant(kBlue), models::ScalarParam::constant(-3.0f)};
  two.transform.scale = models::ScalarParam::constant(2.0f);
  b.put(t, std::move(two), 5, 5);

  // The one-point path at tick 0 gives no layer.
  EXPECT_TRUE(build(b, 0).layers.empty());  // one point
  Scene s = build(b, 5);
  ASSERT_EQ(s.layers.size(), 1u);
  const auto* path = s.layers[0].body.get_if<LayerKind::PathShape>();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->points.size(), 2u);
  EXPECT_TRUE(path->closed);
  EXPECT_EQ(path->fill, kRed);
  ASSERT_TRUE(path->stroke.has_value());
  // The stroke width of -3 comes out as 0.
  EXPECT_EQ(*path->stroke, (PathStroke{kBlue, 0.0f}));
  // Paths are rasterised at the canvas height ratio, 1920 / 1080, on this 9:16 canvas.
  EXPECT_FLOAT_EQ(path->raster_scale, 1920.0f / 1080.0f);
  // The path layer is sized by a scale factor that carries the clip's scale of 2, not by pixels.
  ASSERT_NE(s.layers[0].size.scale(), nullptr);
  EXPECT_EQ(s.layers[0].size.scale()->factor, 2.0f);
}

TEST(SceneBuilding, TextLayers) {
  models::TextStyle style;
  style.font = "Serif";
  style.size = 90.0f;
  style.line_spacing = 1.5f;
  style.case_ = models::TextCase::Upper;
  style.fill = kBlue;
  style.align_h = models::TextAlignH::Right;

  ProjectBuilder b({30, 1}, CanvasAspect::Ratio9x16);
  const auto t = b.track(TrackKind::Text);
  // A clip of only white space, including the ideographic space, draws no layer.
  b.put(t, ProjectBuilder::text(" \n\t\u3000\n", style), 0, 5);
  auto shown = ProjectBuilder::text("hello\n", style);
  shown.transform.scale = models::ScalarParam::constant(0.5f);
  b.put(t, std::move(shown), 5, 5);

  EXPECT_TRUE(build(b, 0).layers.empty());
  Scene s = build(b, 5);
  ASSERT_EQ(s.layers.size(), 1u);
  const auto* text = s.layers[0].body.get_if<LayerKind::Text>();
  ASSERT_NE(text, nullptr);
  // The upper-case style is applied to the text before it reaches the layer.
  EXPECT_EQ(text->text, "HELLO\n");
  EXPECT_EQ(text->style.family, "Serif");
  EXPECT_FALSE(text->style.max_width.has_value());
  EXPECT_FLOAT_EQ(text->style.font_size, 160.0f);  // from the canvas height, not the scale
  // Font size 90 times the height ratio 1920 / 1080 gives 160, and 160 times line spacing 1.5
  // gives 240.
  EXPECT_FLOAT_EQ(text->style.line_height, 240.0f);
  EXPECT_EQ(text->style.color, kBlue);
  EXPECT_EQ(text->style.padding, 0u);
  EXPECT_EQ(text->style.align, models::TextAlignH::Right);
  ASSERT_NE(s.layers[0].size.scale(), nullptr);
  EXPECT_EQ(s.layers[0].size.scale()->factor, 0.5f);
}

TEST(SceneBuilding, BlankText) {
  // Empty text and text of ASCII or Unicode white space are blank. Any other character, invalid or
  // truncated UTF-8, and overlong encodings of spaces are not blank.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\u00a0\u2003\u2028\u3000\u0085", true},
      {" x ", false},
      {"\u200b", false},  // zero width space is not white space
      {"\xff", false},    // not UTF-8
      {" \xe3\x80", false},
      // Overlong forms of spaces are not UTF-8: the text engine draws them as U+FFFD.
      {"\xc0\xa0", false},
      {" \xe0\x82\xa0", false},
      {"\xf0\x80\x80\xa0 ", false},
  };
  for (const auto& [text, blank] : cases) EXPECT_EQ(is_blank_text(text), blank) << text;
}

// The video clip starts 30 frames into its source, so tick 10 maps to source frame 40. A 1280 by
// 720 source fills the 16:9 canvas. A 1080 by 1920 source fits the height, giving 1080 * 1080 /
// 1920 = 607.5 wide. A 400 by 100 still fits the width, giving 1920 * 100 / 400 = 480 high. The 0
// by 0 audio source adds no layer, so three layers remain.
TEST(SceneBuilding, MediaLayers) {
  ProjectBuilder b;
  const auto video = b.media("/v.mp4", 1280, 720, true);
  const auto portrait = b.media("/p.mp4", 1080, 1920);
  const auto still = b.media("/s.png", 400, 100, false, true, {1000, 1});
  const auto audio = b.media("/a.wav", 0, 0, true);
  const auto t1 = b.track(TrackKind::Video);
  const auto t2 = b.track(TrackKind::Video);
  const auto t3 = b.track(TrackKind::Video);
  const auto t4 = b.track(TrackKind::Video);
  b.put(t1, b.media_clip(video, 30, 60), 0, 60);
  b.put(t2, b.media_clip(portrait, 0, 60), 0, 60);
  b.put(t3, b.media_clip(still, 0, 2000), 0, 60);
  b.put(t4, b.media_clip(audio, 0, 60), 0, 60);
  auto gone = b.media_clip(models::MediaId{999}, 0, 60);
  b.put(t4, std::move(gone), 60, 60);

  Scene s = build(b, 10);
  ASSERT_EQ(s.layers.size(), 3u);
  const auto* v = s.layers[0].body.get_if<LayerKind::Video>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->media, video);
  EXPECT_EQ(v->source_time, (RationalTime{40, {30, 1}}));
  EXPECT_EQ(pixels_of(s.layers[0]), (LayerSize::Pixels{1920, 1080}));
  EXPECT_FLOAT_EQ(pixels_of(s.layers[1]).width, 607.5f);
  EXPECT_FLOAT_EQ(pixels_of(s.layers[1]).height, 1080.0f);
  const auto* image = s.layers[2].body.get_if<LayerKind::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->media, still);
  EXPECT_FLOAT_EQ(pixels_of(s.layers[2]).width, 1920.0f);
  EXPECT_FLOAT_EQ(pixels_of(s.layers[2]).height, 480.0f);
  // The largest it is drawn at, which a frame of another size scales with the layer.
  EXPECT_FLOAT_EQ(image->largest_drawn_width, 1920.0f);
  EXPECT_FLOAT_EQ(image->largest_drawn_height, 480.0f);
  // A copy is rescaled to half size, so the largest drawn size halves with the layers and the
  // original scene stays as built.
  Scene half = s;
  rescale_scene(half, 960, 540);
  const auto* shrunk = half.layers[2].body.get_if<LayerKind::Image>();
  EXPECT_FLOAT_EQ(shrunk->largest_drawn_width, 960.0f);
  EXPECT_FLOAT_EQ(shrunk->largest_drawn_height, 240.0f);

  // At tick 70 only the clip that names media id 999, which the pool lacks, is under the tick, so
  // nothing draws.
  EXPECT_TRUE(build(b, 70).layers.empty());  // media missing from the pool
}

// The clip covers only tick 2 at 30 fps. The time 3/60 s is 1.5 ticks and rounds up to 2, so it
// draws; 2/60 s is exactly tick 1, so it does not.
TEST(SceneBuilding, TimeAtAnotherRateRoundsHalfAwayFromZero) {
  ProjectBuilder b;
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid(kRed), 2, 1);
  EXPECT_EQ(build_scene(b.project, RationalTime{3, {60, 1}})->layers.size(), 1u);  // 1.5 -> 2
  EXPECT_EQ(build_scene(b.project, RationalTime{2, {60, 1}})->layers.size(), 0u);

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Tick is time * project rate / time rate. For example, 1001 * 1001 / 30000 s at 30 fps gives
  // 1002.001, which becomes 1002, and -1.5 becomes -2. A zero or negative time rate gives 0, and a
  // result outside the int64 range saturates at its limit.
  const std::pair<RationalTime, std::int64_t> cases[] = {
      {{3, {60, 1}}, 2},
      {{-3, {60, 1}}, -2},
      {{5, {30, 1}}, 5},
      {{1001, {30000, 1001}}, 1002},  // 1002.001
      {{1, {30000, 1001}}, 1},  // 1.001 frames
      {{5, {0, 1}}, 0},
      {{5, {30, -1}}, 0},
      {{kMax, {1, 1}}, kMax},  // 30 times too large: saturates instead of wrapping
      {{kMin, {1, 1}}, kMin},
      {{kMax, {30, 1}}, kMax},
  };
  for (const auto& [time, tick] : cases) EXPECT_EQ(project_tick(b.project, time), tick) << time.value;

  // A project whose own rate is 0 also gives tick 0.
  ProjectBuilder bad({0, 1});
  EXPECT_EQ(project_tick(bad.project, RationalTime{5, {0, 1}}), 0);
}

// insert_clip accepts a clip timed at 25 fps on a 30 fps timeline. Building the scene then fails
// with RateMismatch instead of drawing it.
TEST(SceneBuilding, ClipAtAnotherRateFailsWithTheModelError) {
  ProjectBuilder b;
  const auto t = b.track(TrackKind::Sticker);
  auto clip = ProjectBuilder::solid(kRed);
  clip.timeline = models::TimeRange{{0, {25, 1}}, {10, {25, 1}}};
  ASSERT_TRUE(models::insert_clip(b.project.timeline, t, std::move(clip)).has_value());
  auto scene = build_scene(b.project, RationalTime{0, {30, 1}});
  ASSERT_FALSE(scene.has_value());
  EXPECT_EQ(scene.error().kind(), models::ModelError::Kind::RateMismatch);
}

TEST(OutputSize, PresetsAndAuto) {
  struct Case {
    CanvasAspect aspect;
    models::OutputSize size;
  };
  // Auto, with no sized video media, falls back to 1920 by 1080.
  const Case presets[] = {{CanvasAspect::Ratio16x9, {1920, 1080}}, {CanvasAspect::Ratio9x16, {1080, 1920}},
                          {CanvasAspect::Ratio1x1, {1080, 1080}},  {CanvasAspect::Ratio4x5, {1080, 1350}},
                          {CanvasAspect::Ratio21x9, {2520, 1080}}, {CanvasAspect::Auto, {1920, 1080}}};
  for (const Case& c : presets) EXPECT_EQ(output_size(ProjectBuilder({30, 1}, c.aspect).project), c.size);

  ProjectBuilder b({30, 1}, CanvasAspect::Auto);
  const auto still = b.media("/s.png", 4000, 4000, false, true);
  const auto audio = b.media("/a.wav", 0, 0, true);
  const auto odd = b.media("/v.mp4", 1081, 721);
  const auto big = b.media("/b.mp4", 3000, 2000);
  const auto on_audio = b.track(TrackKind::Audio);
  const auto v = b.track(TrackKind::Video, /*enabled=*/false);
  b.put(v, b.media_clip(still, 0, 10), 0, 10);
  b.put(v, b.media_clip(audio, 0, 10), 10, 10);
  // The still and the audio media leave Auto at its default size.
  EXPECT_EQ(output_size(b.project), (models::OutputSize{1920, 1080}));
  b.put(v, b.media_clip(odd, 0, 10), 20, 10);
  // A 1081 by 721 source gives 1080 by 720, rounded down to even numbers. The track holding it is
  // disabled yet still counts.
  EXPECT_EQ(output_size(b.project), (models::OutputSize{1080, 720}));  // disabled tracks count
  b.put(on_audio, b.media_clip(big, 0, 10), 0, 10);
  EXPECT_EQ(output_size(b.project), (models::OutputSize{1080, 720}));  // Audio tracks do not
}

// Layers use three forms: a solid sized in pixels, a text sized by a scale factor, and an SDF
// shape with pad and stroke.
TEST(RescaleScene, FitsAndCentres) {
  Scene s;
  s.width = 1920;
  s.height = 1080;
  SceneLayer solid{LayerKind{LayerKind::Solid{kRed}}, {960, 540}, {0.5f, 0.5f}, {}, {LayerSize::Pixels{1920, 1080}},
                   0, 1};
  SceneLayer text{LayerKind{LayerKind::Text{"a", {}}}, {0, 0}, {0.5f, 0.5f}, {}, {LayerSize::Scale{2.0f}}, 0, 1};
  SceneLayer sdf{LayerKind{LayerKind::SdfShape{shapes::SdfParams::round_rect(8), kRed,
                                               shapes::SdfStroke{kBlue, 4.0f}, 4.0f}},
                 {100, 100}, {0.5f, 0.5f}, {}, {LayerSize::Pixels{108, 108}}, 0, 1};
  s.layers = {solid, text, sdf};

  rescale_scene(s, 1080, 1080);
  // k is the fit factor 1080 / 1920. The 1920 by 1080 content becomes 1080 by 607.5 and is centred
  // with a top offset of (1080 - 607.5) / 2 = 236.25. So the text at y 0 moves to 236.25, and the
  // solid's centre 540 * k + 236.25 stays at 540.
  const float k = 0.5625f;
  EXPECT_EQ(s.width, 1080u);
  EXPECT_EQ(s.height, 1080u);
  EXPECT_FLOAT_EQ(s.layers[0].center.x, 540.0f);
  EXPECT_FLOAT_EQ(s.layers[0].center.y, 540.0f);
  EXPECT_FLOAT_EQ(pixels_of(s.layers[0]).width, 1080.0f);
  EXPECT_FLOAT_EQ(pixels_of(s.layers[0]).height, 607.5f);
  EXPECT_FLOAT_EQ(s.layers[1].center.y, 236.25f);
  EXPECT_FLOAT_EQ(s.layers[1].size.scale()->factor, 2.0f * k);
  const auto* shape = s.layers[2].body.get_if<LayerKind::SdfShape>();
  EXPECT_FLOAT_EQ(shape->pad, 4.0f * k);
  EXPECT_FLOAT_EQ(shape->stroke->width, 4.0f * k);
  // Pad and stroke width scale by k, while the shape parameters keep their values.
  EXPECT_EQ(shape->params.radius, 8.0f);  // shape parameters stay

  // A scene of size 0 is left as it is, and so is a target width of 0.
  Scene empty;
  rescale_scene(empty, 100, 100);
  EXPECT_EQ(empty.width, 0u);
  rescale_scene(s, 0, 10);
  EXPECT_EQ(s.width, 1080u);
}

}  // namespace
}  // namespace pelorin::render
