// The shape record, the padding rules and the packing of the uniform block.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "pelorin/shapes/sdf.hpp"
#include "pelorin/testing/sdf_reference.hpp"

namespace pelorin::shapes {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The block as the GPU sees it: 24 floats, lane 4 * field + component.
std::array<float, 24> lanes(const Sdf& u) {
  // The array starts zeroed and is filled by a raw byte copy of the block, so each test sees the
  // fields in the order and layout they are uploaded in, not as read by name.
  std::array<float, 24> out{};
  std::memcpy(out.data(), &u, sizeof u);
  return out;
}

// Each factory's kind must equal the integer that the block carries in geo.z, which the shader's
// dispatch reads. Renumbering the enum would draw the wrong shape and still compile.
TEST(SdfParams, KindValuesAreWhatTheShaderReads) {
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::round_rect(3).kind), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::ellipse().kind), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::star(5, 0.5f, 0).kind), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::line().kind), 3u);
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::arrow().kind), 4u);
  EXPECT_EQ(static_cast<std::uint32_t>(SdfParams::heart().kind), 5u);
}

// polygon raises fewer than 3 sides to 3 and has no upper bound. It is a star whose inner ratio is
// cos(π/n), which puts the inner vertices on the edge midpoints.
TEST(SdfParams, PolygonIsAStarWithInnerVerticesOnTheEdgeMidpoints) {
  struct Case {
    std::uint32_t sides;
    std::uint32_t points;
  };
  for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 4}, Case{6, 6},
                       Case{25, 25}, Case{std::numeric_limits<std::uint32_t>::max(),
                                           std::numeric_limits<std::uint32_t>::max()}}) {
    SCOPED_TRACE(c.sides);
    const SdfParams p = SdfParams::polygon(c.sides, 7.5f);
    EXPECT_EQ(p.kind, SdfShapeKind::Star);
    EXPECT_EQ(p.points, c.points);
    // The comparison is exact, so polygon must compute the same single-precision expression,
    // cos(kPi / points).
    EXPECT_EQ(p.inner, std::cos(kPi / static_cast<float>(c.points)));
    EXPECT_EQ(p.rounding, 7.5f);
  }
  // Two sides becomes a triangle: cos(π/3) = 0.5. A square gives cos(π/4) ≈ 0.7071.
  EXPECT_NEAR(SdfParams::polygon(2, 0).inner, 0.5f, 1e-6f);
  EXPECT_NEAR(SdfParams::polygon(4, 0).inner, 0.70710678f, 1e-6f);
}

models::Shape star_shape(std::uint32_t points, models::ScalarParam inner) {
  return models::Shape{models::Shape::Star{points, std::move(inner)}};
}

// The rounding argument 6.5 becomes the rectangle's corner radius and the polygon or star
// rounding. Polygon{1} is raised to 3 sides, as polygon() does, while a star keeps 900 points
// unclamped. Path has no signed-distance kind and yields nullopt.
TEST(SdfParamsForShape, EachModelShapeMapsToItsKind) {
  using S = models::Shape;
  struct Case {
    const char* name;
    S shape;
    std::optional<SdfParams> want;
  };
  const Case cases[] = {
      {"rectangle", S{S::Rectangle{}}, SdfParams::round_rect(6.5f)},
      {"ellipse", S{S::Ellipse{}}, SdfParams::ellipse()},
      {"polygon", S{S::Polygon{5}}, SdfParams::polygon(5, 6.5f)},
      {"degenerate polygon", S{S::Polygon{1}}, SdfParams::polygon(3, 6.5f)},
      {"star", star_shape(7, models::ScalarParam::constant(0.25f)), SdfParams::star(7, 0.25f, 6.5f)},
      {"star keeps its stored points", star_shape(900, models::ScalarParam::constant(0.5f)),
       SdfParams::star(900, 0.5f, 6.5f)},
      {"line", S{S::Line{}}, SdfParams::line()},
      {"arrow", S{S::Arrow{}}, SdfParams::arrow()},
      {"heart", S{S::Heart{}}, SdfParams::heart()},
      {"path", S{S::Path{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sdf_params_for(c.shape, 6.5f, 0.0), c.want);
  }
}

TEST(SdfParamsForShape, StarInnerRatioIsSampledAndClamped) {
  using KF = models::Keyframe<float>;
  // At ticks 0 and 10 the raw ratios are 0.2 and 1.8, so this ramp exercises both the sampled
  // value and the upper clamp.
  const auto ramp = models::ScalarParam::keyframed({KF{0, 0.2f, {}}, KF{10, 1.8f, {}}});
  struct Case {
    models::ScalarParam inner;
    double tick;
    float want;
  };
  // The clamp keeps inner in [0, 1]. A negative value or NaN gives 0, +infinity gives 1, and an
  // empty keyframe list falls back to 0.5.
  const Case cases[] = {
      {ramp, 0.0, 0.2f},
      {ramp, 5.0, 1.0f},    // 1.0 exactly on the way up
      {ramp, 10.0, 1.0f},   // 1.8 clamped
      {models::ScalarParam::constant(-0.3f), 0.0, 0.0f},
      {models::ScalarParam::constant(std::numeric_limits<float>::quiet_NaN()), 0.0, 0.0f},
      {models::ScalarParam::constant(std::numeric_limits<float>::infinity()), 0.0, 1.0f},
      // A keyframe list emptied in a stored project reads as a new star's ratio.
      {models::ScalarParam::keyframed({}), 3.0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    const auto p = sdf_params_for(star_shape(5, c.inner), 0.0f, c.tick);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->inner, c.want, 1e-6f);
  }
}

// Padding is 2 px plus half the stroke width. A stroke of width 6 gives 2 + 6 / 2 = 5, and no
// stroke or width 0 gives 2.
TEST(SdfPadding, LeavesRoomForTheRampAndHalfTheStroke) {
  EXPECT_EQ(sdf_padding(std::nullopt), 2.0f);
  EXPECT_EQ(sdf_padding(0.0f), 2.0f);
  EXPECT_EQ(sdf_padding(6.0f), 5.0f);
}

SdfLayer sample_layer() {
  // This matches the layout in scene building: a 100 × 60 shape (half extents 50, 30) in a layout
  // box padded by 2 px on each side, 104 × 64. The fill (255, 0, 51, 102) becomes 1, 0, 0.2, 0.4.
  SdfLayer l;
  l.center_x = 300.0f;
  l.center_y = 200.0f;
  l.width = 104.0f;
  l.height = 64.0f;
  l.opacity = 0.75f;
  l.params = SdfParams::round_rect(9.0f);
  l.half_width = 50.0f;
  l.half_height = 30.0f;
  l.fill = {255, 0, 51, 102};
  return l;
}

TEST(SdfUniform, FillsEveryLaneOfTheBlock) {
  SdfLayer l = sample_layer();
  l.stroke = SdfStroke{{0, 255, 0, 255}, 4.0f};
  const auto v = lanes(sdf_uniform(l, 800, 400));
  // On an 800 × 400 canvas the box scales to 0.26 and −0.32 in clip space, with y negated because
  // the canvas grows downward. The centre (300, 200) lands at (−0.25, 0). The opacity goes in
  // trans_opacity.z and the stroke width 4 in .w. The geo lanes hold half extents 50, 30, kind 0
  // and radius 9. The star lanes end with half the layout box, 52 and 32.
  const std::array<float, 24> want{
      1.0f, 0.0f, 0.2f, 0.4f,                    // fill
      0.0f, 1.0f, 0.0f, 1.0f,                    // stroke_color
      2.0f * 104.0f / 800.0f, -0.0f, -0.0f, -2.0f * 64.0f / 400.0f,  // linear, no rotation
      2.0f * 300.0f / 800.0f - 1.0f, 1.0f - 2.0f * 200.0f / 400.0f, 0.75f, 4.0f,  // trans_opacity
      50.0f, 30.0f, 0.0f, 9.0f,                  // geo
      0.0f, 0.0f, 52.0f, 32.0f,                  // star
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_FLOAT_EQ(v[i], want[i]) << "lane " << i;
  }
}

// Per the cases below, the brace initialiser's 4 shows up as a round rect's radius in geo.w, and 6
// as a star's rounding. The 7 and 0.25 show up as a star's points and inner ratio in star.xy.
// Every other kind must leave those lanes 0.
TEST(SdfUniform, KindLanesCarryOnlyTheKindsOwnFields) {
  struct Case {
    SdfShapeKind kind;
    float geo_z, geo_w, star_x, star_y;
  };
  // Every field set, so a lane that reads a field of another kind shows up.
  for (const Case c : {Case{SdfShapeKind::RoundRect, 0, 4, 0, 0}, Case{SdfShapeKind::Ellipse, 1, 0, 0, 0},
                       Case{SdfShapeKind::Star, 2, 6, 7, 0.25f}, Case{SdfShapeKind::Line, 3, 0, 0, 0},
                       Case{SdfShapeKind::Arrow, 4, 0, 0, 0}, Case{SdfShapeKind::Heart, 5, 0, 0, 0}}) {
    SCOPED_TRACE(c.geo_z);
    SdfLayer l = sample_layer();
    l.params = SdfParams{c.kind, 4.0f, 7, 0.25f, 6.0f};
    const Sdf u = sdf_uniform(l, 800, 400);
    EXPECT_EQ(u.geo.z, c.geo_z);
    EXPECT_EQ(u.geo.w, c.geo_w);
    EXPECT_EQ(u.star.x, c.star_x);
    EXPECT_EQ(u.star.y, c.star_y);
  }
}

TEST(SdfUniform, AStrokeThatDrawsNothingCountsAsNoStroke) {
  // With no stroke, the stroke colour and the width lane stay zero. A stroke of width 0, negative
  // or NaN must give a block equal to this one.
  const Sdf plain = sdf_uniform(sample_layer(), 800, 400);
  EXPECT_EQ(plain.stroke_color, UniformVec4{});
  EXPECT_EQ(plain.trans_opacity.w, 0.0f);
  for (const float width : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(width);
    SdfLayer l = sample_layer();
    l.stroke = SdfStroke{{9, 9, 9, 255}, width};
    EXPECT_EQ(sdf_uniform(l, 800, 400), plain);
  }
}

// Canvas pixel (+y down) of a unit-quad corner after the vertex stage.
std::array<float, 2> canvas_point(const Sdf& u, std::uint32_t vertex, float cw, float ch) {
  // reference::vs is the vertex stage run on the CPU. Clip x in [−1, 1] maps to [0, cw], and clip
  // y is flipped back to +y down. For example, clip x −0.38 gives 0.62 · 400 = 248.
  const reference::VertexOutput o = reference::vs(u, vertex);
  return {(o.position.x + 1.0f) * cw / 2.0f, (1.0f - o.position.y) * ch / 2.0f};
}

// The quad spans the padded layout box, ±52 × ±32 about (300, 200), not the shape's 50 × 30 half
// extents. Hence the corners at 248 and 352.
TEST(SdfUniform, QuadLandsOnTheCanvasAndTurnsClockwise) {
  SdfLayer l = sample_layer();
  // Vertex 0 is the quad's top-left corner, vertex 5 its bottom-right.
  Sdf u = sdf_uniform(l, 800, 400);
  auto tl = canvas_point(u, 0, 800, 400);
  auto br = canvas_point(u, 5, 800, 400);
  EXPECT_NEAR(tl[0], 248.0f, 1e-3f);
  EXPECT_NEAR(tl[1], 168.0f, 1e-3f);
  EXPECT_NEAR(br[0], 352.0f, 1e-3f);
  EXPECT_NEAR(br[1], 232.0f, 1e-3f);

  // A quarter turn clockwise takes the top-left corner to the top-right.
  l.rotation = kPi / 2.0f;
  u = sdf_uniform(l, 800, 400);
  tl = canvas_point(u, 0, 800, 400);
  EXPECT_NEAR(tl[0], 300.0f + 32.0f, 1e-3f);
  EXPECT_NEAR(tl[1], 200.0f - 52.0f, 1e-3f);
  // The local frame does not turn with the quad: it spans the quad's own half extents.
  EXPECT_FLOAT_EQ(reference::vs(u, 0).local.x, -52.0f);
  EXPECT_FLOAT_EQ(reference::vs(u, 0).local.y, -32.0f);
  EXPECT_FLOAT_EQ(reference::vs(u, 5).local.x, 52.0f);
  EXPECT_FLOAT_EQ(reference::vs(u, 5).local.y, 32.0f);
}

}  // namespace
}  // namespace pelorin::shapes
