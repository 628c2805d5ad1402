// The layout box of a text block: across, the advances of its lines as aligned; down, one line
// height per line, with every line's baseline at one height in its line whatever it holds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pelorin/core/image.hpp"
#include "pelorin/text/text_renderer.hpp"
#include "text_layout.hpp"

namespace pelorin::text {
namespace {

using models::TextAlignH;

TextLayerStyle style(TextAlignH align = TextAlignH::Left, float line_height = 60.0f) {
  TextLayerStyle s;
  s.family = "DejaVu Sans";
  s.font_size = 48.0f;
  s.line_height = line_height;
  s.color = {255, 255, 255, 255};
  s.align = align;
  return s;
}

// The first line's baseline, from the top of the box.
float baseline_in_box(const TextLayout& layout) {
  for (const ClusterBitmap& c : layout.clusters) {
    if (c.line == 0) return c.baseline - layout.box_y;
  }
  ADD_FAILURE() << "no cluster on the first line";
  return 0.0f;
}

TEST(LayoutBox, AcrossTheAdvancesDownTheLineHeights) {
  auto renderer = new_text_renderer();
  const TextLayout one = rasterize_text(renderer, "a", style());
  const TextLayout three = rasterize_text(renderer, "aaa", style());
  ASSERT_GT(one.box_width, 20.0f);
  // Advances add up; ink would not (the bearings at both ends count once).
  EXPECT_NEAR(three.box_width, 3.0f * one.box_width, 1e-3);
  EXPECT_FLOAT_EQ(one.box_height, 60.0f);
  EXPECT_FLOAT_EQ(rasterize_text(renderer, "a\nb\n\nc", style()).box_height, 240.0f);
  // Trailing white space is no part of a line's advance.
  EXPECT_NEAR(rasterize_text(renderer, "aaa   ", style()).box_width, three.box_width, 1e-3);
}

TEST(LayoutBox, LinesOfOneFontShareTheirBaselineWhateverTheyHold) {
  auto renderer = new_text_renderer();
  const std::vector<std::string> texts = {
      "aaa", "aap", "x", "Ég", "ÅÇ", "Summer Sale", "Spring Sale",
      "x\U0001D400",  // a letter no DejaVu Sans face holds, from a face of other extents
      "x\u0301\u0301\u0301\u0301",  // accents stacked far above the line
  };
  const float expected = baseline_in_box(rasterize_text(renderer, "x", style()));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const TextLayout layout = rasterize_text(renderer, text, style());
    EXPECT_FLOAT_EQ(layout.box_height, 60.0f);
    EXPECT_NEAR(baseline_in_box(layout), expected, 1e-3);
  }
  // Half the leading lies above the ascent: a taller line lowers the baseline by half the
  // difference.
  EXPECT_NEAR(baseline_in_box(rasterize_text(renderer, "x", style(TextAlignH::Left, 100.0f))), expected + 20.0f,
              1e-3);
}

TEST(LayoutBox, InkBeyondTheBoxStaysInTheImage) {
  auto renderer = new_text_renderer();
  // Lines 20 pixels high: the accents and the descender reach past the box; so does the j's
  // hook past the start of its advance.
  const TextLayout layout = rasterize_text(renderer, "\u00c5j\u00c7", style(TextAlignH::Left, 20.0f));
  EXPECT_GT(layout.box_y, 0.0f);  // the box's top lies below the ink's
  EXPECT_LT(layout.box_y + layout.box_height, static_cast<float>(layout.ink_height));
  const TextLayout hook = rasterize_text(renderer, "j", style());
  EXPECT_GT(hook.box_x, 0.0f);  // the box's left lies right of the ink's
  // The image holds all of the ink, whatever the box.
  const core::LayerBitmap tight = render_text_bitmap(renderer, "\u00c5j\u00c7", style(TextAlignH::Left, 20.0f));
  const core::LayerBitmap loose = render_text_bitmap(renderer, "\u00c5j\u00c7", style(TextAlignH::Left, 200.0f));
  EXPECT_EQ(*tight.image, *loose.image);
  ASSERT_TRUE(tight.box && loose.box);
  EXPECT_FLOAT_EQ(tight.box->height, 20.0f);
  EXPECT_FLOAT_EQ(loose.box->height, 200.0f);
  EXPECT_NEAR(loose.box->y - tight.box->y, -90.0f, 1e-3);  // half the extra leading above
}

// The ink of one line from the box's left edge: (left, right).
std::pair<float, float> line_ink(const TextLayout& layout, std::uint32_t line) {
  float left = INFINITY, right = -INFINITY;
  for (const ClusterBitmap& c : layout.clusters) {
    if (c.line != line || c.width == 0) continue;
    left = std::fmin(left, c.x - layout.box_x);
    right = std::fmax(right, c.x + static_cast<float>(c.width) - layout.box_x);
  }
  return {left, right};
}

TEST(LayoutBox, LinesAreAlignedWithinTheBox) {
  auto renderer = new_text_renderer();
  const float wide = rasterize_text(renderer, "HHHHHHHH", style()).box_width;
  for (TextAlignH align : {TextAlignH::Left, TextAlignH::Center, TextAlignH::Right}) {
    SCOPED_TRACE(static_cast<int>(align));
    const TextLayout layout = rasterize_text(renderer, "HHHHHHHH\nHH", style(align));
    EXPECT_NEAR(layout.box_width, wide, 1e-3);
    EXPECT_FLOAT_EQ(layout.box_height, 120.0f);
    // Each line lies against the box's edge (or middle) as it lies against a box of its own.
    const TextLayout long_alone = rasterize_text(renderer, "HHHHHHHH", style(align));
    const TextLayout short_alone = rasterize_text(renderer, "HH", style(align));
    const auto [long_left, long_right] = line_ink(layout, 0);
    const auto [short_left, short_right] = line_ink(layout, 1);
    EXPECT_NEAR(long_left, line_ink(long_alone, 0).first, 1.0f);
    EXPECT_NEAR(long_right, line_ink(long_alone, 0).second, 1.0f);
    const auto [alone_left, alone_right] = line_ink(short_alone, 0);
    const float shift = align == TextAlignH::Left ? 0.0f
                        : align == TextAlignH::Center ? (layout.box_width - short_alone.box_width) / 2.0f
                                                       : layout.box_width - short_alone.box_width;
    EXPECT_NEAR(short_left, alone_left + shift, 1.0f);
    EXPECT_NEAR(short_right, alone_right + shift, 1.0f);
  }
  // A single line keeps the box of its advance whatever its alignment.
  const TextLayout left = rasterize_text(renderer, "Align me", style(TextAlignH::Left));
  const TextLayout right = rasterize_text(renderer, "Align me", style(TextAlignH::Right));
  EXPECT_EQ(left.box_x, right.box_x);
  EXPECT_EQ(left.box_width, right.box_width);
}

TEST(LayoutBox, PaddingWidensTheBoxAsItWidensTheImage) {
  auto renderer = new_text_renderer();
  auto padded = style();
  padded.padding = 7;
  const core::LayerBitmap plain = render_text_bitmap(renderer, "Pad", style());
  const core::LayerBitmap wide = render_text_bitmap(renderer, "Pad", padded);
  ASSERT_TRUE(plain.box && wide.box);
  EXPECT_EQ(wide.box->x, plain.box->x);
  EXPECT_EQ(wide.box->y, plain.box->y);
  EXPECT_FLOAT_EQ(wide.box->width, plain.box->width + 14.0f);
  EXPECT_FLOAT_EQ(wide.box->height, plain.box->height + 14.0f);
  EXPECT_EQ(wide.image->width, plain.image->width + 14);
}

TEST(LayoutBox, ABlockDrawnSmallerHasItsBoxAtThatResolution) {
  auto renderer = new_text_renderer();
  auto huge = style();
  huge.font_size = 8192.0f;
  huge.line_height = 10000.0f;
  const TextLayout layout = rasterize_text(renderer, "x", huge);
  ASSERT_LT(layout.resolution, 1.0f);
  EXPECT_NEAR(layout.box_height, 10000.0f * layout.resolution, 1e-2);
  const TextLayout small = rasterize_text(renderer, "x", style(TextAlignH::Left, 10000.0f / 8192.0f * 48.0f));
  EXPECT_NEAR(layout.box_width / layout.resolution / 8192.0f, small.box_width / 48.0f, 1e-3);
}

}  // namespace
}  // namespace pelorin::text
