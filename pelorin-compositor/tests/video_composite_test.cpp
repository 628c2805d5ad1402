/*
 * Tests video layers by building CPU frames in memory (NV12 with interleaved chroma, I420 as
 * Yuv420p with separate chroma planes, and RGBA), drawing them through the render fixture onto
 * small canvases and checking the resulting pixels. The frame builders fill every plane, and any
 * padding, with known bytes, so a test can predict each output pixel; `reference` gives the
 * expected colour for the YUV cases in double precision. The tests cover the colour matrices and
 * ranges, both chroma layouts, padded strides, orientation, cropping by visible rectangle and by
 * UV rectangle, opacity, and texture reuse across layers and frames. They also check the exact
 * text of each refusal. One test keeps two composites in flight on the shared compositor before
 * finishing either.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "import.hpp"
#include "render_fixture.hpp"

namespace pelorin::compositor {
namespace {

using testing::full;
using testing::near;
using testing::pixel;
using testing::render;
using testing::shared_compositor;
using testing::shared_gpu;
using testing::Rgba8;

// One sample's luma and chroma. When a Yuv is used as a chroma sample, make_frame reads only cb
// and cr, so the y field is ignored there.
struct Yuv {
  std::uint8_t y, cb, cr;
};

// Builds a CPU frame from a luma picture and a chroma picture at half size (rounded up).
core::Frame make_frame(core::PixelFormat format, std::uint32_t w, std::uint32_t h,
                       const std::vector<std::uint8_t>& luma, const std::vector<Yuv>& chroma,
                       std::uint64_t stride_pad = 0, core::ColorSpace color = {}) {
  // Chroma is half size, rounded up. For example, w = 7 and h = 5 give cw = 4 and ch = 3. Callers
  // must pass w*h luma values and cw*ch chroma values.
  const std::uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.color = color;
  f.format = format;
  std::vector<core::Plane> planes;
  // Each luma row takes w + stride_pad bytes. The 0xAB filler means that reading a padding byte
  // yields a value that the tightly packed frame lacks.
  core::Plane y{{}, w + stride_pad, h};
  y.data.assign(y.stride * h, 0xAB);
  for (std::uint32_t r = 0; r < h; ++r)
    std::copy_n(luma.begin() + std::size_t(r) * w, w, y.data.begin() + r * y.stride);
  planes.push_back(std::move(y));
  if (format == core::PixelFormat::Nv12) {
    // NV12 chroma interleaves cb and cr for each sample, so one row holds 2*cw bytes plus the
    // padding. The padding is filled with 0xCD.
    core::Plane uv{{}, 2 * cw + stride_pad, ch};
    uv.data.assign(uv.stride * ch, 0xCD);
    for (std::uint32_t r = 0; r < ch; ++r)
      for (std::uint32_t c = 0; c < cw; ++c) {
        uv.data[r * uv.stride + 2 * c] = chroma[r * cw + c].cb;
        uv.data[r * uv.stride + 2 * c + 1] = chroma[r * cw + c].cr;
      }
    planes.push_back(std::move(uv));
  } else {
    // I420 takes two separate planes, cb when k is 0 and then cr, each cw bytes per row. This
    // order makes plane index 2 the v plane, the name used in the refusal test.
    for (int k = 0; k < 2; ++k) {
      core::Plane p{{}, cw + stride_pad, ch};
      p.data.assign(p.stride * ch, 0xEF);
      for (std::uint32_t r = 0; r < ch; ++r)
        for (std::uint32_t c = 0; c < cw; ++c) p.data[r * p.stride + c] = k == 0 ? chroma[r * cw + c].cb : chroma[r * cw + c].cr;
      planes.push_back(std::move(p));
    }
  }
  // The plane vector becomes the frame's storage. The tests below reach it again through
  // f.planes().
  f.storage = std::move(planes);
  return f;
}

// Every luma sample gets c.y and every chroma sample gets c.cb and c.cr. The default 4 x 4 frame
// gets 2 x 2 chroma.
core::Frame uniform_frame(core::PixelFormat format, Yuv c, core::ColorSpace color, std::uint32_t w = 4,
                          std::uint32_t h = 4) {
  return make_frame(format, w, h, std::vector<std::uint8_t>(std::size_t(w) * h, c.y),
                    std::vector<Yuv>(std::size_t((w + 1) / 2) * ((h + 1) / 2), c), 0, color);
}

// The conversion written out in double precision: what the shader should produce.
Rgba8 reference(Yuv c, core::ColorMatrix matrix, bool full_range) {
  // BT.709 coefficients are the default. Any matrix other than Bt601 or Bt2020, Unknown included,
  // keeps them, so the test expects Unknown to convert like Bt709.
  double kr = 0.2126, kb = 0.0722;
  if (matrix == core::ColorMatrix::Bt601) kr = 0.299, kb = 0.114;
  if (matrix == core::ColorMatrix::Bt2020) kr = 0.2627, kb = 0.0593;
  // Scales to 0..1, with chroma centred on 128/255.
  double y = c.y / 255.0, cb = c.cb / 255.0 - 128.0 / 255.0, cr = c.cr / 255.0 - 128.0 / 255.0;
  // For limited range, luma 16..235 is stretched over 219 steps, so y = 16 gives 0 and y = 235
  // gives 1. Chroma is widened by 255/224.
  if (!full_range) {
    y = (y - 16.0 / 255.0) * 255.0 / 219.0;
    cb *= 255.0 / 224.0;
    cr *= 255.0 / 224.0;
  }
  const double kg = 1 - kr - kb;
  // Inverse YCbCr: R = Y + 2(1-kr)Cr and B = Y + 2(1-kb)Cb. G is solved from Y = kr R + kg G + kb
  // B. For BT.709, 2(1-kr) is 1.5748.
  const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
  const double g = y - (2 * (1 - kr) * kr / kg) * cr - (2 * (1 - kb) * kb / kg) * cb;
  // Clamps before rounding. For example, limited y = 255 gives (255-16)/219 ≈ 1.09, which is
  // clamped to 1 and becomes byte 255.
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return {byte(r), byte(g), byte(b), 255};
}

// Covers 2 formats × 4 matrices × 2 ranges × 8 colours, which is 128 renders. Each render is
// compared approximately at pixel (1, 1). The colours include luma values outside the studio range
// and chroma near both ends.
TEST(VideoComposite, ConvertsEveryRangeAndMatrixLikeTheReference) {
  const Yuv colours[] = {{16, 128, 128}, {235, 128, 128}, {0, 128, 128}, {255, 128, 128},
                         {81, 90, 240},  {100, 60, 200},  {250, 20, 240}, {30, 240, 16}};
  const core::ColorMatrix matrices[] = {core::ColorMatrix::Bt601, core::ColorMatrix::Bt709,
                                        core::ColorMatrix::Bt2020, core::ColorMatrix::Unknown};
  for (const core::PixelFormat format : {core::PixelFormat::Nv12, core::PixelFormat::Yuv420p})
    for (const core::ColorMatrix matrix : matrices)
      for (const bool full_range : {false, true})
        for (const Yuv& c : colours) {
          // Names the failing combination in every failure message inside this scope.
          SCOPED_TRACE(::testing::Message() << core::pixel_format_name(format) << " matrix " << int(matrix)
                                            << (full_range ? " full" : " limited") << " yuv " << int(c.y) << ","
                                            << int(c.cb) << "," << int(c.cr));
          core::ColorSpace color;
          color.full_range = full_range;
          color.matrix = matrix;
          const core::Frame frame = uniform_frame(format, c, color);
          const CompositorLayer layer{full(4, 4), VideoLayer{&frame, {}}};
          auto image = render({4, 4, {0, 0, 0, 255}}, {&layer, 1});
          ASSERT_TRUE(image) << image.error().message();
          EXPECT_TRUE(near(pixel(*image, 1, 1), reference(c, matrix, full_range)));
        }
}

// Here the default ColorSpace must behave as studio range, and the pixels must match exactly. Luma
// 16 and 235 give pure black and white. Values outside the range clip: y = 5 gives (5-16)/219 < 0,
// which becomes 0.
TEST(VideoComposite, StudioRangeBlackAndWhiteAreExact) {
  for (const auto& [c, expected] : {std::pair{Yuv{16, 128, 128}, Rgba8{0, 0, 0, 255}},
                                    std::pair{Yuv{235, 128, 128}, Rgba8{255, 255, 255, 255}},
                                    std::pair{Yuv{5, 128, 128}, Rgba8{0, 0, 0, 255}},
                                    std::pair{Yuv{250, 128, 128}, Rgba8{255, 255, 255, 255}}}) {
    const core::Frame frame = uniform_frame(core::PixelFormat::Nv12, c, {});
    const CompositorLayer layer{full(4, 4), VideoLayer{&frame, {}}};
    // The grey 9,9,9 background keeps an undrawn pixel from passing as black.
    auto image = render({4, 4, {9, 9, 9, 255}}, {&layer, 1});
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 2, 2), expected);
  }
}

// A picture whose luma and chroma vary everywhere, odd-sized so chroma rounds up.
std::pair<std::vector<std::uint8_t>, std::vector<Yuv>> busy_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> luma(std::size_t(w) * h);
  // Luma stays in 20..229. Chroma below stays in 40..219 for cb and 30..229 for cr, so every
  // sample is a valid, distinct-looking value.
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(20 + (i * 37) % 210);
  std::vector<Yuv> chroma(std::size_t((w + 1) / 2) * ((h + 1) / 2));
  for (std::size_t i = 0; i < chroma.size(); ++i)
    chroma[i] = {0, static_cast<std::uint8_t>(40 + (i * 53) % 180), static_cast<std::uint8_t>(30 + (i * 71) % 200)};
  return {luma, chroma};
}

// A 7 x 5 picture has 4 x 3 chroma. The same sample values in the two layouts must give
// byte-identical canvases, so the comparison is exact and not approximate.
TEST(VideoComposite, Nv12AndI420OfOnePictureGiveTheSameBytes) {
  const auto [luma, chroma] = busy_picture(7, 5);
  for (const bool full_range : {false, true})
    for (const core::ColorMatrix matrix : {core::ColorMatrix::Bt601, core::ColorMatrix::Bt709}) {
      core::ColorSpace color;
      color.full_range = full_range;
      color.matrix = matrix;
      const core::Frame nv12 = make_frame(core::PixelFormat::Nv12, 7, 5, luma, chroma, 0, color);
      const core::Frame i420 = make_frame(core::PixelFormat::Yuv420p, 7, 5, luma, chroma, 0, color);
      // Drawn larger than the picture, so the chroma is interpolated between samples.
      const CompositorLayer a{full(13, 9), VideoLayer{&nv12, {}}};
      const CompositorLayer b{full(13, 9), VideoLayer{&i420, {}}};
      auto ia = render({13, 9, {0, 0, 0, 255}}, {&a, 1});
      auto ib = render({13, 9, {0, 0, 0, 255}}, {&b, 1});
      ASSERT_TRUE(ia && ib);
      EXPECT_EQ(ia->pixels, ib->pixels);
    }
}

// Adding 250 bytes of filler to every row of every plane must change nothing. This shows that each
// plane's stride, and not its row width, is used to step between rows.
TEST(VideoComposite, PaddedPlaneRowsReadLikeTightOnes) {
  const auto [luma, chroma] = busy_picture(6, 4);
  for (const core::PixelFormat format : {core::PixelFormat::Nv12, core::PixelFormat::Yuv420p}) {
    const core::Frame tight = make_frame(format, 6, 4, luma, chroma, 0);
    const core::Frame padded = make_frame(format, 6, 4, luma, chroma, 250);
    const CompositorLayer a{full(6, 4), VideoLayer{&tight, {}}};
    const CompositorLayer b{full(6, 4), VideoLayer{&padded, {}}};
    auto ia = render({6, 4, {0, 0, 0, 255}}, {&a, 1});
    auto ib = render({6, 4, {0, 0, 0, 255}}, {&b, 1});
    // Reports the error of whichever render failed: ib's error when ia succeeded, otherwise ia's.
    ASSERT_TRUE(ia && ib) << (ia ? ib.error().message() : ia.error().message());
    EXPECT_EQ(ia->pixels, ib->pixels);
  }
}

// Left half dark, right half bright, neutral chroma: 4 x 2 coded.
core::Frame split_frame(core::Orientation orientation) {
  // Both rows are 16,16,235,235, so coded columns 0-1 are black and columns 2-3 are white under
  // the default studio range. The 2 x 1 chroma is neutral.
  core::Frame f = make_frame(core::PixelFormat::Nv12, 4, 2, {16, 16, 235, 235, 16, 16, 235, 235},
                             std::vector<Yuv>(2, Yuv{0, 128, 128}));
  f.orientation = orientation;
  return f;
}

TEST(VideoComposite, OrientationTurnsThePictureInsideItsLayer) {
  const Rgba8 dark{0, 0, 0, 255}, bright{255, 255, 255, 255};
  {
    // A half turn puts the bright right edge at the top left and the dark left edge at the bottom
    // right.
    const core::Frame f = split_frame(core::Orientation::Deg180);
    const CompositorLayer layer{full(4, 2), VideoLayer{&f, {}}};
    auto image = render({4, 2, {50, 50, 50, 255}}, {&layer, 1});
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 0), bright);
    EXPECT_EQ(pixel(*image, 3, 1), dark);
  }
  // A quarter turn: the layer is sized in display orientation (2 x 4) and is filled.
  for (const auto orientation : {core::Orientation::Deg90, core::Orientation::Deg270}) {
    const core::Frame f = split_frame(orientation);
    const CompositorLayer layer{full(2, 4), VideoLayer{&f, {}}};
    auto image = render({2, 4, {50, 50, 50, 255}}, {&layer, 1});
    ASSERT_TRUE(image);
    const bool cw = orientation == core::Orientation::Deg90;  // clockwise: the left edge goes to the top
    // The coded 4 x 2 picture shows as 2 wide by 4 tall. Each display row comes from one coded
    // column, so row 0 and row 3 take the two opposite edges.
    EXPECT_EQ(pixel(*image, 0, 0), cw ? dark : bright);
    EXPECT_EQ(pixel(*image, 1, 0), cw ? dark : bright);
    EXPECT_EQ(pixel(*image, 0, 3), cw ? bright : dark);
    EXPECT_EQ(pixel(*image, 1, 3), cw ? bright : dark);
  }
}

TEST(VideoComposite, CropIsTakenInsideTheVisibleRectangle) {
  // Coded 8 x 2: columns 0-3 dark, 4-5 mid, 6-7 bright; only columns 4-7 are visible.
  core::Frame f = make_frame(core::PixelFormat::Nv12, 8, 2, {16, 16, 16, 16, 126, 126, 235, 235,
                                                            16, 16, 16, 16, 126, 126, 235, 235},
                             std::vector<Yuv>(4, Yuv{0, 128, 128}));
  // Visible rectangle fields are x, y, width and height. Here only columns 4-7 show, with luma
  // 126,126,235,235.
  f.visible = {4, 0, 4, 2};
  const CompositorLayer whole{full(4, 2), VideoLayer{&f, {}}};
  auto image = render({4, 2, {0, 0, 0, 255}}, {&whole, 1});
  ASSERT_TRUE(image);
  // Studio luma 126 gives (126-16)/219·255 ≈ 128.1, which rounds to 128.
  EXPECT_TRUE(near(pixel(*image, 0, 0), {128, 128, 128, 255}));
  EXPECT_EQ(pixel(*image, 3, 0), (Rgba8{255, 255, 255, 255}));
  // The right half of the visible area, mirrored.
  const CompositorLayer cropped{full(2, 2), VideoLayer{&f, {1.0f, 0.0f, 0.5f, 1.0f}}};
  image = render({2, 2, {0, 0, 0, 255}}, {&cropped, 1});
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 0, 0), (Rgba8{255, 255, 255, 255}));
}

TEST(VideoComposite, SamplesCroppedAwayNeverReachThePicture) {
  // Coded 12 x 8: grey inside the visible rectangle, bright magenta around it in every plane.
  // Drawn as it is, scaled up (filtered) and scaled down, upright and turned, each pixel of the
  // layer is grey.
  constexpr std::uint32_t w = 12, h = 8;
  // grey sits inside the visible rectangle. magenta's luma and chroma differ from grey's enough
  // that any of them leaking in moves the pixel off `shown`.
  const Yuv grey{126, 128, 128}, magenta{105, 212, 235};
  // Frames here use the default colour space, which the tests treat as studio-range BT.709.
  const Rgba8 shown = reference(grey, core::ColorMatrix::Bt709, false);
  struct Case {
    const char* name;
    core::VisibleRect visible;
  };
  const Case cases[] = {
      {"right columns cropped", {0, 0, 8, 8}},
      {"bottom rows cropped", {0, 0, 12, 6}},
      {"an odd edge on each side", {1, 1, 9, 5}},
      {"top left cropped", {4, 2, 8, 6}},
  };
  for (const core::PixelFormat format : {core::PixelFormat::Nv12, core::PixelFormat::Yuv420p})
    for (const Case& c : cases)
      for (const float scale : {1.0f, 7.5f, 0.5f})
        for (const auto orientation : {core::Orientation::Deg0, core::Orientation::Deg90}) {
          SCOPED_TRACE(::testing::Message() << core::pixel_format_name(format) << " " << c.name << " at " << scale
                                            << (orientation == core::Orientation::Deg90 ? " turned" : ""));
          const core::VisibleRect& v = c.visible;
          // Luma is grey exactly inside the visible rectangle and magenta everywhere else.
          std::vector<std::uint8_t> luma(w * h);
          for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
              const bool inside = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
              luma[y * w + x] = inside ? grey.y : magenta.y;
            }
          // A chroma sample shared with a visible luma sample is visible.
          std::vector<Yuv> chroma(w / 2 * (h / 2));
          for (std::uint32_t y = 0; y < h / 2; ++y)
            for (std::uint32_t x = 0; x < w / 2; ++x) {
              // Chroma sample x covers luma columns 2x and 2x+1. It is grey if that span overlaps
              // the visible rectangle. For visible.x = 1, sample 0 covers columns 0-1, and 2·0+1 ≥
              // 1, so it is grey.
              const bool inside = 2 * x + 1 >= v.x && 2 * x < v.x + v.width && 2 * y + 1 >= v.y &&
                                  2 * y < v.y + v.height;
              chroma[y * (w / 2) + x] = inside ? grey : magenta;
            }
          core::Frame f = make_frame(format, w, h, luma, chroma);
          f.visible = v;
          f.orientation = orientation;
          const bool turned = orientation == core::Orientation::Deg90;
          // The layer is sized in display orientation, so a quarter turn swaps width and height.
          // For example, "top left cropped" at 7.5 turned gives lw = 7.5·6 = 45 and lh = 7.5·8 =
          // 60.
          const float lw = scale * static_cast<float>(turned ? v.height : v.width);
          const float lh = scale * static_cast<float>(turned ? v.width : v.height);
          // Leaves a 2-pixel margin on every side. For example, lw = 45 gives a canvas width of
          // 49.
          const auto cw = static_cast<std::uint32_t>(std::ceil(lw)) + 4, ch = static_cast<std::uint32_t>(std::ceil(lh)) + 4;
          // The first two values are the layer's centre, as in side_by_side below. Centring at 2 +
          // lw/2 puts the layer's top-left corner at (2, 2).
          const LayerPlacement p{2.0f + lw / 2.0f, 2.0f + lh / 2.0f, lw, lh, 0.0f, 1.0f};
          const CompositorLayer layer{p, VideoLayer{&f, {}}};
          auto image = render({cw, ch, {0, 0, 0, 255}}, {&layer, 1});
          ASSERT_TRUE(image) << image.error().message();
          // Checks only pixels whose centre lies strictly inside the layer. At fractional sizes
          // the edge pixels are only partly covered. For example, width 9 at 0.5 gives lw = 4.5,
          // and pixel x = 6, whose centre is at 6.5, is skipped.
          for (std::uint32_t y = 2; y + 2 < ch; ++y)
            for (std::uint32_t x = 2; x + 2 < cw; ++x) {
              const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
              if (px <= 2.0f || px >= 2.0f + lw || py <= 2.0f || py >= 2.0f + lh) continue;
              // ASSERT stops at the first wrong pixel rather than reporting every pixel of a large
              // canvas.
              ASSERT_TRUE(near(pixel(*image, x, y), shown)) << "pixel " << x << "," << y;
            }
        }
}

TEST(VideoComposite, TexelsOneToOneOnPixelsShowEachTexelInItsPixel) {
  // Every luma texel differs, so a read one texel off shows. Drawn at an offset on a larger
  // canvas, whole and cropped to its lower right part, in both plane layouts.
  constexpr std::uint32_t w = 6, h = 4;
  std::vector<std::uint8_t> luma(w * h);
  // The values run 20 + 9i up to 227, all distinct. With full range and neutral chroma, each byte
  // v should show as grey v,v,v.
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(20 + 9 * i);
  struct Case {
    const char* name;
    UvRect crop;
    std::uint32_t x0, y0;  // the first texel shown
  };
  // The cropped case starts a third of the way across a width of 6 and halfway down a height of 4,
  // which is texel (2, 2). It shows the lower right 4 x 2 texels.
  const Case cases[] = {{"whole", {}, 0, 0}, {"cropped", {2.0f / 6.0f, 0.5f, 1.0f, 1.0f}, 2, 2}};
  for (const core::PixelFormat format : {core::PixelFormat::Nv12, core::PixelFormat::Yuv420p})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << core::pixel_format_name(format) << " " << c.name);
      core::ColorSpace color;
      color.full_range = true;
      // Six neutral chroma samples form the 3 x 2 chroma of a 6 x 4 frame.
      const core::Frame f = make_frame(format, w, h, luma, std::vector<Yuv>(6, Yuv{0, 128, 128}), 0, color);
      const std::uint32_t sw = w - c.x0, sh = h - c.y0;
      // A centre of (3 + sw/2, 1 + sh/2) puts the layer's corner on pixel (3, 1) at whole-pixel
      // boundaries. Each texel then falls one to one on a pixel.
      const LayerPlacement placement{3.0f + sw / 2.0f, 1.0f + sh / 2.0f, float(sw), float(sh), 0.0f, 1.0f};
      const CompositorLayer layer{placement, VideoLayer{&f, c.crop}};
      auto image = render({12, 8, {0, 0, 0, 255}}, {&layer, 1});
      ASSERT_TRUE(image) << image.error().message();
      for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x) {
          const std::uint8_t v = luma[(c.y0 + y) * w + c.x0 + x];
          EXPECT_TRUE(near(pixel(*image, 3 + x, 1 + y), {v, v, v, 255})) << "pixel " << x << "," << y;
        }
      // The pixel left of the layer and the pixel just right of its last row must stay background.
      // This catches a picture drawn one pixel off.
      EXPECT_EQ(pixel(*image, 2, 1), (Rgba8{0, 0, 0, 255}));
      EXPECT_EQ(pixel(*image, 3 + sw, 1 + sh - 1), (Rgba8{0, 0, 0, 255}));
    }
}

TEST(VideoComposite, HalfOpacityMixesWithTheBackground) {
  // Studio 235 gives white, 255.
  const core::Frame f = uniform_frame(core::PixelFormat::Yuv420p, {235, 128, 128}, {});
  const CompositorLayer layer{full(4, 4, 0.5f), VideoLayer{&f, {}}};
  auto image = render({4, 4, {0, 0, 100, 255}}, {&layer, 1});
  ASSERT_TRUE(image);
  // Half of 255 plus half of the (0, 0, 100) background gives 127.5 for red and green. Blue is
  // (255+100)/2 = 177.5, hence about 128, 128, 178.
  EXPECT_TRUE(near(pixel(*image, 1, 1), {128, 128, 178, 255}));
}

// Coded 6 x 2 RGBA, its first two columns magenta and cropped away; the visible 4 x 2 has a
// colour of its own in every pixel.
core::Frame rgba_frame(core::Orientation orientation) {
  core::Frame f;
  f.coded_width = 6;
  f.coded_height = 2;
  // The visible pixel (x, y) is coded column x+2. For example, visible (0, 0) is coded (2, 0),
  // which gives (80, 0, 140, 255).
  f.visible = {2, 0, 4, 2};
  f.format = core::PixelFormat::Rgba8;
  f.orientation = orientation;
  // Stride 24 is 6 pixels of 4 bytes. Rows are appended in order, so the data ends at exactly 48
  // bytes.
  core::Plane plane{{}, 6 * 4, 2};
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 6; ++x) {
      const bool cropped = x < 2;
      const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(cropped ? 255 : 40 * x), cropped ? std::uint8_t{0} : y,
                                    static_cast<std::uint8_t>(cropped ? 255 : 200 - 30 * x - 60 * y), 255};
      plane.data.insert(plane.data.end(), rgba, rgba + 4);
    }
  f.storage = std::vector<core::Plane>{std::move(plane)};
  return f;
}

Rgba8 rgba_at(const core::Frame& f, std::uint32_t x, std::uint32_t y) {
  // x is counted inside the visible rectangle and offset by visible.x. The row step coded_width·4
  // matches this frame's stride.
  const std::uint8_t* p = f.planes()->front().data.data() + (y * f.coded_width + f.visible.x + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(VideoComposite, RgbaFramesKeepEachPixelsColourTurnedAndFaded) {
  const core::Frame upright = rgba_frame(core::Orientation::Deg0);
  const CompositorLayer one{full(4, 2), VideoLayer{&upright, {}}};
  auto image = render({4, 2, {0, 0, 0, 255}}, {&one, 1});
  ASSERT_TRUE(image);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(*image, x, y), rgba_at(upright, x, y)) << x << "," << y;

  const core::Frame turned = rgba_frame(core::Orientation::Deg180);
  const CompositorLayer half_turn{full(4, 2), VideoLayer{&turned, {}}};
  image = render({4, 2, {0, 0, 0, 255}}, {&half_turn, 1});
  ASSERT_TRUE(image);
  // A half turn maps display (0, 0) to visible (3, 1) and display (3, 1) to visible (0, 0).
  EXPECT_EQ(pixel(*image, 0, 0), rgba_at(turned, 3, 1));
  EXPECT_EQ(pixel(*image, 3, 1), rgba_at(turned, 0, 0));

  const CompositorLayer faded{full(4, 2, 0.5f), VideoLayer{&upright, {}}};
  image = render({4, 2, {0, 0, 100, 255}}, {&faded, 1});
  ASSERT_TRUE(image);
  const Rgba8 c = rgba_at(upright, 3, 0);
  // (value + background + 1)/2 rounds halves up. Visible (3, 0) is coded column 5, which holds
  // (200, 0, 50). Over (0, 0, 100) that gives about (100, 0, 75).
  EXPECT_TRUE(near(pixel(*image, 3, 0), {static_cast<std::uint8_t>((c[0] + 1) / 2),
                                         static_cast<std::uint8_t>((c[1] + 1) / 2),
                                         static_cast<std::uint8_t>((c[2] + 100 + 1) / 2), 255}));

  // Drawn at half size, over the picture's mipmap: each pixel the mean of its 2 x 2 block, and
  // the cropped magenta never bleeds in.
  const CompositorLayer shrunk{full(2, 1), VideoLayer{&upright, {}}};
  image = render({2, 1, {0, 0, 0, 255}}, {&shrunk, 1});
  ASSERT_TRUE(image);
  // Visible columns 0-1 (coded 2-3) and rows 0-1 give red 80,120,80,120, whose mean is 100. Green
  // is 0,0,1,1, about 1. Blue is 140,110,80,50, whose mean is 95. Any cropped magenta would push
  // red and blue up.
  EXPECT_TRUE(near(pixel(*image, 0, 0), {100, 1, 95, 255}, 2));
}

// An opaque w x h RGBA frame whose pixel (x, y) is (x + seed, y + seed, seed, 255).
core::Frame rgba_ramp(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.format = core::PixelFormat::Rgba8;
  // Widens w before multiplying, so the stride is computed in 64 bits. The casts below wrap x +
  // seed and y + seed modulo 256.
  core::Plane plane{{}, std::uint64_t{w} * 4, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y + seed), seed,
                                    255};
      plane.data.insert(plane.data.end(), rgba, rgba + 4);
    }
  f.storage = std::vector<core::Plane>{std::move(plane)};
  return f;
}

// Where `frame` is drawn texel for pixel at (left, top) of `image`, each pixel is its own.
void expect_drawn_at(const core::RgbaImage& image, const core::Frame& frame, std::uint32_t left, std::uint32_t top,
                     const std::string& what) {
  // Reads the plane with a row step of coded_width·4 and treats the whole coded size as shown,
  // which fits rgba_ramp frames. An ASSERT here returns only from this helper.
  const std::uint8_t* rows = frame.planes()->front().data.data();
  for (std::uint32_t y = 0; y < frame.coded_height; ++y)
    for (std::uint32_t x = 0; x < frame.coded_width; ++x) {
      const std::uint8_t* p = rows + (std::size_t{y} * frame.coded_width + x) * 4;
      ASSERT_EQ(pixel(image, left + x, top + y), (Rgba8{p[0], p[1], p[2], p[3]})) << what << " at " << x << "," << y;
    }
}

// RGBA video is uploaded into textures the compositor keeps from frame to frame: each layer
// still shows its own frame's picture, whatever the other layers, frames before it and frames
// still in flight hold.
TEST(VideoComposite, RgbaVideoTexturesKeptFromFrameToFrameShowEachLayersOwnPicture) {
  // The texture-count check further down reads this compositor's kept video textures through
  // state_of.
  Compositor& c = shared_compositor();
  const auto& gpu = *shared_gpu();
  // Each picture is drawn at its own size. The left centre w/2 and right centre 1.5w put them on
  // canvas columns 0 to w-1 and w to 2w-1.
  const auto side_by_side = [](const core::Frame& left, const core::Frame& right) {
    const float w = float(left.coded_width), h = float(left.coded_height);
    return std::array<CompositorLayer, 2>{CompositorLayer{{w / 2, h / 2, w, h, 0.0f, 1.0f}, VideoLayer{&left, {}}},
                                          CompositorLayer{{w * 1.5f, h / 2, w, h, 0.0f, 1.0f}, VideoLayer{&right, {}}}};
  };
  // Two layers of one size in one frame, then again with new pictures.
  for (std::uint8_t round = 0; round < 2; ++round) {
    // The seeds change each round, so a texture kept from round 0 but not uploaded again would
    // show the wrong values in round 1.
    const core::Frame a = rgba_ramp(4, 3, 10 + 100 * round), b = rgba_ramp(4, 3, 50 + 100 * round);
    const auto layers = side_by_side(a, b);
    auto image = render({8, 3, {0, 0, 0, 255}}, layers);
    ASSERT_TRUE(image) << image.error().message();
    expect_drawn_at(*image, a, 0, 0, "left, round " + std::to_string(round));
    expect_drawn_at(*image, b, 4, 0, "right, round " + std::to_string(round));
  }
  // More sizes one after another than the textures kept, then the first size again.
  std::vector<std::uint32_t> widths;
  // Widths 1 to kVideoTextureLimit + 2 are more distinct sizes than the kept textures can hold.
  // Width 1 then returns after other sizes have been drawn. Each step gets its own seed, 7i.
  for (std::uint32_t w = 1; w <= kVideoTextureLimit + 2; ++w) widths.push_back(w);
  widths.push_back(1);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const core::Frame f = rgba_ramp(widths[i], 2, static_cast<std::uint8_t>(7 * i));
    const CompositorLayer layer{full(widths[i], 2), VideoLayer{&f, {}}};
    auto image = render({widths[i], 2, {0, 0, 0, 255}}, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();
    expect_drawn_at(*image, f, 0, 0, "width " + std::to_string(widths[i]));
  }
  // However many sizes were drawn, the kept textures stay within kVideoTextureLimit.
  EXPECT_LE(state_of(c).video_textures.entries.size(), kVideoTextureLimit);
  // A frame in flight keeps its picture while the next one, of the same size, is drawn.
  const CanvasSpec canvas{4, 3, {0, 0, 0, 255}};
  const core::Frame first = rgba_ramp(4, 3, 1), second = rgba_ramp(4, 3, 2);
  const CompositorLayer one{full(4, 3), VideoLayer{&first, {}}}, two{full(4, 3), VideoLayer{&second, {}}};
  // Both composites are submitted before either is finished, with the same 4 x 3 size. If the
  // second upload overwrote a texture that the first still reads, the first image would show the
  // second picture.
  auto pending_first = submit_composite(c, gpu, canvas, {&one, 1});
  auto pending_second = submit_composite(c, gpu, canvas, {&two, 1});
  ASSERT_TRUE(pending_first && pending_second);
  const std::array<std::pair<PendingComposite*, const core::Frame*>, 2> in_flight = {
      {{&*pending_first, &first}, {&*pending_second, &second}}};
  for (const auto& [pending, frame] : in_flight) {
    ImageSink sink;
    // finish_composite fills the sink, whose image the check below reads.
    ASSERT_TRUE(finish_composite(c, *pending, sink));
    expect_drawn_at(*sink.image, *frame, 0, 0, "in flight");
  }
}

// n = 1 gives 1 x 1 chroma and n = 3 gives 2 x 2. The plane row count is checked before rendering.
// The bottom-right pixel reads the rounded-up last chroma row and column, and studio 235 must give
// exact white.
TEST(VideoComposite, OneByOneAndThreeByThreeFramesRoundChromaUp) {
  for (std::uint32_t n : {1u, 3u}) {
    const core::Frame f = uniform_frame(core::PixelFormat::Nv12, {235, 128, 128}, {}, n, n);
    ASSERT_EQ(f.planes()->at(1).rows, (n + 1) / 2);
    const CompositorLayer layer{full(n, n), VideoLayer{&f, {}}};
    auto image = render({n, n, {0, 0, 0, 255}}, {&layer, 1});
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(pixel(*image, n - 1, n - 1), (Rgba8{255, 255, 255, 255}));
  }
}

// Holds a SharedNv12Surface only so that its address can serve as a surface payload. The
// GpuSurface is given ownership of the Owner.
class Owner final : public core::GpuSurfaceOwner {
 public:
  core::SharedNv12Surface surface;
};

core::Frame surface_frame(core::GpuSurfaceKind kind, core::PixelFormat format, bool with_payload) {
  auto owner = std::make_unique<Owner>();
  // Moving the unique_ptr leaves the Owner where it is, so handle still points at its surface
  // after the move. When with_payload is false the handle is null.
  const void* handle = with_payload ? &owner->surface : nullptr;
  core::Frame f;
  f.coded_width = 4;
  f.coded_height = 4;
  f.visible = {0, 0, 4, 4};
  f.format = format;
  f.storage = core::GpuSurface(kind, handle, std::move(owner));
  return f;
}

TEST(VideoComposite, RefusedFramesNameTheirFault) {
  // The texture limit of the shared GPU builds the oversize case and its expected message.
  const std::uint32_t limit = testing::shared_gpu()->limits.max_texture_dimension_2d;
  struct Case {
    std::string message;
    core::Frame frame;
  };
  std::vector<Case> cases;
  auto add = [&](std::string message, core::Frame frame) { cases.push_back({std::move(message), std::move(frame)}); };
  {
    // Yuv420p with one plane removed has 2 planes where 3 are needed.
    core::Frame f = uniform_frame(core::PixelFormat::Yuv420p, {0, 0, 0}, {});
    f.planes()->pop_back();
    add("malformed frame: Yuv420p needs 3 planes, got 2", std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // Duplicating the uv plane gives NV12 a third plane.
    f.planes()->push_back(f.planes()->back());
    add("malformed frame: Nv12 needs 2 planes, got 3", std::move(f));
  }
  // Relabels valid NV12 planes as P010 or Bgra8. The expected message names only the format.
  for (auto format : {core::PixelFormat::P010, core::PixelFormat::Bgra8}) {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    f.format = format;
    add("unsupported frame format: " + std::string(core::pixel_format_name(format)) +
            " is not handled by the compositor yet (8-bit NV12 / I420 / RGBA only)",
        std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // NV12's two planes relabelled as Rgba8 give 2 planes where 1 is needed.
    f.format = core::PixelFormat::Rgba8;
    add("malformed frame: Rgba8 needs 1 plane, got 2", std::move(f));
    core::Frame g = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    g.format = core::PixelFormat::Rgba8;
    // A 4 x 4 RGBA frame with stride 16 needs 16 × 4 = 64 bytes, but the plane holds 15.
    g.storage = std::vector<core::Plane>{core::Plane{std::vector<std::uint8_t>(15), 16, 4}};
    add("malformed frame: rgba plane: 15 bytes < stride 16 \u00d7 4 rows", std::move(g));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // Zero width is refused, and the message shows the size as 0x4.
    f.coded_width = 0;
    add("malformed frame: coded size is 0x4", std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // One texel past the GPU's 2D texture limit.
    f.coded_width = limit + 1;
    add("malformed frame: coded size " + std::to_string(limit + 1) + "x4 exceeds the GPU texture limit " +
            std::to_string(limit),
        std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // A 4 x 4 luma plane with stride 4 needs 16 bytes, and is cut to 15.
    f.planes()->at(0).data.resize(15);
    add("malformed frame: y plane: 15 bytes < stride 4 \u00d7 4 rows", std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Yuv420p, {0, 0, 0}, {});
    // Plane index 2 is v. It needs stride 2 × 2 rows = 4 bytes, and holds 3.
    f.planes()->at(2).data.resize(3);
    add("malformed frame: v plane: 3 bytes < stride 2 \u00d7 2 rows", std::move(f));
  }
  {
    // Enough bytes for the length rule, but rows that would overlap.
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // 2 × 4 rows = 8 bytes fits in 16, but a stride of 2 is below the 4-byte row.
    f.planes()->at(0).stride = 2;
    add("malformed frame: y plane: stride 2 < row of 4 bytes", std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // A uv row is 2·cw = 4 bytes, so stride 3 would overlap rows.
    f.planes()->at(1).stride = 3;
    add("malformed frame: uv plane: stride 3 < row of 4 bytes", std::move(f));
  }
  {
    core::Frame f = uniform_frame(core::PixelFormat::Nv12, {0, 0, 0}, {});
    // Stride 2^63 × 4 rows exceeds 64 bits. The expected message is the overflow one, not a
    // byte-count one.
    f.planes()->at(0).stride = std::uint64_t{1} << 63;
    add("malformed frame: plane size overflow", std::move(f));
  }
  // Each surface kind below keeps a non-null payload, so the message depends only on kind and
  // format.
  add("unsupported frame format: GPU surface kind CoreVideoPixelBuffer import is not implemented yet",
      surface_frame(core::GpuSurfaceKind::CoreVideoPixelBuffer, core::PixelFormat::Nv12, true));
  add("unsupported frame format: GPU surface kind AHardwareBuffer import is not implemented yet",
      surface_frame(core::GpuSurfaceKind::AHardwareBuffer, core::PixelFormat::Nv12, true));
  add("unsupported frame format: zero-copy import supports NV12 D3D11 surfaces; got Rgba8",
      surface_frame(core::GpuSurfaceKind::D3D11Texture2D, core::PixelFormat::Rgba8, true));
  add("unsupported frame format: zero-copy import supports NV12 D3D11 surfaces; got P010",
      surface_frame(core::GpuSurfaceKind::D3D11Texture2D, core::PixelFormat::P010, true));
  // The null-handle D3D11 case gets its own message.
  add("malformed frame: D3D11 surface payload is null",
      surface_frame(core::GpuSurfaceKind::D3D11Texture2D, core::PixelFormat::Nv12, false));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CompositorLayer layer{full(4, 4), VideoLayer{&c.frame, {}}};
    auto r = render({4, 4, {0, 0, 0, 255}}, {&layer, 1});
    // Each case must fail, with exactly the listed message.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A layer with no frame at all is refused too.
  const CompositorLayer no_frame{full(4, 4), VideoLayer{nullptr, {}}};
  auto r = render({4, 4, {0, 0, 0, 255}}, {&no_frame, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed frame: video layer has no frame");
}

TEST(VideoComposite, SurfaceWithoutImporterIsUnsupported) {
  // A fresh compositor, so removing its importer leaves the shared one untouched for other tests.
  auto made = new_compositor(*testing::shared_gpu());
  ASSERT_TRUE(made);
  // With the importer gone, even a D3D11 NV12 surface, which the refusal test treats as a
  // supported pairing, must be refused as UnsupportedFrame.
  state_of(*made).importer.reset();
  const core::Frame f = surface_frame(core::GpuSurfaceKind::D3D11Texture2D, core::PixelFormat::Nv12, true);
  const CompositorLayer layer{full(4, 4), VideoLayer{&f, {}}};
  ImageSink sink;
  // composite is called directly on this compositor with an ImageSink.
  auto r = composite(*made, *testing::shared_gpu(), {4, 4, {0, 0, 0, 255}}, {&layer, 1}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CompositorError::Kind::UnsupportedFrame);
  EXPECT_EQ(r.error().message(), "unsupported frame format: D3D12 surface import is unavailable on this device");
}

}  // namespace
}  // namespace pelorin::compositor
