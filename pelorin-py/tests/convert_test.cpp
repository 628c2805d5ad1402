// The shared value conversions and the mapping of errors to exceptions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "convert.hpp"
#include "embedded.hpp"
#include "exceptions.hpp"

namespace pelorin::py {
namespace {

using models::Rational;
using testing::describe;
using testing::failure;
using testing::run;

// Evaluates a Python expression in the test namespace.
Ref eval(const std::string& expression) {
  // Each expression gets a fresh dict holding only the builtins, so no test sees names bound by
  // another. A failed evaluation is recorded as a test failure that shows the expression text.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
  Py_DECREF(globals);
  EXPECT_NE(value, nullptr) << expression;
  return Ref::steal(value);
}

// Prints a converted colour as "r,g,b,a". When color_from_py fails, it prints the exception left
// pending as "TypeName: message", so one string per case covers both outcomes.
std::string show_color(const std::string& expression) {
  Ref value = eval(expression);
  auto color = color_from_py(value.get());
  if (!color) return describe(raised());
  return std::to_string(color->r) + "," + std::to_string(color->g) + "," + std::to_string(color->b) + "," +
         std::to_string(color->a);
}

// Prints the easing kind's enum number and then its four points in %f form, or the pending
// exception. Word easings show four zero points, as the cases below expect.
std::string show_easing(const std::string& expression) {
  Ref value = eval(expression);
  auto easing = easing_from_py(value.get());
  if (!easing) return describe(raised());
  std::string out = std::to_string(static_cast<int>(easing->kind));
  for (float p : easing->points) out += " " + std::to_string(p);
  return out;
}

TEST(SecondsToTicks, FollowsTheRoundingAndSaturationRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    Rational rate;
    std::int64_t ticks;
  } cases[] = {
      {1.5, {30, 1}, 45},
      {0.0166, {30, 1}, 0},
      {2.5, {1, 1}, 3},
      {0.25, {2, 1}, 1},
      {-3.0, {30, 1}, 0},
      {-0.4, {1, 1}, 0},
      {nan, {30, 1}, 0},
      {1e300, {30, 1}, INT64_MAX},
      {inf, {30, 1}, INT64_MAX},
      {-inf, {30, 1}, 0},
      {5.0, {30, 0}, 0},
      {1.0, {30000, 1001}, 30},
      {9223372036854774784.0, {1, 1}, 9223372036854774784},
      {9223372036854775808.0, {1, 1}, INT64_MAX},
      {1.0, {-30, 1}, 0},
  };
  // The message names the seconds and the rate, so a failing row can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_to_ticks(c.seconds, c.rate), c.ticks) << c.seconds << " at " << c.rate.num << "/" << c.rate.den;
  }
}

// Seconds are ticks times den over num: 45 at 30/1 is 1.5, and 1001 ticks at 30000/1001 is
// 1001·1001/30000. A zero numerator or a zero denominator gives 0.0 instead of a quotient.
TEST(TicksToSeconds, DividesByTheRate) {
  EXPECT_EQ(ticks_to_seconds({45, {30, 1}}), 1.5);
  EXPECT_EQ(ticks_to_seconds({45, {0, 1}}), 0.0);
  EXPECT_EQ(ticks_to_seconds({1001, {30000, 1001}}), 1001.0 * 1001.0 / 30000.0);
  EXPECT_EQ(ticks_to_seconds({5, {30, 0}}), 0.0);
}

// Only A–Z change. The non-ASCII letters À and Ä pass through byte for byte, and an embedded NUL
// neither ends nor alters the walk.
TEST(AsciiLower, LowersOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Ease_IN"), "ease_in");
  EXPECT_EQ(ascii_lower("ÀUDIO Ä"), "Àudio Ä");
  EXPECT_EQ(ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(QuotedForm, EscapesAsMessagesShowIt) {
  EXPECT_EQ(quoted_form("red"), "\"red\"");
  EXPECT_EQ(quoted_form("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted_form("\t\r\n"), "\"\\t\\r\\n\"");
  EXPECT_EQ(quoted_form(std::string("a\0b", 3)), "\"a\\0b\"");
  EXPECT_EQ(quoted_form("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(quoted_form("ffé 日本"), "\"ffé 日本\"");
  EXPECT_EQ(quoted_form("a\u200bb"), "\"a\\u{200b}b\"");
  // Not UTF-8: an overlong quote is no quote, and each ill-formed byte shows as U+FFFD.
  EXPECT_EQ(quoted_form("\xC0\xA2"), "\"\uFFFD\uFFFD\"");
  // The three-byte encoding of a UTF-16 surrogate is refused the same way, so three replacement
  // characters follow the a.
  EXPECT_EQ(quoted_form("a\xED\xA0\x80"), "\"a\uFFFD\uFFFD\uFFFD\"");
}

// Names match regardless of ASCII case, hex takes six or eight digits with at most one leading #,
// and alpha defaults to 255. Tuples take three or four ints in 0..255, and True counts as 1.
// Floats, lists, wrong lengths, out-of-range or oversized ints, None and bytes all get the general
// message. A string that fails is quoted through quoted_form, so a trailing NUL shows as \0 and a
// newline as \n. A leading space, a sign or a doubled # is refused rather than stripped.
TEST(ColorFromPy, ReadsEveryForm) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"'RED'", "255,0,0,255"},
      {"'Transparent'", "0,0,0,0"},
      {"'#FF8000'", "255,128,0,255"},
      {"'ff8000'", "255,128,0,255"},
      {"'#ff800080'", "255,128,0,128"},
      {"(10, 20, 30)", "10,20,30,255"},
      {"(10, 20, 30, 40)", "10,20,30,40"},
      {"(True, 0, 255)", "1,0,255,255"},
      {"'#red'", "ValueError: invalid color \"#red\""},
      {"' red'", "ValueError: invalid color \" red\""},
      {"'#ffé000'", "ValueError: invalid color \"#ffé000\""},
      {"'#FF80'", "ValueError: invalid color \"#FF80\""},
      {"'##ff8000'", "ValueError: invalid color \"##ff8000\""},
      {"'+f8000'", "ValueError: invalid color \"+f8000\""},
      {"'red\\x00'", "ValueError: invalid color \"red\\0\""},
      {"'RED\\n'", "ValueError: invalid color \"RED\\n\""},
      {"[10, 20, 30]", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(256, 0, 0)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(-1, 0, 0)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(1.0, 0.0, 0.0)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(1, 2)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(1, 2, 3, 4, 5)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"(2**70, 0, 0)", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"None", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
      {"b'red'", "ValueError: color must be (r,g,b), (r,g,b,a), a hex string, or a named color"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_color(c.expression), c.expected) << c.expression;
}

// Kinds print as 0 for linear through 3 for ease_in_out, and 4 for a bezier tuple. Words are
// ASCII-lowered before matching, and the message quotes the lowered word, so 'Bounce' is reported
// as "bounce". Only x1 and x2 must lie in 0..1; y values such as -2 and 3 are kept. Only a
// four-element tuple counts as bezier points. A non-number inside it gives the float conversion's
// TypeError instead of the general message.
TEST(EasingFromPy, ReadsWordsAndBezierPoints) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"'linear'", "0 0.000000 0.000000 0.000000 0.000000"},
      {"'Ease_In'", "1 0.000000 0.000000 0.000000 0.000000"},
      {"'EASE_OUT'", "2 0.000000 0.000000 0.000000 0.000000"},
      {"'ease_in_out'", "3 0.000000 0.000000 0.000000 0.000000"},
      {"(0.25, -2.0, 0.75, 3)", "4 0.250000 -2.000000 0.750000 3.000000"},
      {"'Bounce'", "ValueError: unknown easing \"bounce\""},
      {"'ease in'", "ValueError: unknown easing \"ease in\""},
      {"(1.5, 0.0, 0.5, 1.0)",
       "ValueError: invalid parameter: bezier easing x control points must be in 0..=1"},
      {"(0.1, 0.2, 0.3)",
       "ValueError: easing must be 'linear', 'ease_in', 'ease_out', 'ease_in_out', or (x1,y1,x2,y2)"},
      {"[0.1, 0.2, 0.3, 0.4]",
       "ValueError: easing must be 'linear', 'ease_in', 'ease_out', 'ease_in_out', or (x1,y1,x2,y2)"},
      {"None",
       "ValueError: easing must be 'linear', 'ease_in', 'ease_out', 'ease_in_out', or (x1,y1,x2,y2)"},
      {"(0.1, 'a', 0.3, 0.4)", "TypeError: must be real number, not str"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_easing(c.expression), c.expected) << c.expression;
}

// The word is lowered before matching, so the error quotes the lowered form. The NUL kept in the
// six-byte text makes "video" fail and shows as \0.
TEST(ParseTrackKind, MatchesLoweredWords) {
  EXPECT_EQ(*parse_track_kind("Audio"), models::TrackKind::Audio);
  EXPECT_EQ(*parse_track_kind("ADJUSTMENT"), models::TrackKind::Adjustment);
  EXPECT_EQ(*parse_track_kind("sticker"), models::TrackKind::Sticker);
  EXPECT_EQ(failure(parse_track_kind("Captions")),
            "ValueError: unknown track kind \"captions\"");
  EXPECT_EQ(failure(parse_track_kind(std::string("video\0", 6))),
            "ValueError: unknown track kind \"video\\0\"");
}

// A keyframe list of numbers, as an effect parameter takes it.
Py<std::vector<KeyframeEntry<float>>> number_keyframes(PyObject* list, const models::Easing& easing) {
  // Each value goes through to_f32. The given easing is applied to entries that name none of their
  // own.
  return keyframes_from_py<float>(list, [](PyObject* value) { return to_f32(value); }, easing);
}

// Prints entries as (time,value,kind) using %g, so 1.0001 stays distinct from 1 and NaN or
// infinite times print as nan and inf. ease_out (kind 2) is the default, so an entry's own easing
// stands out against it.
std::string show_keyframes(const std::string& expression) {
  Ref list = eval(expression);
  auto entries = number_keyframes(list.get(), models::Easing::ease_out());
  if (!entries) return describe(raised());
  std::string out;
  for (const auto& e : *entries) {
    // 96 bytes hold the separator, three %g numbers of at most about a dozen characters each, and
    // one int.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s(%g,%g,%d)", out.empty() ? "" : " ", e.time,
                  static_cast<double>(e.value), static_cast<int>(e.easing.kind));
    out += buffer;
  }
  return out;
}

// Entries are (time, value[, easing]) tuples, and any items past the third are ignored. Output is
// sorted by time. Exactly equal times are refused, while 1.0 and 1.0001 both pass. An empty list
// gives no entries. Items must be real tuples, and a tuple shorter than two items gives
// IndexError. A value too large for a float becomes inf.
TEST(KeyframeLists, ConvertSortAndRefuseDuplicates) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"[(2.0, 1.0), (1.0, 0.0)]", "(1,0,2) (2,1,2)"},
      {"[(0, 0.5, 'linear'), (1, 0.25, 'EASE_IN', 'ignored')]", "(0,0.5,0) (1,0.25,1)"},
      {"[(1.0, 0.0), (1.0, 5.0)]", "ValueError: duplicate keyframe times in one call"},
      {"[(1.0, 0.0), (1.0001, 5.0)]", "(1,0,2) (1.0001,5,2)"},
      {"[]", ""},
      {"[(0, 1), [1, 2]]", "TypeError: 'list' object is not an instance of 'tuple'"},
      {"[(0, 1), None]", "TypeError: 'None' is not an instance of 'tuple'"},
      {"[(0,)]", "IndexError: tuple index out of range"},
      {"[()]", "IndexError: tuple index out of range"},
      {"[('a', 1)]", "TypeError: must be real number, not str"},
      {"[(0, 'a')]", "TypeError: must be real number, not str"},
      {"[(0, 1, 'bounce')]", "ValueError: unknown easing \"bounce\""},
      // The first failure in list order wins: the bad value before the bad time.
      {"[(0, 'a'), ('b', 1)]", "TypeError: must be real number, not str"},
      // Stable: equal times keep their order, checked only by the duplicate rule.
      {"[(3, 1), (float('nan'), 2), (1, 3), (float('nan'), 4)]", "(nan,2,2) (nan,4,2) (1,3,2) (3,1,2)"},
      {"[(float('inf'), 1), (float('-inf'), 2), (0, 3)]", "(-inf,2,2) (0,3,2) (inf,1,2)"},
      {"[(0, 1e39)]", "(0,inf,2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_keyframes(c.expression), c.expected) << c.expression;
}

// Among i in 0..199, the multiples of 3 get NaN times: 0, 3, …, 198, which makes 67 entries. They
// come first in input order, so the k-th of them carries the value 3k. The 133 real times that
// follow must be strictly increasing.
TEST(KeyframeLists, ManyNaNTimesSortWithoutFault) {
  // Sorting with `<` alone is undefined for NaN; the total order keeps this well defined.
  const std::string expression =
      "[(float('nan') if i % 3 == 0 else float(i), float(i)) for i in range(200)]";
  Ref list = eval(expression);
  auto entries = number_keyframes(list.get(), models::Easing::linear());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 200u);
  std::size_t i = 0;
  while (i < entries->size() && std::isnan((*entries)[i].time)) ++i;
  EXPECT_EQ(i, 67u);
  for (std::size_t k = 0; k < i; ++k) EXPECT_EQ((*entries)[k].value, static_cast<float>(3 * k));
  // Starting at i + 1 makes the first comparison fall between the first two real times, leaving
  // the NaN block out.
  for (std::size_t k = i + 1; k < entries->size(); ++k) EXPECT_LT((*entries)[k - 1].time, (*entries)[k].time);
}

// The check is strict: an int such as 1, None, and other NumPy scalars are refused, while NumPy's
// bool scalars pass. The last case shows the check goes by the actual type, not by the type's name
// or module.
TEST(Conversions, BoolAcceptsBoolAndNumpyBoolOnly) {
  auto show = [](const std::string& expression) {
    Ref value = eval(expression);
    auto b = to_bool(value.get());
    if (!b) return describe(raised());
    return std::string(*b ? "true" : "false");
  };
  EXPECT_EQ(show("True"), "true");
  EXPECT_EQ(show("False"), "false");
  EXPECT_EQ(show("1"), "TypeError: 'int' object is not an instance of 'bool'");
  EXPECT_EQ(show("None"), "TypeError: 'None' is not an instance of 'bool'");
  EXPECT_EQ(show("__import__('numpy').bool_(True)"), "true");
  EXPECT_EQ(show("__import__('numpy').False_"), "false");
  EXPECT_EQ(show("__import__('numpy').int8(1)"), "TypeError: 'int8' object is not an instance of 'bool'");
  // A look-alike type named like NumPy's is not taken for it.
  EXPECT_EQ(show("type('bool_', (), {'__module__': 'numpy', '__bool__': lambda s: True})()"),
            "TypeError: 'bool_' object is not an instance of 'bool'");
}

// to_f32 narrows the double 0.1 to the float 0.1f. narrow_f32 overflows to a signed infinity. Of
// the two neighbouring doubles near the float limit, 3.4028235677973366e38 rounds up to infinity,
// while 3.4028235677973362e38 rounds down to the largest float. to_u32 accepts a NumPy integer
// scalar but refuses a float even when it is whole, using Python's own integer message.
TEST(Conversions, NumbersAndTexts) {
  Ref half = eval("0.1");
  EXPECT_EQ(*to_f32(half.get()), 0.1f);
  EXPECT_EQ(narrow_f32(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_f32(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_f32(3.4028235677973366e38), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_f32(3.4028235677973362e38), std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isnan(narrow_f32(std::nan(""))));
  Ref index = eval("__import__('numpy').uint8(7)");
  EXPECT_EQ(*to_u32(index.get()), 7u);
  Ref flt = eval("7.0");
  EXPECT_EQ(failure(to_u32(flt.get(), "sides")),
            "TypeError: 'float' object cannot be interpreted as an integer");
  Ref path = eval("__import__('pathlib').Path('a')");
  EXPECT_EQ(failure(to_str(path.get())),
            "TypeError: 'PosixPath' object is not an instance of 'str'");
}

// The length is 3 code points, so the NUL inside does not end the text.
TEST(Texts, NewStrKeepsTheWholeText) {
  auto text = new_str(std::string("a\0b", 3));
  ASSERT_TRUE(text);
  EXPECT_EQ(PyUnicode_GetLength(text->get()), 3);
}

// refuse_nul names the field in its message. filesystem_path fails with an error code instead, and
// io_error_text gives that code's text.
TEST(Texts, NulCharactersAreRefusedWhereTheyWouldCutATextShort) {
  EXPECT_TRUE(refuse_nul("Sans", "font"));
  EXPECT_EQ(failure(refuse_nul(std::string("Sans\0Serif", 10), "font")),
            "ValueError: font must not contain NUL characters");
  EXPECT_TRUE(filesystem_path("clip.mp4"));
  auto cut = filesystem_path(std::string("clip.mp4\0.png", 13));
  ASSERT_FALSE(cut);
  // The text saving and loading give for such a path.
  EXPECT_EQ(io_error_text(cut.error()), "strings passed to WinAPI cannot contain NULs");
}

// Each variant picks an exception class: the media variants give MediaError, an overlap gives
// OverlapError, and a kind refusal gives TrackKindError. All the rest get the base PelorinError.
// Ids print as Type#number, a track kind prints by name, and rates print in the Rational { num,
// den } form.
TEST(ErrorMapping, ModelErrorsByVariant) {
  using models::ModelError;
  struct Case {
    ModelError error;
    const char* expected;
  } cases[] = {
      {{ModelError::UnknownMedia{{7}}}, "MediaError: unknown media: MediaId#7"},
      {{ModelError::MediaInUse{{7}}}, "MediaError: media MediaId#7 is still referenced by one or more clips"},
      {{ModelError::SourceOutOfBounds{}}, "MediaError: source range is outside the media bounds"},
      {{ModelError::Overlap{{3}}}, "OverlapError: clip overlaps an existing clip on TrackId#3"},
      {{ModelError::TrackCannotHold{{3}, models::TrackKind::Audio}},
       "TrackKindError: track TrackId#3 (Audio) cannot hold this clip"},
      {{ModelError::UnknownTrack{{3}}}, "PelorinError: unknown track: TrackId#3"},
      {{ModelError::UnknownClip{{12}}}, "PelorinError: unknown clip: ClipId#12"},
      {{ModelError::InvalidProject{"x"}}, "PelorinError: invalid project file: x"},
      {{ModelError::InvalidParameter{"speed must be positive"}},
       "PelorinError: invalid parameter: speed must be positive"},
      {{ModelError::TimeOverflow{}}, "PelorinError: time arithmetic overflow"},
      {{ModelError::RateMismatch{{25, 1}, {30, 1}}},
       "PelorinError: rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(model_error_to_py(c.error)), c.expected);
  }
}

// Lower layers keep their own texts behind a prefix. Decoder open errors add "failed to open
// source:", and model errors inside a render error add "model error:". An OS error code prints its
// message followed by "(os error N)", here 2 for ENOENT.
TEST(ErrorMapping, LowerLayersAndIoErrors) {
  EXPECT_EQ(describe(media_error_from_message("a.mp4: no video or audio stream")),
            "MediaError: a.mp4: no video or audio stream");
  EXPECT_EQ(describe(decode_error_to_py(core::open_error("boom"))), "MediaError: failed to open source: boom");
  const std::error_code missing(ENOENT, std::system_category());
  EXPECT_EQ(io_error_text(missing), "No such file or directory (os error 2)");
  EXPECT_EQ(describe(io_error_to_render_error(missing)), "RenderError: No such file or directory (os error 2)");
  EXPECT_EQ(describe(render_error_to_py(render::RenderError{render::RenderError::Cancelled{}})),
            "RenderError: export cancelled");
  EXPECT_EQ(describe(render_error_to_py(render::RenderError{models::ModelError{models::ModelError::TimeOverflow{}}})),
            "RenderError: model error: time arithmetic overflow");
  // Texts are kept whole, NUL characters included.
  EXPECT_EQ(run("import pelorin\nresult = 1"), "1");
  // The returned result is discarded. The exception it leaves pending is fetched and normalized
  // below, so that its str() can be measured directly.
  media_error_from_message(std::string("a\0b", 3));
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* text = PyObject_Str(value);
  // The 3 code points are a, the NUL and b.
  EXPECT_EQ(PyUnicode_GetLength(text), 3);
  Py_XDECREF(text);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

}  // namespace
}  // namespace pelorin::py
