// Text blocks drawn with the system's DejaVu Sans: size, ink, alignment, line breaking,
// right-to-left text, colour, caches and fonts added from memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "pelorin/core/events.hpp"
#include "pelorin/core/image.hpp"
#include "font_db.hpp"
#include "pelorin/text/text_renderer.hpp"
#include "text_layout.hpp"

namespace pelorin::text {
namespace {

using models::Color;
using models::TextAlignH;

constexpr const char* kDejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TextLayerStyle style(float size = 48.0f, TextAlignH align = TextAlignH::Left, Color color = {255, 255, 255, 255}) {
  TextLayerStyle s;
  s.family = "DejaVu Sans";
  s.font_size = size;
  s.line_height = size * 1.2f;
  s.color = color;
  s.align = align;
  return s;
}

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct InkBox {
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();  // exclusive
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();  // exclusive
  bool empty() const { return left > right; }
  double centre_x() const { return (left + right) / 2.0; }
};

// The box of the clusters of one laid-out line, in ink-box pixels.
InkBox line_box(const TextLayout& layout, std::uint32_t line) {
  InkBox box;
  for (const auto& c : layout.clusters) {
    if (c.line != line || c.width == 0) continue;
    box.left = std::min<std::int64_t>(box.left, std::lround(c.x));
    box.right = std::max<std::int64_t>(box.right, std::lround(c.x) + c.width);
    box.top = std::min<std::int64_t>(box.top, std::lround(c.y));
    box.bottom = std::max<std::int64_t>(box.bottom, std::lround(c.y) + c.height);
  }
  return box;
}

InkBox image_ink(const core::RgbaImage& image) {
  InkBox box;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (image.pixels[(std::size_t{y} * image.width + x) * 4 + 3] == 0) continue;
      box.left = std::min<std::int64_t>(box.left, x);
      box.right = std::max<std::int64_t>(box.right, x + 1);
      box.top = std::min<std::int64_t>(box.top, y);
      box.bottom = std::max<std::int64_t>(box.bottom, y + 1);
    }
  }
  return box;
}

TEST(TextRenderer, KnownStringIsCroppedToItsInk) {
  auto renderer = new_text_renderer();
  const auto image = render_text_layer(renderer, "Hello", style());
  ASSERT_TRUE(core::has_exact_size(image));
  // Five glyphs of DejaVu Sans at 48 px: about 2.4 em wide, cap height plus a little high.
  EXPECT_GT(image.width, 90u);
  EXPECT_LT(image.width, 160u);
  EXPECT_GT(image.height, 30u);
  EXPECT_LT(image.height, 48u);
  const InkBox ink = image_ink(image);
  EXPECT_EQ(ink.left, 0);
  EXPECT_EQ(ink.top, 0);
  EXPECT_EQ(ink.right, image.width);
  EXPECT_EQ(ink.bottom, image.height);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] == 0) continue;
    ASSERT_EQ(image.pixels[i], 255);
    ASSERT_EQ(image.pixels[i + 1], 255);
    ASSERT_EQ(image.pixels[i + 2], 255);
  }
}

TEST(TextRenderer, TextsWithoutInkGiveAnEmptyImage) {
  auto renderer = new_text_renderer();
  for (const char* text : {"", " ", "\n \n", "\t\r\n", "\u00a0\u2003"}) {
    const auto image = render_text_layer(renderer, text, style());
    EXPECT_EQ(image.width, 0u) << text;
    EXPECT_EQ(image.height, 0u) << text;
    EXPECT_TRUE(image.pixels.empty()) << text;
  }
}

TEST(TextRenderer, UnknownEmptyAndMalformedFamiliesFallBack) {
  auto renderer = new_text_renderer();
  for (std::string family : {std::string("DejaVu Sans"), std::string(), std::string("No Such Family 12345"),
                             std::string("dejavu sans"), std::string("Deja\0Vu", 7)}) {
    auto s = style();
    s.family = family;
    const auto image = render_text_layer(renderer, "Fallback", s);
    EXPECT_GT(image.width, 0u) << family;
    EXPECT_GT(image.height, 0u) << family;
  }
}

TEST(TextRenderer, CharactersMissingFromTheFamilyComeFromFallbackFaces) {
  auto renderer = new_text_renderer();
  auto s = style();
  s.family = "DejaVu Sans Mono";  // has no Hebrew
  const auto layout = rasterize_text(renderer, "\u05e9\u05dc\u05d5\u05dd", s);
  ASSERT_EQ(layout.clusters.size(), 4u);
  // The fallback face draws the letters themselves, not four copies of one missing-glyph box.
  EXPECT_NE(layout.clusters[0].pixels, layout.clusters[1].pixels);
  EXPECT_NE(layout.clusters[1].pixels, layout.clusters[2].pixels);
  // They are the letters of the first face that fontconfig ranks for the family and has them.
  detail::FreeTypeLibrary library;
  detail::FontDb db(library.get());
  std::string fallback;
  for (detail::FaceId id : db.chain(s.family)) {
    if (db.covers(id, 0x05e9)) {
      fallback = db.face(id)->ft->family_name;
      break;
    }
  }
  ASSERT_FALSE(fallback.empty());
  auto direct = style();
  direct.family = fallback;
  const auto expected = rasterize_text(renderer, "\u05e9\u05dc\u05d5\u05dd", direct);
  ASSERT_EQ(expected.clusters.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layout.clusters[i].pixels, expected.clusters[i].pixels) << i;
}

TEST(TextRenderer, SingleLineIgnoresAlignment) {
  auto renderer = new_text_renderer();
  const auto left = render_text_layer(renderer, "Align me", style(48, TextAlignH::Left));
  EXPECT_EQ(render_text_layer(renderer, "Align me", style(48, TextAlignH::Center)), left);
  EXPECT_EQ(render_text_layer(renderer, "Align me", style(48, TextAlignH::Right)), left);
}

TEST(TextRenderer, LinesAlignWithinTheLongestLine) {
  auto renderer = new_text_renderer();
  const std::string text = "HHHHHHHHHH\nHH";
  const auto left = rasterize_text(renderer, text, style(40, TextAlignH::Left));
  const auto centre = rasterize_text(renderer, text, style(40, TextAlignH::Center));
  const auto right = rasterize_text(renderer, text, style(40, TextAlignH::Right));
  for (const auto* layout : {&left, &centre, &right}) {
    ASSERT_FALSE(line_box(*layout, 0).empty());
    ASSERT_FALSE(line_box(*layout, 1).empty());
  }
  const InkBox l0 = line_box(left, 0), l1 = line_box(left, 1);
  EXPECT_NEAR(l1.left, l0.left, 1);
  const InkBox c0 = line_box(centre, 0), c1 = line_box(centre, 1);
  EXPECT_NEAR(c1.centre_x(), c0.centre_x(), 1.5);
  const InkBox r0 = line_box(right, 0), r1 = line_box(right, 1);
  EXPECT_NEAR(r1.right, r0.right, 1);
  // The short line moves by half the difference when centred, by all of it when right-aligned.
  const double shift_right = static_cast<double>(r1.left - l1.left);
  const double shift_centre = static_cast<double>(c1.left - l1.left);
  EXPECT_GT(shift_right, 100.0);
  EXPECT_NEAR(shift_centre, shift_right / 2.0, 1.0);
  // Every alignment keeps the same ink box: the longest line fills it.
  EXPECT_EQ(centre.ink_width, left.ink_width);
  EXPECT_EQ(right.ink_width, left.ink_width);
}

TEST(TextRenderer, LinesAreOneLineHeightApart) {
  auto renderer = new_text_renderer();
  auto s = style(48);
  s.line_height = 100.0f;
  const auto layout = rasterize_text(renderer, "A\nA\n\nA", s);
  ASSERT_EQ(layout.clusters.size(), 3u);
  EXPECT_EQ(layout.clusters[0].line, 0u);
  EXPECT_EQ(layout.clusters[1].line, 1u);
  EXPECT_EQ(layout.clusters[2].line, 3u);  // the empty line still takes its height
  EXPECT_FLOAT_EQ(layout.clusters[1].y - layout.clusters[0].y, 100.0f);
  EXPECT_FLOAT_EQ(layout.clusters[2].y - layout.clusters[0].y, 300.0f);
  EXPECT_FLOAT_EQ(layout.clusters[1].baseline - layout.clusters[0].baseline, 100.0f);
  EXPECT_EQ(layout.clusters[0].width, layout.clusters[2].width);
  // CR LF is one line break, CR alone another.
  const auto crlf = rasterize_text(renderer, "A\r\nA\rA", s);
  ASSERT_EQ(crlf.clusters.size(), 3u);
  EXPECT_EQ(crlf.clusters[2].line, 2u);
}

TEST(TextRenderer, LongTextWrapsAtTheWidth) {
  auto renderer = new_text_renderer();
  auto s = style(32);
  s.max_width = 300.0f;
  const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far away";
  const auto layout = rasterize_text(renderer, text, s);
  std::uint32_t lines = 0;
  for (const auto& c : layout.clusters) lines = std::max(lines, c.line + 1);
  EXPECT_GE(lines, 3u);
  EXPECT_LE(layout.ink_width, 300u);
  for (std::uint32_t line = 0; line < lines; ++line) {
    const InkBox box = line_box(layout, line);
    ASSERT_FALSE(box.empty()) << line;
    EXPECT_LE(box.right - box.left, 300) << line;
  }
  // Words stay whole: every line break falls after a space.
  for (std::size_t i = 1; i < layout.clusters.size(); ++i) {
    const auto& c = layout.clusters[i];
    if (c.line != layout.clusters[i - 1].line) {
      EXPECT_EQ(text[c.start - 1], ' ') << c.start;
    }
  }
  // A word wider than the line is broken between its letters.
  s.max_width = 60.0f;
  const auto broken = rasterize_text(renderer, "WWWWWWWW", s);
  EXPECT_GE(broken.clusters.back().line, 2u);
  EXPECT_LE(broken.ink_width, 60u);
}

TEST(TextRenderer, RightToLeftClustersComeInReadingOrder) {
  auto renderer = new_text_renderer();
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";  // shin, lamed, vav, final mem
  const auto layout = rasterize_text(renderer, hebrew, style());
  ASSERT_EQ(layout.clusters.size(), 4u);
  for (std::size_t i = 1; i < layout.clusters.size(); ++i) {
    EXPECT_LT(layout.clusters[i - 1].start, layout.clusters[i].start);
    // Read first, drawn rightmost.
    EXPECT_GT(layout.clusters[i - 1].x, layout.clusters[i].x);
  }
  EXPECT_EQ(layout.clusters[0].start, 0u);
  EXPECT_EQ(layout.clusters[0].end, 2u);

  // Mixed: the Latin word of a left-to-right paragraph stays on the left, the Hebrew word
  // on the right is still drawn right to left.
  const auto mixed = rasterize_text(renderer, "abc " + hebrew, style());
  ASSERT_EQ(mixed.clusters.size(), 8u);
  EXPECT_LT(mixed.clusters[0].x, mixed.clusters[4].x);
  EXPECT_GT(mixed.clusters[4].x, mixed.clusters[7].x);

  // Arabic letters join: the shaped word is narrower than its letters drawn apart.
  const auto joined = render_text_layer(renderer, "\u0633\u0644\u0627\u0645", style());
  const auto apart = render_text_layer(renderer, "\u0633 \u0644 \u0627 \u0645", style());
  EXPECT_GT(joined.width, 0u);
  EXPECT_LT(joined.width, apart.width);
}

TEST(TextRenderer, WhiteSpaceAtAWrapStaysAtTheParagraphEnd) {
  auto renderer = new_text_renderer();
  const std::string shalom = "\u05e9\u05dc\u05d5\u05dd";
  const auto alone = rasterize_text(renderer, "abc " + shalom, style());
  auto s = style();
  s.max_width = static_cast<float>(alone.ink_width) + 20.0f;
  // The space after the Hebrew word ends the first line: it belongs at the right end of this
  // left-to-right paragraph, not between "abc" and the Hebrew word.
  const auto wrapped = rasterize_text(renderer, "abc " + shalom + " " + shalom, s);
  ASSERT_EQ(wrapped.clusters.back().line, 1u);
  const InkBox first = line_box(wrapped, 0);
  EXPECT_EQ(first.right - first.left, static_cast<std::int64_t>(alone.ink_width));
}

TEST(TextRenderer, FillColourAndAlpha) {
  auto renderer = new_text_renderer();
  const auto opaque = render_text_layer(renderer, "Hi", style(48, TextAlignH::Left, {255, 255, 255, 255}));
  const auto red = render_text_layer(renderer, "Hi", style(48, TextAlignH::Left, {200, 10, 30, 255}));
  const auto half = render_text_layer(renderer, "Hi", style(48, TextAlignH::Left, {255, 255, 255, 128}));
  const auto none = render_text_layer(renderer, "Hi", style(48, TextAlignH::Left, {255, 255, 255, 0}));
  ASSERT_GT(opaque.width, 0u);
  for (const auto* image : {&red, &half, &none}) {
    ASSERT_EQ(image->width, opaque.width);
    ASSERT_EQ(image->height, opaque.height);
  }
  EXPECT_TRUE(std::ranges::all_of(none.pixels, [](std::uint8_t b) { return b == 0; }));
  bool saw_edge = false;
  for (std::size_t i = 0; i < opaque.pixels.size(); i += 4) {
    // Opaque white carries the glyph coverage in its alpha.
    const unsigned coverage = opaque.pixels[i + 3];
    EXPECT_EQ(red.pixels[i + 3], coverage);
    if (coverage > 0) {
      EXPECT_EQ(red.pixels[i], 200);
      EXPECT_EQ(red.pixels[i + 1], 10);
      EXPECT_EQ(red.pixels[i + 2], 30);
    }
    const unsigned scaled = coverage * 128;
    const unsigned expected = scaled < 128 ? 0 : (scaled + 127) / 255;
    EXPECT_EQ(half.pixels[i + 3], expected) << "coverage " << coverage;
    saw_edge |= coverage > 0 && coverage < 255;
  }
  EXPECT_TRUE(saw_edge);
}

TEST(TextRenderer, PaddingSurroundsTheInk) {
  auto renderer = new_text_renderer();
  const auto plain = render_text_layer(renderer, "Pad", style());
  auto s = style();
  s.padding = 7;
  const auto padded = render_text_layer(renderer, "Pad", s);
  ASSERT_EQ(padded.width, plain.width + 14);
  ASSERT_EQ(padded.height, plain.height + 14);
  for (std::uint32_t y = 0; y < plain.height; ++y) {
    for (std::uint32_t x = 0; x < plain.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(padded.pixels[((y + 7) * std::size_t{padded.width} + x + 7) * 4 + c],
                  plain.pixels[(y * std::size_t{plain.width} + x) * 4 + c]);
      }
    }
  }
  const InkBox ink = image_ink(padded);
  EXPECT_EQ(ink.left, 7);
  EXPECT_EQ(ink.top, 7);
}

TEST(TextRenderer, AbsurdSizesAreDrawnSmallerOrRefused) {
  auto renderer = new_text_renderer();
  const float inf = std::numeric_limits<float>::infinity();
  const auto big48 = render_text_layer(renderer, "Big", style(48.0f));
  ASSERT_GT(big48.width, 0u);
  struct Case {
    const char* name;
    float size;
    float line_height;
    std::uint32_t padding;
    const char* text;
    // Drawn: the size it is shown at, each within 4 %; none: refused.
    std::optional<std::pair<double, double>> shown;
  };
  const double w48 = big48.width, h48 = big48.height;
  // Three lines 9000 apart instead of 57.6: as wide, and taller by the difference.
  const auto abc48 = render_text_layer(renderer, "A\nB\nC", style(48.0f));
  const double abc_w = abc48.width, abc_h = abc48.height + 2 * (9000.0 - 48.0f * 1.2f);
  const Case cases[] = {
      {"huge font", 1e9f, 60.0f, 0, "Big", std::pair{w48 * 1e9 / 48, h48 * 1e9 / 48}},
      {"font above 4096", 6000.0f, 60.0f, 0, "Big", std::pair{w48 * 6000 / 48, h48 * 6000 / 48}},
      {"lines beyond the side limit", 48.0f, 9000.0f, 0, "A\nB\nC", std::pair{abc_w, abc_h}},
      {"infinite font", inf, 60.0f, 0, "Big", std::nullopt},
      {"infinite line height", 48.0f, inf, 0, "A\nB", std::nullopt},
      // Lines so far apart that their glyphs would be drawn smaller than a pixel.
      {"huge line height", 48.0f, 1e9f, 0, "A\nB", std::nullopt},
      {"huge padding", 48.0f, 60.0f, std::numeric_limits<std::uint32_t>::max(), "Big", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events::ScopedCapture capture;
    auto s = style(c.size);
    s.line_height = c.line_height;
    s.padding = c.padding;
    const auto bitmap = render_text_bitmap(renderer, c.text, s);
    const auto& image = *bitmap.image;
    // The result is reported once; the cached result, the same image, is not reported again.
    const auto again = render_text_bitmap(renderer, c.text, s);
    EXPECT_EQ(again.image, bitmap.image);
    EXPECT_EQ(again.resolution, bitmap.resolution);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "pelorin_text::render");
    EXPECT_EQ(records[0].level, events::Level::Warn);
    if (!c.shown) {
      EXPECT_EQ(image.width, 0u);
      EXPECT_EQ(image.height, 0u);
      EXPECT_EQ(records[0].message, "text block too large to draw");
      continue;
    }
    EXPECT_EQ(records[0].message, "text block drawn at reduced resolution");
    ASSERT_TRUE(core::has_exact_size(image));
    EXPECT_LE(image.width, kMaxTextImageSide);
    EXPECT_LE(image.height, kMaxTextImageSide);
    EXPECT_LE(std::uint64_t{image.width} * image.height, kMaxReducedTextPixels);
    EXPECT_LT(bitmap.resolution, 1.0f);
    EXPECT_GT(image_ink(image).right - image_ink(image).left, 0);
    const double shown_w = image.width / static_cast<double>(bitmap.resolution);
    const double shown_h = image.height / static_cast<double>(bitmap.resolution);
    EXPECT_NEAR(shown_w, c.shown->first, c.shown->first * 0.04);
    EXPECT_NEAR(shown_h, c.shown->second, c.shown->second * 0.04);
  }
  // Sizes below one pixel, and NaN, draw at one pixel rather than failing.
  for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    auto s = style(size);
    s.line_height = size;
    const auto image = render_text_layer(renderer, "Tiny", s);
    EXPECT_TRUE(core::has_exact_size(image));
    EXPECT_LE(image.width, 8u);
    EXPECT_LE(image.height, 3u);
  }
  // A width that is not finite sets no limit.
  auto s = style();
  s.max_width = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(render_text_layer(renderer, "No limit here", s).height, render_text_layer(renderer, "No limit here", style()).height);
}

// A caption too long for one bitmap at full size keeps all its ink, drawn at a resolution
// that fits and shown at the size the whole line has.
TEST(TextRenderer, LongLineIsDrawnSmallerAndShownAtItsOwnSize) {
  auto renderer = new_text_renderer();
  std::string half;
  while (half.size() < 480) half += "The quick brown fox jumps over the lazy dog 0123456789 ";
  half.pop_back();
  const auto one = render_text_bitmap(renderer, half, style(48.0f));
  ASSERT_EQ(one.resolution, 1.0f);
  ASSERT_GT(one.image->width, kMaxTextImageSide / 2 + 200);
  ASSERT_LT(one.image->width, kMaxTextImageSide);

  events::ScopedCapture capture;
  const auto both = render_text_bitmap(renderer, half + " " + half, style(48.0f));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, events::Level::Warn);
  EXPECT_EQ(records[0].message, "text block drawn at reduced resolution");
  ASSERT_TRUE(core::has_exact_size(*both.image));
  EXPECT_LE(both.image->width, kMaxTextImageSide);
  EXPECT_GT(both.resolution, 0.4f);
  EXPECT_LT(both.resolution, 1.0f);
  // Shown at about twice the width of the half (plus a space), and at its height.
  const double shown_w = both.image->width / static_cast<double>(both.resolution);
  const double shown_h = both.image->height / static_cast<double>(both.resolution);
  EXPECT_NEAR(shown_w, 2.0 * one.image->width + 15.0, one.image->width * 0.02);
  EXPECT_NEAR(shown_h, one.image->height, one.image->height * 0.1);
  // Ink from the first letter to the last.
  const InkBox ink = image_ink(*both.image);
  EXPECT_LE(ink.left, 1);
  EXPECT_GE(ink.right, static_cast<std::int64_t>(both.image->width) - 1);
  // The image drawn is the one `render_text_layer` gives.
  EXPECT_EQ(render_text_layer(renderer, half + " " + half, style(48.0f)), *both.image);
}

TEST(TextRenderer, MalformedUtf8IsDrawnWithReplacementCharacters) {
  auto renderer = new_text_renderer();
  const std::string bad = std::string("ok") + "\xff\xfe" + "\xe2\x82" + "\xed\xa0\x80" + "!";
  const auto layout = rasterize_text(renderer, bad, style());
  ASSERT_FALSE(layout.clusters.empty());
  EXPECT_EQ(layout.clusters.back().end, bad.size());
  EXPECT_GT(layout.ink_width, 0u);
}

TEST(TextCacheKey, FloatsCompareByBitPattern) {
  auto a = style();
  auto b = style();
  EXPECT_EQ(text_cache_key("x", a), text_cache_key("x", b));
  b.font_size = -0.0f;
  a.font_size = 0.0f;
  EXPECT_NE(text_cache_key("x", a), text_cache_key("x", b));
  a.font_size = b.font_size = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(text_cache_key("x", a), text_cache_key("x", b));
  b = a;
  b.max_width = 0.0f;
  EXPECT_NE(text_cache_key("x", a), text_cache_key("x", b));
  EXPECT_NE(text_cache_key("x", a), text_cache_key("y", a));
  b = a;
  b.color.a = 254;
  EXPECT_NE(text_cache_key("x", a), text_cache_key("x", b));
}

TEST(TextRendererCaches, SameTextComesFromTheImageCache) {
  auto renderer = new_text_renderer();
  const auto first = render_text_layer(renderer, "Cached", style());
  const auto second = render_text_layer(renderer, "Cached", style());
  EXPECT_EQ(first, second);
  const auto stats = cache_stats(renderer);
  EXPECT_EQ(stats.images_made, 1u);
  EXPECT_EQ(stats.layouts_made, 1u);
  EXPECT_EQ(stats.image_entries, 1u);
  EXPECT_EQ(stats.layout_entries, 1u);
}

TEST(TextRendererCaches, SixtyFifthBlockEmptiesBothCaches) {
  auto renderer = new_text_renderer();
  for (int i = 0; i < 64; ++i) render_text_layer(renderer, "block " + std::to_string(i), style(20));
  EXPECT_EQ(cache_stats(renderer).image_entries, 64u);
  EXPECT_EQ(cache_stats(renderer).layout_entries, 64u);
  render_text_layer(renderer, "block 64", style(20));
  EXPECT_EQ(cache_stats(renderer).image_entries, 1u);
  EXPECT_EQ(cache_stats(renderer).layout_entries, 1u);
  // An earlier block is drawn afresh afterwards.
  render_text_layer(renderer, "block 0", style(20));
  EXPECT_EQ(cache_stats(renderer).images_made, 66u);
}

TEST(TextRendererFonts, GarbageDataAddsNoFaceButEmptiesTheCaches) {
  auto renderer = new_text_renderer();
  const auto before = render_text_layer(renderer, "Before", style());
  ASSERT_EQ(cache_stats(renderer).image_entries, 1u);

  std::vector<std::uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff};
  collection.resize(64, 0xee);
  std::vector<std::uint8_t> noise(4096);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  auto truncated = read_file(kDejaVuPath);
  ASSERT_GT(truncated.size(), 2000u);
  truncated.resize(2000);
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {}, {0}, {'w', 'O', 'F', 'F'}, collection, noise, truncated,
  };
  for (const auto& data : inputs) {
    EXPECT_EQ(renderer.load_font(data), 0u) << data.size();
    EXPECT_EQ(cache_stats(renderer).image_entries, 0u);
    EXPECT_EQ(cache_stats(renderer).layout_entries, 0u);
  }
  // The next frame lays the text out again, to the same picture.
  const auto layouts = cache_stats(renderer).layouts_made;
  EXPECT_EQ(render_text_layer(renderer, "Before", style()), before);
  EXPECT_EQ(cache_stats(renderer).layouts_made, layouts + 1);
}

TEST(TextRendererFonts, RealFontBytesAddOneFaceOnce) {
  auto renderer = new_text_renderer();
  auto data = read_file(kDejaVuPath);
  ASSERT_FALSE(data.empty());
  const auto system = render_text_layer(renderer, "Loaded", style());
  EXPECT_EQ(renderer.load_font(data), 1u);
  EXPECT_EQ(cache_stats(renderer).image_entries, 0u);
  // The same face from memory draws the same picture.
  EXPECT_EQ(render_text_layer(renderer, "Loaded", style()), system);
  // The same bytes again add nothing, and still empty the caches.
  EXPECT_EQ(renderer.load_font(data), 0u);
  EXPECT_EQ(cache_stats(renderer).image_entries, 0u);
  EXPECT_EQ(cache_stats(renderer).layout_entries, 0u);
  // Other bytes holding the same font are another file.
  data.push_back(0);
  EXPECT_EQ(renderer.load_font(std::move(data)), 1u);
  EXPECT_EQ(render_text_layer(renderer, "Loaded", style()), system);
}

// The font's bytes with every name record that reads `from` (in UTF-16BE or in single bytes)
// made to read `to`, of the same length; empty when the file has no name table.
std::vector<std::uint8_t> renamed_font(std::vector<std::uint8_t> data, std::string_view from, std::string_view to) {
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(data[at] << 8 | data[at + 1]); };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (from.size() != to.size() || data.size() < 12) return {};
  const std::size_t tables = u16(4);
  for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= data.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(&data[record]), 4) != "name") continue;
    const std::size_t start = u32(record + 8), end = std::min(start + u32(record + 12), data.size());
    for (const bool wide : {false, true}) {
      const std::size_t step = wide ? 2 : 1, span = from.size() * step;
      for (std::size_t at = start; at + span <= end; ++at) {
        bool same = true;
        for (std::size_t k = 0; k < from.size() && same; ++k)
          same = data[at + k * step + step - 1] == static_cast<std::uint8_t>(from[k]) && (!wide || data[at + 2 * k] == 0);
        if (!same) continue;
        for (std::size_t k = 0; k < to.size(); ++k) data[at + k * step + step - 1] = static_cast<std::uint8_t>(to[k]);
      }
    }
    return data;
  }
  return {};
}

// The family exists only in the loaded bytes, so only the loaded face can draw it: a family
// that fontconfig also knows would pass with a load that did nothing.
TEST(TextRendererFonts, FontsFromMemoryOutliveTheCallersBytes) {
  auto renderer = new_text_renderer();
  auto mono = style();
  mono.family = "DejaVu Sans Mono";
  const auto system_mono = render_text_layer(renderer, "iiii", mono);
  if (system_mono.width == 0) GTEST_SKIP() << "DejaVu Sans Mono not installed";
  auto loaded = style();
  loaded.family = "Loaded Only Mono";
  const auto before = render_text_layer(renderer, "iiii", loaded);
  ASSERT_NE(before, system_mono) << "the family is already known to the system";
  {
    auto data = renamed_font(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), "DejaVu Sans Mono",
                             "Loaded Only Mono");
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(renderer.load_font(std::move(data)), 1u);
  }
  const auto after = render_text_layer(renderer, "iiii", loaded);
  EXPECT_EQ(after, system_mono);  // the same outlines, drawn from the loaded copy
  EXPECT_GT(after.width, before.width);  // monospaced: four wide cells
}

TEST(TextRenderer, MovedFromRendererDrawsNothing) {
  auto renderer = new_text_renderer();
  TextRenderer other = std::move(renderer);
  EXPECT_GT(render_text_layer(other, "Moved", style()).width, 0u);
  // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from renderer must stay safe to call
  EXPECT_EQ(render_text_layer(renderer, "Moved", style()).width, 0u);
  EXPECT_EQ(renderer.load_font({1, 2, 3}), 0u);
}

}  // namespace
}  // namespace pelorin::text
