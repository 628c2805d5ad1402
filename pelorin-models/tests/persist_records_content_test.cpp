// File form of shapes, generators and text styles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorin/models/generator.hpp"
#include "persist/record_tables.hpp"
#include "persist/records.hpp"
#include "persist_records_support.hpp"

namespace pelorin::models {
namespace {

using records_detail::Codec;

using testing::compact;
using testing::read_error;
using testing::read_text;
using testing::written;

auto write_shape_fn = [](JsonWriter& w, const Shape& s) { write_shape(w, s); };
auto write_generator_fn = [](JsonWriter& w, const Generator& g) { write_generator(w, g); };
auto write_style_fn = [](JsonWriter& w, const TextStyle& s) { Codec<TextStyle>::write(w, s); };

// Adapts `write_shape` to the `(JsonWriter&, const T&)` callable form that `written` takes. The
// two lambdas below do the same for generators and for `Codec<TextStyle>::write`.
Shape star(std::uint32_t points, ScalarParam ratio) {
  return Shape{Shape::Star{points, std::move(ratio)}};
}

// A closed path whose two points each differ in only one handle: the first in `handle_out`, the
// second in `handle_in`. Any mix-up of anchor, handle_in and handle_out order in the written text
// or on read-back therefore shows up as a mismatch.
ShapePath two_point_path() {
  ShapePath path;
  path.points.push_back({{0.0f, 0.0f}, {0.0f, 0.0f}, {10.0f, 0.0f}});
  path.points.push_back({{100.0f, 50.5f}, {90.0f, 50.5f}, {100.0f, 50.5f}});
  path.closed = true;
  return path;
}

// One round-trip case: `name` labels the failure through SCOPED_TRACE, and `text` is the expected
// output after `compact`.
struct ShapeCase {
  const char* name;
  Shape shape;
  std::string text;
};

// Unit variants are written as bare strings such as "Rectangle", and variants with data as
// single-key maps. A keyframed ScalarParam becomes {"kf": [...]}, where the "e" key is left out
// for a default easing and written as "ease_in" otherwise. An empty path still writes "points": []
// and "closed": false.
TEST(PersistShapes, WriteEveryVariantAndReadItBack) {
  const std::vector<ShapeCase> cases = {
      {"rectangle", Shape{Shape::Rectangle{}}, R"("Rectangle")"},
      {"ellipse", Shape{Shape::Ellipse{}}, R"("Ellipse")"},
      {"polygon", Shape{Shape::Polygon{6}}, R"({"Polygon": {"sides": 6}})"},
      {"star", star(5, ScalarParam::constant(0.4f)),
       R"({"Star": {"points": 5,"inner_ratio": 0.4}})"},
      {"keyframed star", star(7, ScalarParam::keyframed({{0, 0.5f, {}}, {30, 0.25f, Easing::ease_in()}})),
       R"({"Star": {"points": 7,"inner_ratio": {"kf": [{"t": 0,"v": 0.5},{"t": 30,"v": 0.25,"e": "ease_in"}]}}})"},
      {"line", Shape{Shape::Line{}}, R"("Line")"},
      {"arrow", Shape{Shape::Arrow{}}, R"("Arrow")"},
      {"heart", Shape{Shape::Heart{}}, R"("Heart")"},
      {"path", Shape{Shape::Path{two_point_path()}},
       R"({"Path": {"points": [{"anchor": [0.0,0.0],"handle_in": [0.0,0.0],"handle_out": [10.0,0.0]},)"
       R"({"anchor": [100.0,50.5],"handle_in": [90.0,50.5],"handle_out": [100.0,50.5]}],"closed": true}})"},
      {"empty path", Shape{Shape::Path{}}, R"({"Path": {"points": [],"closed": false}})"},
  };
  // ASSERT_TRUE returns from the whole test, so a failed read stops the remaining cases instead of
  // dereferencing an empty result on the next line.
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = written(write_shape_fn, c.shape);
    // The writer emits the indented layout, and `compact` drops its newlines and indentation while
    // keeping the space after each colon. That is why the expected strings read {"sides": 6}
    // rather than {"sides":6}.
    EXPECT_EQ(compact(text), c.text);
    auto back = read_text(read_shape, text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.shape);
  }
}

// Pins the exact pretty layout: a two-space indent per nesting level, a newline after each opening
// brace, and no trailing newline.
TEST(PersistShapes, PolygonIsWrittenInThePrettyLayout) {
  EXPECT_EQ(written(write_shape_fn, Shape{Shape::Polygon{6}}),
            "{\n  \"Polygon\": {\n    \"sides\": 6\n  }\n}");
}

// The reader accepts more forms than the writer produces. A missing inner_ratio becomes constant
// 0.5, a unit variant may carry a null payload, unknown keys such as "label" are skipped, and a
// struct such as ShapePath may be a positional array [points, closed].
TEST(PersistShapes, ReaderForms) {
  auto star_five = read_text(read_shape, R"({"Star": {"points": 5}})");
  ASSERT_TRUE(star_five);
  EXPECT_EQ(*star_five, star(5, ScalarParam::constant(0.5f)));

  EXPECT_EQ(*read_text(read_shape, R"({"Heart": null})"), Shape{Shape::Heart{}});
  EXPECT_EQ(*read_text(read_shape, R"({"Polygon": {"sides": 3, "label": [1, 2]}})"),
            Shape{Shape::Polygon{3}});

  auto open_path = read_text(read_shape, R"({"Path": [[], false]})");
  ASSERT_TRUE(open_path);
  EXPECT_EQ(*open_path, Shape{Shape::Path{}});

  // A path point read on its own as three positional pairs in the order anchor, handle_in,
  // handle_out. Integer coordinates are accepted where floats are stored.
  auto point = read_text(Codec<ShapePathPoint>::read, "[[0, 0], [0, 0], [1, 1]]");
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, (ShapePathPoint{{0, 0}, {0, 0}, {1, 1}}));
}

// Input text paired with the exact message its read must fail with.
struct ErrorCase {
  const char* text;
  const char* error;
};

// Each message names what went wrong. A bare string for a variant that carries data is refused,
// and so is an array as a struct-variant payload, even though ShapePath itself accepts an array.
// Heart's payload must be null, and a map with two variant keys is refused. `sides` must fit in
// u32: both -1 and 4294967296 (one past the u32 maximum) fail. Arrays that are too long report
// "expected fewer elements"; arrays that are too short name the struct and its element count.
TEST(PersistShapes, ReaderRefusals) {
  const std::vector<ErrorCase> cases = {
      {R"({"Star": {"inner_ratio": 0.4}})", "missing field `points`"},
      {R"("Star")", "invalid type: unit variant, expected struct variant"},
      {R"("Polygon")", "invalid type: unit variant, expected struct variant"},
      {R"("Path")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Star": [5, 0.5]})", "invalid type: sequence, expected struct variant"},
      {R"({"Heart": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"Path": {"points": []}})", "missing field `closed`"},
      {R"({"Triangle": null})",
       "unknown variant `Triangle`, expected one of `Rectangle`, `Ellipse`, `Polygon`, `Star`, "
       "`Line`, `Arrow`, `Heart`, `Path`"},
      {R"({"Heart": null, "Line": null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"({"Polygon": {"sides": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"Polygon": {"sides": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"Path": [[], false, 1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"Path": [[]]})", "invalid length 1, expected struct ShapePath with 2 elements"},
      {R"({"Path": "x"})", "invalid type: string \"x\", expected struct ShapePath"},
      {R"({"Path": [[{"anchor": [0, 0, 0], "handle_in": [0, 0], "handle_out": [0, 0]}], true]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"Path": [[[[0, 0], [0, 0]]], true]})",
       "invalid length 2, expected struct ShapePathPoint with 3 elements"},
      {R"({"Path": [[{"anchor": 1}], true]})", "invalid type: integer `1`, expected an array of length 2"},
  };
  // SCOPED_TRACE prints the input text, so a failing case is identified by its JSON.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(read_shape, c.text), c.error);
  }
}

// A stroke is written as a map of rgba and width, and read back from either that map or the
// positional form [[r,g,b,a], width], where integer 4 equals 4.0f. A channel of 256 fits neither
// form of the color Param, hence the untagged-enum message rather than a range error.
TEST(PersistShapes, StrokeFormsAndRefusals) {
  ShapeStroke stroke{ColorParam::constant({255, 0, 0, 255}), ScalarParam::constant(4.0f)};
  const std::string text =
      written([](JsonWriter& w, const ShapeStroke& s) { Codec<ShapeStroke>::write(w, s); }, stroke);
  EXPECT_EQ(compact(text), R"({"rgba": [255,0,0,255],"width": 4.0})");
  EXPECT_EQ(*read_text(Codec<ShapeStroke>::read, text), stroke);
  EXPECT_EQ(*read_text(Codec<ShapeStroke>::read, "[[255, 0, 0, 255], 4]"), stroke);
  EXPECT_EQ(read_error(Codec<ShapeStroke>::read, R"({"rgba": [255, 0, 0, 255]})"), "missing field `width`");
  EXPECT_EQ(read_error(Codec<ShapeStroke>::read, "[[255, 0, 0, 255]]"),
            "invalid length 1, expected struct ShapeStroke with 2 elements");
  EXPECT_EQ(read_error(Codec<ShapeStroke>::read, R"({"rgba": [256, 0, 0, 255], "width": 1})"),
            "data did not match any variant of untagged enum Param");
  EXPECT_EQ(read_error(Codec<ShapeStroke>::read, "null"), "invalid type: null, expected struct ShapeStroke");
}

// Generators -----------------------------------------------------------------------------------

Generator text_generator(std::string content, TextStyle style = {}) {
  // Builds a Text generator, using the default-constructed style unless one is passed.
  return Generator{Generator::Text{std::move(content), std::move(style)}};
}

// Sets rgba, width, height and corner_radius to explicit values and leaves stroke unset.
// DefaultsFilledAndUnknownKeysIgnored compares reader output for {"shape": ...} alone against
// this, so these values must match what the reader fills in.
Generator shape_generator(Shape shape) {
  Generator::Shape g;
  g.shape = std::move(shape);
  g.rgba = ColorParam::constant({255, 255, 255, 255});
  g.width = ScalarParam::constant(960.0f);
  g.height = ScalarParam::constant(540.0f);
  g.corner_radius = ScalarParam::constant(0.0f);
  return Generator{std::move(g)};
}

constexpr const char* kDefaultStyleText =
    R"({"font": "","size": 90.0,"bold": false,"italic": false,"underline": false,"case": "Normal",)"
    R"("fill": [255,255,255,255],"letter_spacing": 0.0,"line_spacing": 1.2,"align_h": "Center",)"
    R"("align_v": "Middle","wrap": true,"stroke": null,"background": null,"shadow": null})";

// A constant zero corner_radius and an unset stroke are left out of the written Shape, as the
// "plain shape" case shows. A keyframed radius is still written even when its only value is 0, and
// a radius of 12 and a set stroke are written after height.
TEST(PersistGenerators, WriteEveryVariantAndReadItBack) {
  Generator rounded = shape_generator(Shape{Shape::Rectangle{}});
  // Takes a reference into the variant so the generator's shape fields can be changed in place.
  // std::get would throw if the generator held another alternative.
  auto& rs = std::get<Generator::Shape>(rounded.value);
  rs.corner_radius = ScalarParam::constant(12.0f);
  rs.stroke = ShapeStroke{ColorParam::constant({0, 0, 0, 255}), ScalarParam::constant(2.0f)};

  Generator keyframed_zero = shape_generator(Shape{Shape::Ellipse{}});
  std::get<Generator::Shape>(keyframed_zero.value).corner_radius =
      ScalarParam::keyframed({{0, 0.0f, {}}});

  struct Case {
    const char* name;
    Generator generator;
    std::string text;
  };
  // Unit generators (Sticker, Effect, Filter, Adjustment) are written as bare strings. Text embeds
  // the full default style, so its expected string is built from kDefaultStyleText.
  const std::vector<Case> cases = {
      {"text", text_generator("Hi"),
       std::string(R"({"Text": {"content": "Hi","style": )") + kDefaultStyleText + "}}"},
      {"solid", Generator{Generator::SolidColor{{1, 2, 3, 4}}},
       R"({"SolidColor": {"rgba": [1,2,3,4]}})"},
      {"plain shape", shape_generator(Shape{Shape::Rectangle{}}),
       R"({"Shape": {"shape": "Rectangle","rgba": [255,255,255,255],"width": 960.0,"height": 540.0}})"},
      {"rounded stroked shape", rounded,
       R"({"Shape": {"shape": "Rectangle","rgba": [255,255,255,255],"width": 960.0,"height": 540.0,)"
       R"("corner_radius": 12.0,"stroke": {"rgba": [0,0,0,255],"width": 2.0}}})"},
      {"keyframed zero radius", keyframed_zero,
       R"({"Shape": {"shape": "Ellipse","rgba": [255,255,255,255],"width": 960.0,"height": 540.0,)"
       R"("corner_radius": {"kf": [{"t": 0,"v": 0.0}]}}})"},
      {"sticker", Generator{Generator::Sticker{}}, R"("Sticker")"},
      {"effect", Generator{Generator::Effect{}}, R"("Effect")"},
      {"filter", Generator{Generator::Filter{}}, R"("Filter")"},
      {"adjustment", Generator{Generator::Adjustment{}}, R"("Adjustment")"},
  };
  // Same write, compare and read-back loop as for shapes. ASSERT_TRUE ends the test at the first
  // failed read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = written(write_generator_fn, c.generator);
    EXPECT_EQ(compact(text), c.text);
    auto back = read_text(read_generator, text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.generator);
  }
}

// -0.0f compares equal to 0.0f, so the check that drops a zero corner radius drops it too, and no
// sign survives into the file.
TEST(PersistGenerators, NegativeZeroCornerRadiusIsLeftOut) {
  Generator g = shape_generator(Shape{Shape::Heart{}});
  std::get<Generator::Shape>(g.value).corner_radius = ScalarParam::constant(-0.0f);
  EXPECT_EQ(compact(written(write_generator_fn, g)),
            R"({"Shape": {"shape": "Heart","rgba": [255,255,255,255],"width": 960.0,"height": 540.0}})");
}

// Leaving out "style" gives the default style, and the unknown key "colour" is skipped. A Shape
// with only "shape" gets the values shape_generator sets, and "stroke": null reads the same as an
// absent stroke.
TEST(PersistGenerators, DefaultsFilledAndUnknownKeysIgnored) {
  auto text = read_text(read_generator, R"({"Text": {"content": "A", "colour": "red"}})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, text_generator("A"));

  auto shape = read_text(read_generator, R"({"Shape": {"shape": "Rectangle"}})");
  ASSERT_TRUE(shape);
  EXPECT_EQ(*shape, shape_generator(Shape{Shape::Rectangle{}}));

  auto with_null_stroke = read_text(read_generator, R"({"Shape": {"shape": "Line", "stroke": null}})");
  ASSERT_TRUE(with_null_stroke);
  EXPECT_EQ(*with_null_stroke, shape_generator(Shape{Shape::Line{}}));

  EXPECT_EQ(*read_text(read_generator, R"({"Sticker": null})"), Generator{Generator::Sticker{}});
}

// "style": null is refused for Text even though "stroke": null is accepted for Shape, because
// style is not optional. "width": null fits neither form of Param. Variant names must match
// exactly, so "Solid" is unknown.
TEST(PersistGenerators, ReaderRefusals) {
  const std::vector<ErrorCase> cases = {
      {R"({"Sticker": 1})", "invalid type: integer `1`, expected unit"},
      {R"("Text")", "invalid type: unit variant, expected struct variant"},
      {R"({"Text": ["Hi"]})", "invalid type: sequence, expected struct variant"},
      {R"({"Text": {"style": {}}})", "missing field `content`"},
      {R"({"Text": {"content": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"Text": {"content": "A", "style": null}})", "invalid type: null, expected struct TextStyle"},
      {R"({"SolidColor": {}})", "missing field `rgba`"},
      {R"({"SolidColor": {"rgba": [1, 2, 3]}})", "invalid length 3, expected an array of length 4"},
      {R"({"Shape": {"rgba": [1, 2, 3, 4]}})", "missing field `shape`"},
      {R"({"Shape": {"shape": "Rectangle", "width": null}})",
       "data did not match any variant of untagged enum Param"},
      {R"({"Text": {}, "Shape": {}})", "invalid value: map, expected map with a single key"},
      {R"({"Solid": {}})",
       "unknown variant `Solid`, expected one of `Text`, `SolidColor`, `Shape`, `Sticker`, "
       "`Effect`, `Filter`, `Adjustment`"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(read_generator, c.text), c.error);
  }
}

// Text styles ----------------------------------------------------------------------------------

TextStyle full_style() {
  TextStyle s;
  s.font = "Inter";
  s.size = 48.0f;
  s.bold = true;
  s.italic = true;
  s.underline = true;
  s.case_ = TextCase::Title;
  s.fill = {10, 20, 30, 40};
  s.letter_spacing = 1.5f;
  s.line_spacing = 0.9f;
  s.align_h = TextAlignH::Right;
  s.align_v = TextAlignV::Bottom;
  s.wrap = false;
  s.stroke = TextStroke{{1, 2, 3, 4}, 2.0f};
  s.background = TextBackground{{5, 6, 7, 8}, 12.0f};
  s.shadow = TextShadow{{9, 10, 11, 12}, 3.0f, 4.5f};
  s.effect_preset = "neon";
  return s;
}

// The default style writes 15 keys. stroke, background and shadow appear as null, while an unset
// effect_preset is left out entirely.
TEST(PersistTextStyle, DefaultStyleHasFifteenKeys) {
  EXPECT_EQ(compact(written(write_style_fn, TextStyle{})), kDefaultStyleText);
}

// With effect_preset set it becomes the 16th key, and the three optional parts are written as
// maps: stroke as rgba and width, background as rgba and radius, shadow as rgba, blur and
// distance.
TEST(PersistTextStyle, FullStyleWrittenAndReadBack) {
  const std::string text = written(write_style_fn, full_style());
  EXPECT_EQ(compact(text),
            R"({"font": "Inter","size": 48.0,"bold": true,"italic": true,"underline": true,)"
            R"("case": "Title","fill": [10,20,30,40],"letter_spacing": 1.5,"line_spacing": 0.9,)"
            R"("align_h": "Right","align_v": "Bottom","wrap": false,)"
            R"("stroke": {"rgba": [1,2,3,4],"width": 2.0},)"
            R"("background": {"rgba": [5,6,7,8],"radius": 12.0},)"
            R"("shadow": {"rgba": [9,10,11,12],"blur": 3.0,"distance": 4.5},)"
            R"("effect_preset": "neon"})");
  auto back = read_text(Codec<TextStyle>::read, text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full_style());
}

// "{}" and "[]" both give the default style. A short array fills fields in declaration order, so
// ["Inter", 48] sets only font and size.
TEST(PersistTextStyle, PositionalFormAndDefaults) {
  EXPECT_EQ(*read_text(Codec<TextStyle>::read, "{}"), TextStyle{});
  EXPECT_EQ(*read_text(Codec<TextStyle>::read, "[]"), TextStyle{});

  TextStyle short_form;
  short_form.font = "Inter";
  short_form.size = 48.0f;
  EXPECT_EQ(*read_text(Codec<TextStyle>::read, R"(["Inter", 48])"), short_form);

  // The full positional form has 16 elements and nests stroke, background and shadow as arrays. It
  // also shows align_v accepted in map form {"Bottom": null}.
  auto positional = read_text(
      Codec<TextStyle>::read,
      R"(["Inter", 48.0, true, true, true, "Title", [10, 20, 30, 40], 1.5, 0.9, "Right",
          {"Bottom": null}, false, [[1, 2, 3, 4], 2], [[5, 6, 7, 8], 12],
          [[9, 10, 11, 12], 3, 4.5], "neon"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, full_style());

  // A null for each optional field reads as unset, and an unknown key is skipped along with its
  // nested value.
  auto nulls = read_text(Codec<TextStyle>::read,
                         R"({"stroke": null, "background": null, "shadow": null,
                             "effect_preset": null, "unknown": {"deep": [1]}})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, TextStyle{});
}

// 17 elements is one more than the 16 fields. font and size are not optional, so null is refused
// for them. Variant names are case-sensitive ("center", "upper"). A unit enum given in map form
// must carry null, not 1. The optional parts still need all their own fields when present.
TEST(PersistTextStyle, ReaderRefusals) {
  const std::vector<ErrorCase> cases = {
      {R"(["", 90, false, false, false, "Normal", [255, 255, 255, 255], 0, 1.2, "Center",
           "Middle", true, null, null, null, null, 0])",
       "invalid length 17, expected fewer elements in array"},
      {R"({"font": null})", "invalid type: null, expected a string"},
      {R"({"size": null})", "invalid type: null, expected f32"},
      {R"({"align_h": "center"})", "unknown variant `center`, expected one of `Left`, `Center`, `Right`"},
      {R"({"case": "upper"})",
       "unknown variant `upper`, expected one of `Normal`, `Upper`, `Lower`, `Title`"},
      {R"({"align_v": {"Top": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"shadow": {"rgba": [0, 0, 0, 255], "blur": 1}})", "missing field `distance`"},
      {R"({"shadow": [[0, 0, 0, 255], 1]})",
       "invalid length 2, expected struct TextShadow with 3 elements"},
      {R"({"stroke": [[0, 0, 0, 255], 1, 2]})", "invalid length 3, expected fewer elements in array"},
      {R"({"background": {"rgba": [0, 0, 0, 255]}})", "missing field `radius`"},
      {R"({"background": 3})", "invalid type: integer `3`, expected struct TextBackground"},
      {R"({"effect_preset": 3})", "invalid type: integer `3`, expected a string"},
      {R"("style")", "invalid type: string \"style\", expected struct TextStyle"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(Codec<TextStyle>::read, c.text), c.error);
  }
}

// Writes each word of the three enums and reads it back. The last check shows the map-with-null
// form also reads for these enums.
TEST(PersistTextStyle, WordEnumsReadBackEveryWord) {
  for (TextCase c : {TextCase::Normal, TextCase::Upper, TextCase::Lower, TextCase::Title}) {
    const std::string text = written([](JsonWriter& w, TextCase v) { Codec<TextCase>::write(w, v); }, c);
    EXPECT_EQ(*read_text(Codec<TextCase>::read, text), c);
  }
  for (TextAlignH a : {TextAlignH::Left, TextAlignH::Center, TextAlignH::Right}) {
    const std::string text = written([](JsonWriter& w, TextAlignH v) { Codec<TextAlignH>::write(w, v); }, a);
    EXPECT_EQ(*read_text(Codec<TextAlignH>::read, text), a);
  }
  for (TextAlignV a : {TextAlignV::Top, TextAlignV::Middle, TextAlignV::Bottom}) {
    const std::string text = written([](JsonWriter& w, TextAlignV v) { Codec<TextAlignV>::write(w, v); }, a);
    EXPECT_EQ(*read_text(Codec<TextAlignV>::read, text), a);
  }
  EXPECT_EQ(*read_text(Codec<TextAlignH>::read, R"({"Center": null})"), TextAlignH::Center);
}

}  // namespace
}  // namespace pelorin::models
