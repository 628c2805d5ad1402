/*
 * Tests the edits on a shape generator's parameters. set_shape_param stores a constant,
 * animate_shape_param adds or replaces a keyframe at a tick, and remove_shape_keyframe deletes
 * one. Helpers build a red 100x50 rectangle, with or without a black stroke, and a strokeless
 * star. A case table pins each rejection message in the order the checks fire, for both set and
 * animate, and requires a rejected edit to leave the generator unchanged. Later tests trace each
 * parameter to its field, the keyframe merge and collapse rules, easing validation ahead of every
 * other check, and messages for missing keyframes.
 */
#include "shape_edits.hpp"
#include "pelorin/testing/model_builders.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pelorin::models {
namespace {

// NaN shows that the range checks reject non-finite values rather than letting comparisons with
// NaN slip through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using test_support::message_of;

Generator rectangle(bool with_stroke) {
  Generator::Shape s;
  s.shape = Shape{Shape::Rectangle{}};
  s.rgba = ColorParam::constant({255, 0, 0, 255});
  s.width = ScalarParam::constant(100.0f);
  s.height = ScalarParam::constant(50.0f);
  s.corner_radius = ScalarParam::constant(0.0f);
  // The stroke is black with a constant width of 2, well inside the 0..=512 range.
  if (with_stroke) s.stroke = ShapeStroke{ColorParam::constant({0, 0, 0, 255}), ScalarParam::constant(2.0f)};
  return Generator{s};
}

Generator star() {
  Generator g = rectangle(false);
  // The star keeps the rectangle's fill, size and corner radius and has no stroke, so stroke edits
  // on it fail.
  std::get<Generator::Shape>(g.value).shape = Shape{Shape::Star{5, ScalarParam::constant(0.5f)}};
  return g;
}

// std::get throws if the generator is not a shape, so this is only called on shape helpers.
const Generator::Shape& shape_of(const Generator& g) { return std::get<Generator::Shape>(g.value); }

// One value of each kind, used to trigger the expected-type checks.
const ParamValue kScalar = ParamValue::scalar(1.0f);
const ParamValue kColor = ParamValue::color({1, 2, 3, 4});
const ParamValue kVec2 = ParamValue::vec2({1.0f, 2.0f});

// Messages are compared in full, including the em dash.
const char* kNoStroke = "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first";
const char* kNotShape = "invalid parameter: shape parameters apply only to shape generator clips";
const char* kNotStar = "invalid parameter: inner_ratio applies only to star shapes";
const char* kScalar_ = "invalid parameter: expected a scalar value";
const char* kColor_ = "invalid parameter: expected a color value";
const char* kSize = "invalid parameter: shape size must be positive and at most 8192 reference px";
const char* kCorner = "invalid parameter: corner radius must be in 0..=8192 reference px";
const char* kRatio = "invalid parameter: star inner_ratio must be in 0..=1";
const char* kStroke = "invalid parameter: stroke width must be in 0..=512 reference px";

struct EditCase {
  const char* name;
  Generator generator;
  ShapeParam param;
  ParamValue value;
  const char* message;  // "ok" when the edit is taken
};

// Every check, run through both set_shape_param and animate_shape_param: they share their
// checks and messages.
TEST(ShapeParamEdits, ChecksInOrder) {
  const Generator text{Generator::Text{"t", {}}};
  // The cases pin the check order. Not-a-shape comes first. For InnerRatio, the star check runs
  // before the type check, so a rectangle given a colour reports kNotStar. A missing stroke is
  // reported before a wrong value type. The type check runs before the range check. All bounds are
  // inclusive: inner ratio 0..=1, stroke 0..=512, corner 0..=8192, and size greater than 0 and at
  // most 8192.
  const EditCase cases[] = {
      {"text content", text, ShapeParam::Width, kScalar, kNotShape},
      {"solid colour", Generator{Generator::SolidColor{}}, ShapeParam::Fill, kColor, kNotShape},
      {"inner ratio of a rectangle, colour value", rectangle(true), ShapeParam::InnerRatio, kColor, kNotStar},
      {"inner ratio of a star, colour value", star(), ShapeParam::InnerRatio, kColor, kScalar_},
      {"inner ratio 0", star(), ShapeParam::InnerRatio, ParamValue::scalar(0.0f), "ok"},
      {"inner ratio 1", star(), ShapeParam::InnerRatio, ParamValue::scalar(1.0f), "ok"},
      {"inner ratio 1.5", star(), ShapeParam::InnerRatio, ParamValue::scalar(1.5f), kRatio},
      {"inner ratio NaN", star(), ShapeParam::InnerRatio, ParamValue::scalar(kNaN), kRatio},
      {"stroke width without stroke", rectangle(false), ShapeParam::StrokeWidth, kColor, kNoStroke},
      {"stroke colour without stroke", rectangle(false), ShapeParam::StrokeColor, kScalar, kNoStroke},
      {"stroke width 512", rectangle(true), ShapeParam::StrokeWidth, ParamValue::scalar(512.0f), "ok"},
      {"stroke width 512.5", rectangle(true), ShapeParam::StrokeWidth, ParamValue::scalar(512.5f), kStroke},
      {"stroke width -1", rectangle(true), ShapeParam::StrokeWidth, ParamValue::scalar(-1.0f), kStroke},
      {"stroke width as colour", rectangle(true), ShapeParam::StrokeWidth, kColor, kScalar_},
      {"stroke colour as scalar", rectangle(true), ShapeParam::StrokeColor, kScalar, kColor_},
      {"stroke colour", rectangle(true), ShapeParam::StrokeColor, kColor, "ok"},
      {"width 0", rectangle(false), ShapeParam::Width, ParamValue::scalar(0.0f), kSize},
      {"width -1", rectangle(false), ShapeParam::Width, ParamValue::scalar(-1.0f), kSize},
      {"width NaN", rectangle(false), ShapeParam::Width, ParamValue::scalar(kNaN), kSize},
      {"width 8192", rectangle(false), ShapeParam::Width, ParamValue::scalar(8192.0f), "ok"},
      {"width as vec2", rectangle(false), ShapeParam::Width, kVec2, kScalar_},
      {"height 8193", rectangle(false), ShapeParam::Height, ParamValue::scalar(8193.0f), kSize},
      {"height 1", rectangle(false), ShapeParam::Height, ParamValue::scalar(1.0f), "ok"},
      {"corner radius 0", rectangle(false), ShapeParam::CornerRadius, ParamValue::scalar(0.0f), "ok"},
      {"corner radius -0.5", rectangle(false), ShapeParam::CornerRadius, ParamValue::scalar(-0.5f), kCorner},
      {"corner radius 8192", rectangle(false), ShapeParam::CornerRadius, ParamValue::scalar(8192.0f), "ok"},
      {"fill as scalar", rectangle(false), ShapeParam::Fill, kScalar, kColor_},
      {"fill as vec2", rectangle(false), ShapeParam::Fill, kVec2, kColor_},
      {"fill", rectangle(false), ShapeParam::Fill, kColor, "ok"},
  };
  for (const EditCase& c : cases) {
    Generator set = c.generator;
    // message_of yields "ok" for a taken edit, so one expected string covers both outcomes.
    EXPECT_EQ(message_of(set_shape_param(set, c.param, c.value)), c.message) << "set: " << c.name;
    Generator animated = c.generator;
    // Tick 7 with ease_in is valid, so only the parameter checks can fail here.
    EXPECT_EQ(message_of(animate_shape_param(animated, c.param, 7, c.value, Easing::ease_in())), c.message)
        << "animate: " << c.name;
    // A rejected edit must not touch the generator, in either path.
    if (std::string(c.message) != "ok") {
      EXPECT_EQ(set, c.generator) << c.name;
      EXPECT_EQ(animated, c.generator) << c.name;
    }
  }
}

TEST(ShapeParamEdits, EachParameterReachesItsField) {
  Generator g = star();
  // Adding a stroke to the star makes every parameter applicable at once.
  std::get<Generator::Shape>(g.value).stroke =
      ShapeStroke{ColorParam::constant({0, 0, 0, 255}), ScalarParam::constant(2.0f)};
  ASSERT_TRUE(set_shape_param(g, ShapeParam::Width, ParamValue::scalar(11.0f)));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::Height, ParamValue::scalar(12.0f)));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::CornerRadius, ParamValue::scalar(13.0f)));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::InnerRatio, ParamValue::scalar(0.25f)));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::Fill, ParamValue::color({1, 1, 1, 1})));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::StrokeColor, ParamValue::color({2, 2, 2, 2})));
  ASSERT_TRUE(set_shape_param(g, ShapeParam::StrokeWidth, ParamValue::scalar(14.0f)));
  const Generator::Shape& s = shape_of(g);
  EXPECT_EQ(s.width, ScalarParam::constant(11.0f));
  EXPECT_EQ(s.height, ScalarParam::constant(12.0f));
  EXPECT_EQ(s.corner_radius, ScalarParam::constant(13.0f));
  EXPECT_EQ(std::get<Shape::Star>(s.shape.value).inner_ratio, ScalarParam::constant(0.25f));
  EXPECT_EQ(s.rgba, ColorParam::constant({1, 1, 1, 1}));
  EXPECT_EQ(s.stroke->rgba, ColorParam::constant({2, 2, 2, 2}));
  EXPECT_EQ(s.stroke->width, ScalarParam::constant(14.0f));
}

TEST(ShapeParamEdits, ConstantsAndKeyframes) {
  Generator g = rectangle(false);
  // Animating a constant drops the constant: only the new keyframe remains.
  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Width, 0, ParamValue::scalar(10.0f), Easing::linear()));
  EXPECT_EQ(shape_of(g).width, ScalarParam::keyframed({{0, 10.0f, Easing::linear()}}));
  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Width, 30, ParamValue::scalar(20.0f), Easing::ease_out()));
  // A keyframe at a tick already taken replaces both the value and the easing of the old one, with
  // no duplicate added.
  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Width, 0, ParamValue::scalar(15.0f), Easing::ease_in()));
  EXPECT_EQ(shape_of(g).width,
            ScalarParam::keyframed({{0, 15.0f, Easing::ease_in()}, {30, 20.0f, Easing::ease_out()}}));

  // Setting a constant discards every keyframe.
  ASSERT_TRUE(set_shape_param(g, ShapeParam::Width, ParamValue::scalar(40.0f)));
  EXPECT_EQ(shape_of(g).width, ScalarParam::constant(40.0f));

  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Fill, 5, ParamValue::color({9, 9, 9, 9}), Easing::linear()));
  EXPECT_EQ(shape_of(g).rgba, ColorParam::keyframed({{5, {9, 9, 9, 9}, Easing::linear()}}));
}

TEST(ShapeParamEdits, BezierEasingIsCheckedFirst) {
  const char* bezier = "invalid parameter: bezier easing x control points must be in 0..=1";
  Generator text{Generator::Text{"t", {}}};
  // Easing is validated before anything else: a text generator given a colour value reports the
  // bezier x range, not kNotShape.
  EXPECT_EQ(message_of(animate_shape_param(text, ShapeParam::Width, 0, kColor, Easing::bezier(2, 0, 0.5f, 1))),
            bezier);
  Generator g = rectangle(false);
  // Without easing checked first, this strokeless rectangle would report kNoStroke.
  EXPECT_EQ(message_of(animate_shape_param(g, ShapeParam::StrokeWidth, 0, kScalar, Easing::bezier(0, kNaN, 0, 1))),
            "invalid parameter: bezier easing has non-finite control point");
  // Only the x control points are bounded, and y values such as -3 and 4 are accepted.
  EXPECT_TRUE(animate_shape_param(g, ShapeParam::Width, 0, kScalar, Easing::bezier(0, -3, 1, 4)));
}

TEST(ShapeParamEdits, RemovingKeyframes) {
  Generator g = rectangle(false);
  // A param with no keyframe at the tick reports the param's name and the tick, and a constant
  // param has none.
  EXPECT_EQ(message_of(remove_shape_keyframe(g, ShapeParam::Width, 12)),
            "invalid parameter: no Width keyframe at tick 12");
  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Width, 3, ParamValue::scalar(10.0f), Easing::linear()));
  ASSERT_TRUE(animate_shape_param(g, ShapeParam::Width, 9, ParamValue::scalar(30.0f), Easing::linear()));
  EXPECT_EQ(message_of(remove_shape_keyframe(g, ShapeParam::Width, -4)),
            "invalid parameter: no Width keyframe at tick -4");
  ASSERT_TRUE(remove_shape_keyframe(g, ShapeParam::Width, 3));
  ASSERT_TRUE(remove_shape_keyframe(g, ShapeParam::Width, 9));
  // Removing keyframe 3 and then keyframe 9, the last one, leaves a constant holding 30, the value
  // of the last removed keyframe.
  EXPECT_EQ(shape_of(g).width, ScalarParam::constant(30.0f));

  // Removal runs the same structural checks and messages as set and animate.
  EXPECT_EQ(message_of(remove_shape_keyframe(g, ShapeParam::StrokeWidth, 0)), kNoStroke);
  EXPECT_EQ(message_of(remove_shape_keyframe(g, ShapeParam::InnerRatio, 0)), kNotStar);
  Generator text{Generator::Text{"t", {}}};
  EXPECT_EQ(message_of(remove_shape_keyframe(text, ShapeParam::Fill, 0)), kNotShape);

  const struct {
    ShapeParam param;
    const char* name;
  } names[] = {{ShapeParam::Width, "Width"},         {ShapeParam::Height, "Height"},
               {ShapeParam::CornerRadius, "CornerRadius"}, {ShapeParam::InnerRatio, "InnerRatio"},
               {ShapeParam::Fill, "Fill"},           {ShapeParam::StrokeColor, "StrokeColor"},
               {ShapeParam::StrokeWidth, "StrokeWidth"}};
  for (const auto& n : names) {
    Generator s = star();
    // A stroked star passes every structural check, so only the missing-keyframe error can remain.
    std::get<Generator::Shape>(s.value).stroke =
        ShapeStroke{ColorParam::constant({0, 0, 0, 255}), ScalarParam::constant(2.0f)};
    EXPECT_EQ(message_of(remove_shape_keyframe(s, n.param, 12)),
              std::string("invalid parameter: no ") + n.name + " keyframe at tick 12");
  }
}

}  // namespace
}  // namespace pelorin::models
