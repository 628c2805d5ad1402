// Descriptors turned into model content, and the text-style keywords, checked against the
// model records they produce.
#include <gtest/gtest.h>

#include <string>

#include "descriptors.hpp"
#include "embedded.hpp"
#include "pelorin/models/generator.hpp"

namespace pelorin::py {
namespace {

using testing::describe;
using testing::failure;

// Runs `code` with the module imported and returns the object it left in `value`.
Ref evaluate(const std::string& code) {
  // Each call gets a fresh scope holding only the builtins, and the code runs as a module body
  // after importing pelorin. A failure is printed with its traceback and counted as a test
  // failure. The object bound to `value` is returned.
  PyObject* scope = PyDict_New();
  PyDict_SetItemString(scope, "__builtins__", PyEval_GetBuiltins());
  const std::string full = "import pelorin\n" + code;
  PyObject* done = PyRun_String(full.c_str(), Py_file_input, scope, scope);
  EXPECT_NE(done, nullptr) << code;
  if (done == nullptr) PyErr_Print();
  Py_XDECREF(done);
  // The object is taken out of the scope before the scope's own reference is dropped on the next
  // line. If the code never bound `value`, the lookup gives null.
  Ref value = Ref::borrow(PyDict_GetItemString(scope, "value"));
  Py_DECREF(scope);
  return value;
}

// On a failed conversion the failure text is recorded and an empty Generator is returned, so the
// caller's own checks still run and fail.
models::Generator content_of(const std::string& code) {
  Ref object = evaluate("value = " + code);
  auto content = content_from_py(object.get());
  EXPECT_TRUE(content.has_value()) << code << ": " << failure(content);
  return content ? *content : models::Generator{};
}

// When the content holds something other than a shape, a static default shape is returned instead.
// Callers therefore always get a reference to read, even after the failure has been recorded.
const models::Generator::Shape& shape_of(const models::Generator& content) {
  static const models::Generator::Shape none{};
  const auto* shape = std::get_if<models::Generator::Shape>(&content.value);
  EXPECT_NE(shape, nullptr);
  return shape ? *shape : none;
}

// A keyframed parameter records a failure and yields -1 here (or a default colour in the overload
// below), a value no case expects.
float constant(const models::ScalarParam& param) {
  EXPECT_TRUE(param.is_constant());
  return param.constant_value() ? *param.constant_value() : -1.0f;
}

models::Color constant(const models::ColorParam& param) {
  EXPECT_TRUE(param.is_constant());
  return param.constant_value() ? *param.constant_value() : models::Color{};
}

constexpr models::Color kWhite{255, 255, 255, 255};

TEST(ContentFromPy, TextWithDefaultsHoldsTheDefaultStyle) {
  const models::Generator content = content_of("pelorin.Text('Hi')");
  const auto* text = std::get_if<models::Generator::Text>(&content.value);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content, "Hi");
  const models::TextStyle& style = text->style;
  EXPECT_EQ(style.font, "");
  EXPECT_EQ(style.size, 90.0f);
  EXPECT_EQ(style.fill, kWhite);
  EXPECT_EQ(style.line_spacing, 1.2f);
  EXPECT_EQ(style.letter_spacing, 0.0f);
  EXPECT_EQ(style.align_h, models::TextAlignH::Center);
  EXPECT_EQ(style.align_v, models::TextAlignV::Middle);
  EXPECT_EQ(style.case_, models::TextCase::Normal);
  EXPECT_TRUE(style.wrap);
  EXPECT_FALSE(style.bold || style.italic || style.underline);
  EXPECT_FALSE(style.stroke || style.background || style.shadow || style.effect_preset);
}

// Case and align words match regardless of ASCII case, and align is (horizontal, vertical).
// TextStroke('red') gets width 6, and the second TextBackground argument sets 7.
// TextShadow('black', distance=3) keeps 0.15 for its other number while the distance becomes 3.
TEST(ContentFromPy, TextCarriesEveryValue) {
  const models::Generator content = content_of(
      "pelorin.Text('x', font='Serif', size=40, color=(1, 2, 3, 4), bold=True, italic=True, "
      "underline=True, case='TITLE', letter_spacing=2.5, line_spacing=0.5, align=('RIGHT', 'Bottom'), "
      "wrap=False, stroke=pelorin.TextStroke('red'), background=pelorin.TextBackground('blue', 7), "
      "shadow=pelorin.TextShadow('black', distance=3))");
  const auto& style = std::get<models::Generator::Text>(content.value).style;
  EXPECT_EQ(style.font, "Serif");
  EXPECT_EQ(style.size, 40.0f);
  EXPECT_EQ(style.fill, (models::Color{1, 2, 3, 4}));
  EXPECT_TRUE(style.bold && style.italic && style.underline);
  EXPECT_EQ(style.case_, models::TextCase::Title);
  EXPECT_EQ(style.letter_spacing, 2.5f);
  EXPECT_EQ(style.line_spacing, 0.5f);
  EXPECT_EQ(style.align_h, models::TextAlignH::Right);
  EXPECT_EQ(style.align_v, models::TextAlignV::Bottom);
  EXPECT_FALSE(style.wrap);
  EXPECT_EQ(style.stroke, (models::TextStroke{{255, 0, 0, 255}, 6.0f}));
  EXPECT_EQ(style.background, (models::TextBackground{{0, 0, 255, 255}, 7.0f}));
  EXPECT_EQ(style.shadow, (models::TextShadow{{0, 0, 0, 255}, 0.15f, 3.0f}));
  EXPECT_FALSE(style.effect_preset);
}

TEST(ContentFromPy, SolidIsAPlainColour) {
  const models::Generator content = content_of("pelorin.Solid((10, 20, 30))");
  const auto* solid = std::get_if<models::Generator::SolidColor>(&content.value);
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(solid->rgba, (models::Color{10, 20, 30, 255}));
}

// Rect, Ellipse, Arrow and Heart take width, height, colour and corner radius in that order, while
// Polygon takes its side count first. Each value becomes a constant parameter, and no stroke is
// set unless one is given.
TEST(ContentFromPy, BoxShapesCarryTheirGeometry) {
  struct Case {
    const char* code;
    models::Shape::Kind kind;
  };
  for (const Case& c : {Case{"pelorin.Rect(10, 20, 'red', 3)", models::Shape::Kind::Rectangle},
                        Case{"pelorin.Ellipse(10, 20, 'red', 3)", models::Shape::Kind::Ellipse},
                        Case{"pelorin.Arrow(10, 20, 'red', 3)", models::Shape::Kind::Arrow},
                        Case{"pelorin.Heart(10, 20, 'red', 3)", models::Shape::Kind::Heart},
                        Case{"pelorin.Polygon(6, 10, 20, 'red', 3)", models::Shape::Kind::Polygon}}) {
    SCOPED_TRACE(c.code);
    const models::Generator content = content_of(c.code);
    const auto& shape = shape_of(content);
    EXPECT_EQ(shape.shape.kind(), c.kind);
    EXPECT_EQ(constant(shape.width), 10.0f);
    EXPECT_EQ(constant(shape.height), 20.0f);
    EXPECT_EQ(constant(shape.corner_radius), 3.0f);
    EXPECT_EQ(constant(shape.rgba), (models::Color{255, 0, 0, 255}));
    EXPECT_FALSE(shape.stroke);
  }
  // Given only the side count, Polygon still stores 6 sides in its own geometry.
  const models::Generator polygon_content = content_of("pelorin.Polygon(6)");
  const auto& polygon = shape_of(polygon_content);
  EXPECT_EQ(std::get<models::Shape::Polygon>(polygon.shape.value).sides, 6u);
}

// color=None gives a white fill, and the size defaults to 200 by 200 with square corners.
TEST(ContentFromPy, DefaultsAndWhiteFill) {
  const models::Generator rect_content = content_of("pelorin.Rect(color=None)");
  const auto& rect = shape_of(rect_content);
  EXPECT_EQ(constant(rect.width), 200.0f);
  EXPECT_EQ(constant(rect.height), 200.0f);
  EXPECT_EQ(constant(rect.corner_radius), 0.0f);
  EXPECT_EQ(constant(rect.rgba), kWhite);
}

// The length goes into width and the thickness into height. The corner radius stays 0 and the fill
// defaults to white.
TEST(ContentFromPy, LineIsLengthByThicknessWithoutCorners) {
  const models::Generator line_content = content_of("pelorin.Line(300, 4)");
  const auto& line = shape_of(line_content);
  EXPECT_EQ(line.shape.kind(), models::Shape::Kind::Line);
  EXPECT_EQ(constant(line.width), 300.0f);
  EXPECT_EQ(constant(line.height), 4.0f);
  EXPECT_EQ(constant(line.corner_radius), 0.0f);
  EXPECT_EQ(constant(line.rgba), kWhite);
}

// Star takes points, inner ratio, width, height, colour and stroke, and holds the inner ratio as a
// constant parameter of the geometry. The stroke's alpha digits 80 become 128.
TEST(ContentFromPy, StarHasAConstantInnerRatioAndNoCorners) {
  const models::Generator star_content = content_of(
      "pelorin.Star(5, 0.3, 50, 60, 'blue', pelorin.ShapeStroke('#00ff0080', 2))");
  const auto& star = shape_of(star_content);
  const auto& geometry = std::get<models::Shape::Star>(star.shape.value);
  EXPECT_EQ(geometry.points, 5u);
  EXPECT_EQ(constant(geometry.inner_ratio), 0.3f);
  EXPECT_EQ(constant(star.width), 50.0f);
  EXPECT_EQ(constant(star.height), 60.0f);
  EXPECT_EQ(constant(star.corner_radius), 0.0f);
  EXPECT_EQ(constant(star.rgba), (models::Color{0, 0, 255, 255}));
  ASSERT_TRUE(star.stroke);
  EXPECT_EQ(constant(star.stroke->rgba), (models::Color{0, 255, 0, 128}));
  EXPECT_EQ(constant(star.stroke->width), 2.0f);
}

// A single ShapeStroke object used by two shapes gives each shape its own stroke of width 3.
TEST(ContentFromPy, AStrokeIsCopiedIntoEachShape) {
  Ref pair = evaluate(
      "s = pelorin.ShapeStroke('red', 3)\nvalue = (pelorin.Rect(stroke=s), pelorin.Ellipse(stroke=s))");
  ASSERT_TRUE(pair);
  for (Py_ssize_t i = 0; i < 2; ++i) {
    auto content = content_from_py(PyTuple_GET_ITEM(pair.get(), i));
    ASSERT_TRUE(content);
    const auto& shape = shape_of(*content);
    ASSERT_TRUE(shape.stroke);
    EXPECT_EQ(constant(shape.stroke->width), 3.0f);
  }
}

// Stroke descriptors, numbers, None, plain strings, a Project and the Solid class itself all get
// the same refusal.
TEST(ContentFromPy, RefusesEverythingElse) {
  const std::string refusal =
      "ValueError: content must be Media, MediaSlice, Text, Solid, or a shape descriptor";
  for (const char* code : {"pelorin.TextStroke('red')", "pelorin.ShapeStroke('red')", "5", "None",
                           "'text'", "pelorin.Project('p')", "pelorin.Solid"}) {
    SCOPED_TRACE(code);
    Ref object = evaluate(std::string("value = ") + code);
    EXPECT_EQ(failure(content_from_py(object.get())), refusal);
  }
}

// The style keywords applied to a default style.
struct Styled {
  // Holds "<ok>" on success, and otherwise the pending exception as "TypeName: message".
  std::string failure;
  models::TextStyle style;
};

// The dict is built by calling dict(...) on the keyword text, so its keys are exactly the names
// written.
Styled apply(const std::string& kwargs) {
  Ref dict = evaluate("value = dict(" + kwargs + ")");
  Styled out;
  // The keywords are applied to a default style, so any field not named keeps its default.
  auto done = apply_text_style_kwargs(out.style, dict.get());
  out.failure = testing::failure(done);
  return out;
}

// Each keyword sets its own field. align takes (horizontal, vertical) with words in any ASCII
// case. Setting stroke, background and shadow leaves effect_preset unset.
TEST(TextStyleKwargs, SetsEachField) {
  const Styled s = apply(
      "font='Mono', size=12, bold=True, italic=True, underline=True, wrap=False, case='upper', "
      "color='#010203', align=('left', 'TOP'), letter_spacing=1, line_spacing=2, "
      "stroke=pelorin.TextStroke('red', 1), background=pelorin.TextBackground('blue'), "
      "shadow=pelorin.TextShadow('black')");
  EXPECT_EQ(s.failure, "<ok>");
  EXPECT_EQ(s.style.font, "Mono");
  EXPECT_EQ(s.style.size, 12.0f);
  EXPECT_TRUE(s.style.bold && s.style.italic && s.style.underline);
  EXPECT_FALSE(s.style.wrap);
  EXPECT_EQ(s.style.case_, models::TextCase::Upper);
  EXPECT_EQ(s.style.fill, (models::Color{1, 2, 3, 255}));
  EXPECT_EQ(s.style.align_h, models::TextAlignH::Left);
  EXPECT_EQ(s.style.align_v, models::TextAlignV::Top);
  EXPECT_EQ(s.style.letter_spacing, 1.0f);
  EXPECT_EQ(s.style.line_spacing, 2.0f);
  EXPECT_EQ(s.style.stroke, (models::TextStroke{{255, 0, 0, 255}, 1.0f}));
  EXPECT_TRUE(s.style.background && s.style.shadow);
  EXPECT_FALSE(s.style.effect_preset);
}

// Passing None for stroke or shadow removes a part that is already present rather than leaving it
// in place.
TEST(TextStyleKwargs, NoneClearsStyleParts) {
  models::TextStyle style;
  style.stroke = models::TextStroke{{1, 1, 1, 1}, 1.0f};
  style.shadow = models::TextShadow{};
  Ref dict = evaluate("value = dict(stroke=None, shadow=None)");
  ASSERT_TRUE(apply_text_style_kwargs(style, dict.get()));
  EXPECT_FALSE(style.stroke || style.shadow);
}

// Keyword names are case-sensitive, and effect_preset is not among them. Here color=None is
// refused, unlike in Rect, where it means white. Word errors quote the ASCII-lowered word. align
// needs a tuple of exactly two, bold needs a real bool, stroke must be a TextStroke, and font must
// be a str.
TEST(TextStyleKwargs, Refusals) {
  struct Case {
    const char* kwargs;
    const char* failure;
  };
  for (const Case& c : {
           Case{"Size=3", "ValueError: unknown text style parameter \"Size\""},
           Case{"effect_preset='neon'", "ValueError: unknown text style parameter \"effect_preset\""},
           Case{"color=None",
                "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
           Case{"case='Shout'", "ValueError: unknown text case \"shout\""},
           Case{"align=('left',)", "ValueError: expected tuple of length 2, but got tuple of length 1"},
           Case{"align=('up', 'top')", "ValueError: unknown horizontal align \"up\""},
           Case{"bold=1", "TypeError: 'int' object is not an instance of 'bool'"},
           Case{"stroke=pelorin.ShapeStroke('red')",
                "TypeError: 'ShapeStroke' object is not an instance of 'TextStroke'"},
           Case{"font=None", "TypeError: 'None' is not an instance of 'str'"},
       }) {
    SCOPED_TRACE(c.kwargs);
    EXPECT_EQ(apply(c.kwargs).failure, c.failure);
  }
}

// Keywords are applied in dict order and stop at the first failure. Size 10 is already written
// when bold fails, and italic is never reached, so a failed call can leave the style partly
// changed.
TEST(TextStyleKwargs, FieldsChangeInOrderUntilTheFirstFailure) {
  const Styled s = apply("size=10, bold='x', italic=True");
  EXPECT_EQ(s.failure, "TypeError: 'str' object is not an instance of 'bool'");
  EXPECT_EQ(s.style.size, 10.0f);
  EXPECT_FALSE(s.style.italic);
}

// Converting size calls __float__, which changes the dict mid-walk. Adding a key changes the
// dict's size. Deleting one key and adding another keeps the size but changes the keys. Both cases
// are caught as InternalError.
TEST(TextStyleKwargs, ADictChangedDuringTheWalkIsAnInternalError) {
  Ref dict = evaluate(
      "class Grow:\n"
      "    def __float__(self):\n"
      "        value['late'] = 1\n"
      "        return 3.0\n"
      "value = {'size': Grow(), 'bold': True}\n");
  models::TextStyle style;
  EXPECT_EQ(failure(apply_text_style_kwargs(style, dict.get())),
            "InternalError: dictionary changed size during iteration");
  Ref swapped = evaluate(
      "class Swap:\n"
      "    def __float__(self):\n"
      "        del value['size']\n"
      "        value['line_spacing'] = 1.0\n"
      "        return 3.0\n"
      "value = {'size': Swap()}\n");
  EXPECT_EQ(failure(apply_text_style_kwargs(style, swapped.get())),
            "InternalError: dictionary keys changed during iteration");
}

// Only ASCII letters are lowered, so É stays as it is and appears unchanged in the message. The
// default align is the word pair ("center", "middle").
TEST(TextWords, ParsersLowerOnlyAsciiLetters) {
  EXPECT_EQ(parse_text_case("TiTlE"), models::TextCase::Title);
  EXPECT_EQ(failure(parse_text_case("\xC3\x89")), "ValueError: unknown text case \"\xC3\x89\"");
  EXPECT_EQ(parse_align_h("RIGHT"), models::TextAlignH::Right);
  EXPECT_EQ(parse_align_v("Middle"), models::TextAlignV::Middle);
  EXPECT_EQ(failure(parse_align_v("centre")), "ValueError: unknown vertical align \"centre\"");
  EXPECT_EQ(default_text_align(), (std::pair<std::string, std::string>{"center", "middle"}));
}

}  // namespace
}  // namespace pelorin::py
