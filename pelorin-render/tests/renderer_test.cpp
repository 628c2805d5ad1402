#include "pelorin/render/renderer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>
#include <string>

#include "pelorin/core/events.hpp"
#include "pelorin/shapes/path.hpp"
#include "frame_pass.hpp"
#include "project_fixture.hpp"
#include "renderer_fixture.hpp"
#include "renderer_state.hpp"

namespace pelorin::render {
namespace {

using models::CanvasAspect;
using models::Color;
using models::RationalTime;
using models::TrackKind;
using models::Vec2;
using testing::near;
using testing::pixel;
using testing::ProjectBuilder;
using testing::Rgba8;
using testing::shared_renderer;
using testing::small_canvas;

using testing::frame;
using testing::kBg;
using testing::kBlue;
using testing::kRed;

models::Clip scaled(models::Clip clip, float scale, Vec2 position = {0, 0}, Vec2 anchor = {0.5f, 0.5f}) {
  clip.transform.scale = models::ScalarParam::constant(scale);
  clip.transform.position = models::Vec2Param::constant(position);
  clip.transform.anchor_point = models::Vec2Param::constant(anchor);
  return clip;
}

TEST(RenderFrame, EmptyTimelineIsTheOpaqueBackground) {
  ProjectBuilder b = small_canvas(32, 18);
  core::RgbaImage image = frame(b, 0);
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 18u);
  ASSERT_EQ(image.pixels.size(), 32u * 18 * 4);
  for (std::uint32_t y = 0; y < 18; y += 3)
    for (std::uint32_t x = 0; x < 32; x += 3) EXPECT_TRUE(near(pixel(image, x, y), kBg)) << x << "," << y;
}

TEST(RenderFrame, SolidsInTrackOrderWithScaleOpacityAndAnchor) {
  ProjectBuilder b = small_canvas(32, 18);
  const auto lower = b.track(TrackKind::Sticker);
  const auto upper = b.track(TrackKind::Sticker);
  b.put(lower, scaled(ProjectBuilder::solid(kRed), 0.5f), 0, 10);
  // A quarter-size blue solid whose top-left corner sits at the canvas's top-left corner.
  b.put(upper, scaled(ProjectBuilder::solid(kBlue), 0.25f, {-0.5f, -0.5f}, {0, 0}), 0, 5);
  auto half = scaled(ProjectBuilder::solid(kBlue), 0.5f);
  half.transform.opacity = models::ScalarParam::constant(0.5f);
  b.put(upper, std::move(half), 5, 5);

  core::RgbaImage a = frame(b, 0);
  EXPECT_TRUE(near(pixel(a, 16, 9), {255, 0, 0, 255}));   // red covers the middle quarter
  EXPECT_TRUE(near(pixel(a, 9, 5), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(a, 26, 9), kBg));
  EXPECT_TRUE(near(pixel(a, 16, 15), kBg));
  EXPECT_TRUE(near(pixel(a, 1, 1), {0, 0, 255, 255}));    // blue 8 x 4.5 at the top left
  EXPECT_TRUE(near(pixel(a, 6, 3), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixel(a, 9, 1), kBg));

  core::RgbaImage c = frame(b, 5);  // half-transparent blue over red
  EXPECT_TRUE(near(pixel(c, 16, 9), {128, 0, 128, 255}));
  EXPECT_TRUE(near(pixel(c, 1, 1), kBg));
}

TEST(RenderFrame, SignedDistanceShapes) {
  ProjectBuilder b = small_canvas(36, 18);
  const auto t = b.track(TrackKind::Sticker);
  // 18 canvas pixels high: one canvas pixel is 60 reference pixels.
  b.put(t, ProjectBuilder::shape(models::Shape{models::Shape::Ellipse{}}, kRed, 960, 600), 0, 5);
  auto stroked = ProjectBuilder::shape(models::Shape{models::Shape::Rectangle{}}, kRed, 600, 600);
  std::get<models::Generator::Shape>(stroked.content.generated()->value).stroke =
      models::ShapeStroke{models::ColorParam::constant(kBlue), models::ScalarParam::constant(240)};
  b.put(t, std::move(stroked), 5, 5);

  core::RgbaImage e = frame(b, 0);  // 16 x 10 ellipse centred at (18, 9)
  EXPECT_TRUE(near(pixel(e, 18, 9), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(e, 12, 9), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(e, 10, 4), kBg));  // outside the curve, inside the box
  EXPECT_TRUE(near(pixel(e, 30, 9), kBg));

  core::RgbaImage r = frame(b, 5);  // 10 x 10 red square with a 4 px blue ring on its outline
  EXPECT_TRUE(near(pixel(r, 18, 9), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(r, 13, 9), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixel(r, 8, 9), kBg));
}

TEST(RenderFrame, PathShapes) {
  using models::ShapePathPoint;
  const auto corner = [](float x, float y) { return ShapePathPoint{{x, y}, {x, y}, {x, y}}; };
  const models::ShapePath square{{corner(0, 0), corner(540, 0), corner(540, 540), corner(0, 540)}, true};
  ProjectBuilder b = small_canvas(64, 64);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::shape(models::Shape{models::Shape::Path{square}}, kRed, 1, 1), 0, 5);
  models::ShapePath open = square;
  open.closed = false;  // an open path is not filled: a transparent bitmap
  b.put(t, ProjectBuilder::shape(models::Shape{models::Shape::Path{open}}, kRed, 1, 1), 5, 5);

  core::RgbaImage closed = frame(b, 0);  // 32 x 32 canvas pixels in the middle
  EXPECT_TRUE(near(pixel(closed, 32, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(closed, 18, 45), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(closed, 12, 32), kBg));
  EXPECT_TRUE(near(pixel(closed, 32, 52), kBg));

  core::RgbaImage unfilled = frame(b, 5);
  EXPECT_TRUE(near(pixel(unfilled, 32, 32), kBg));
}

// Traced and freehand outlines hold many thousands of points; a path beyond the rasteriser's
// bound fails the frame, naming its count, instead of leaving its layer out unseen.
TEST(RenderFrame, LongPathsAreDrawnAndPathsBeyondTheBoundFail) {
  using models::ShapePathPoint;
  const auto ring = [](std::size_t count) {
    models::ShapePath path{{}, true};
    for (std::size_t i = 0; i < count; ++i) {
      const double turn = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
      const Vec2 p{static_cast<float>(540.0 + 400.0 * std::cos(turn)),
                   static_cast<float>(540.0 + 400.0 * std::sin(turn))};
      path.points.push_back(ShapePathPoint{p, p, p});
    }
    return path;
  };
  for (std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
    SCOPED_TRACE(count);
    ProjectBuilder b = small_canvas(64, 64);
    const models::Shape outline{models::Shape::Path{ring(count)}};
    b.put(b.track(TrackKind::Sticker), ProjectBuilder::shape(outline, kRed, 1, 1), 0, 5);
    const core::RgbaImage image = frame(b, 0);  // a disc some 47 canvas pixels across
    EXPECT_TRUE(near(pixel(image, 32, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(image, 12, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(image, 4, 4), kBg));
  }

  ProjectBuilder beyond = small_canvas(64, 64);
  const models::Shape too_long{models::Shape::Path{ring(shapes::kMaxPathPoints + 1)}};
  beyond.put(beyond.track(TrackKind::Sticker), ProjectBuilder::shape(too_long, kRed, 1, 1), 0, 5);
  auto refused = render_frame(shared_renderer(), beyond.project, RationalTime{0, beyond.rate()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "unsupported: path of 1048577 points exceeds the bound of 1048576 points");

  // Within the point bound, but every segment crosses the picture: refused before drawing.
  models::ShapePath zigzag{{}, true};
  for (int i = 0; i < 20000; ++i) {
    const Vec2 p{static_cast<float>(i % 1920), i % 2 == 0 ? 0.0f : 1080.0f};
    zigzag.points.push_back(ShapePathPoint{p, p, p});
  }
  ProjectBuilder crossing = small_canvas(1920, 1080);
  crossing.put(crossing.track(TrackKind::Sticker),
               ProjectBuilder::shape(models::Shape{models::Shape::Path{zigzag}}, kRed, 1, 1), 0, 5);
  auto scribbled = render_frame(shared_renderer(), crossing.project, RationalTime{0, crossing.rate()});
  ASSERT_FALSE(scribbled.has_value());
  // Filled only: 20000 edges on each of its 1081 rows, and its 1923 x 1084 pixels two a row.
  const std::uint64_t work = 1081 * (20000 + std::uint64_t{20000} * 20000 / 1024) + 1923 * 1084 / 2;
  EXPECT_EQ(scribbled.error().message(), "unsupported: path rasterising work of " + std::to_string(work) +
                                             " edge-rows exceeds the bound of " +
                                             std::to_string(shapes::kMaxPathRasterWork) + " edge-rows");
}

// Each path within the single path's bound, but together beyond the frame's: the frame fails
// once the path that takes it beyond has been drawn. Paths found in the cache count as much as
// paths drawn afresh, so each frame is drawn or refused alike however often it is asked for
// and whatever was drawn before it.
TEST(RenderFrame, PathsDrawnForOneFrameAreBoundTogether) {
  const auto zigzag = [](int count, float shift) {
    models::ShapePath path{{}, true};
    for (int i = 0; i < count; ++i) {
      const Vec2 p{shift + static_cast<float>(i % 1900), i % 2 == 0 ? 0.0f : 1080.0f};
      path.points.push_back(models::ShapePathPoint{p, p, p});
    }
    return path;
  };
  const shapes::ShapeStyle fill{std::nullopt, kRed};
  const auto work = [&](const models::ShapePath& path) {
    return shapes::path_raster_work(path.points, path.closed, fill, 1.0f);
  };
  // The most points for which four such paths keep within the frame's bound.
  int count = 2, over = 100000;
  while (over - count > 1) {
    const int mid = count + (over - count) / 2;
    (4 * work(zigzag(mid, 0.0f)) <= kMaxFramePathRasterWork ? count : over) = mid;
  }
  std::vector<models::ShapePath> paths;
  std::uint64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(zigzag(count, 0.5f * static_cast<float>(i)));
    total += work(paths.back());
    ASSERT_LE(work(paths.back()), shapes::kMaxPathRasterWork);
  }
  ASSERT_GT(total, kMaxFramePathRasterWork);

  ProjectBuilder b = small_canvas(1920, 1080);
  const auto add = [&](const models::ShapePath& path) {
    b.put(b.track(TrackKind::Sticker), ProjectBuilder::shape(models::Shape{models::Shape::Path{path}}, kRed, 1, 1), 0,
          5);
  };
  for (int i = 0; i < 4; ++i) add(paths[i]);
  auto renderer = new_renderer();
  ASSERT_TRUE(renderer.has_value());
  for (int round = 0; round < 3; ++round)
    EXPECT_TRUE(render_frame(*renderer, b.project, RationalTime{0, b.rate()}).has_value()) << round;
  add(paths[4]);
  const std::string beyond = "unsupported: paths drawn for one frame with rasterising work of " +
                             std::to_string(total) + " edge-rows exceed the bound of " +
                             std::to_string(kMaxFramePathRasterWork) + " edge-rows";
  auto fresh = new_renderer();
  ASSERT_TRUE(fresh.has_value());
  // The first four come from the first renderer's cache, and the fifth too after its first round.
  for (Renderer* r : {&*renderer, &*fresh}) {
    for (int round = 0; round < 3; ++round) {
      auto refused = render_frame(*r, b.project, RationalTime{0, b.rate()});
      ASSERT_FALSE(refused.has_value()) << round;
      EXPECT_EQ(refused.error().message(), beyond) << round;
    }
  }
}

// Text and path layers too large for one bitmap at full size are drawn smaller and shown at
// their own size, with a warning, instead of vanishing from the frame.
TEST(RenderFrame, LayersTooLargeForOneBitmapAreShownNotDropped) {
  // A caption of 300 characters at the default size on 9:16 is some 20000 pixels wide.
  ProjectBuilder caption({30, 1}, CanvasAspect::Ratio9x16);
  caption.project.timeline.canvas.background = {10, 20, 30};
  std::string words;
  while (words.size() < 300) words += "a caption far too long for one line ";
  caption.put(caption.track(TrackKind::Text), ProjectBuilder::text(words), 0, 5);

  using models::ShapePathPoint;
  const auto corner = [](float x, float y) { return ShapePathPoint{{x, y}, {x, y}, {x, y}}; };
  // A red band two million reference pixels long and 540 high, centred on a 64 x 64 canvas;
  // drawn at about a seventh of its size, its edges are soft, so only its middle rows count.
  const models::ShapePath band{{corner(0, 0), corner(2e6f, 0), corner(2e6f, 540), corner(0, 540)}, true};
  ProjectBuilder path = small_canvas(64, 64);
  path.put(path.track(TrackKind::Sticker), ProjectBuilder::shape(models::Shape{models::Shape::Path{band}}, kRed, 1, 1),
           0, 5);

  struct Case {
    const char* name;
    const ProjectBuilder& project;
    const char* event;
    // Pixels inside the layer's ink and outside it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inked, clear;
    Rgba8 ink;
  };
  const Case cases[] = {
      {"caption", caption, "text block drawn at reduced resolution", {}, {{540, 200}, {540, 1700}}, {255, 255, 255, 255}},
      {"path", path, "path drawn at reduced resolution", {{32, 32}, {0, 30}, {63, 34}}, {{32, 4}, {32, 60}},
       {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events::ScopedCapture capture;
    const core::RgbaImage image = frame(c.project, 0);
    ASSERT_GT(image.width, 0u);
    bool warned = false;
    for (const auto& r : capture.records()) {
      if (r.message == c.event && r.level == events::Level::Warn) warned = true;
    }
    EXPECT_TRUE(warned);
    for (auto [x, y] : c.inked) EXPECT_TRUE(near(pixel(image, x, y), c.ink, 8)) << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_TRUE(near(pixel(image, x, y), kBg)) << x << "," << y;
    if (c.inked.empty()) {
      // Glyphs: ink across the whole width of the middle band of rows, nowhere else.
      std::uint32_t inked_columns = 0;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        for (std::uint32_t y = image.height / 2 - 90; y < image.height / 2 + 90; ++y) {
          if (near(pixel(image, x, y), c.ink, 24)) {
            ++inked_columns;
            break;
          }
        }
      }
      EXPECT_GT(inked_columns, image.width / 4);
    }
  }
}

TEST(RenderFrame, ScaledRenderFitsAndCentresThePicture) {
  ProjectBuilder b({30, 1}, CanvasAspect::Ratio16x9);
  b.project.timeline.canvas.background = {10, 20, 30};
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid(kRed), 0, 5);

  auto wide = render_frame_scaled(shared_renderer(), b.project, RationalTime{0, b.rate()}, 64, 36);
  ASSERT_TRUE(wide) << wide.error().message();
  EXPECT_EQ(wide->width, 64u);
  EXPECT_EQ(wide->height, 36u);
  EXPECT_TRUE(near(pixel(*wide, 0, 0), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(*wide, 63, 35), {255, 0, 0, 255}));

  // Square: the 16:9 picture is letterboxed, rows 0..7 and 28..35 show the background.
  auto square = render_frame_scaled(shared_renderer(), b.project, RationalTime{0, b.rate()}, 36, 36);
  ASSERT_TRUE(square) << square.error().message();
  EXPECT_TRUE(near(pixel(*square, 18, 3), kBg));
  EXPECT_TRUE(near(pixel(*square, 18, 18), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(*square, 18, 32), kBg));
}

// A number as the event fields write it: the shortest text that reads back the same.
std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The frame's event carries the timings the renderer keeps; a frame over 150 ms in all is
// reported at Info with the canvas size, any other at Trace without it.
TEST(RenderFrame, TimingsAndFrameEvent) {
  ProjectBuilder b = small_canvas(16, 16);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid(kRed), 0, 5);
  events::ScopedCapture capture;
  (void)frame(b, 0);
  Renderer& r = shared_renderer();
  EXPECT_GT(r.composite_ms(), 0.0);
  EXPECT_GE(r.raster_ms(), 0.0);
  EXPECT_EQ(r.decode_ms(), 0.0);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "pelorin_render::render");

  const double total = r.decode_ms() + r.raster_ms() + r.composite_ms();
  const bool slow = total > 150.0;
  char message[64];
  if (slow) {
    std::snprintf(message, sizeof message, "slow frame render: %.0f ms", total);
  } else {
    std::snprintf(message, sizeof message, "frame render: %.1f ms", total);
  }
  std::string fields = "decode_ms=" + shortest(r.decode_ms()) + " raster_ms=" + shortest(r.raster_ms()) +
                       " composite_ms=" + shortest(r.composite_ms()) + " layers=1";
  if (slow) fields += " width=16 height=16";
  EXPECT_EQ(records[0].level, slow ? events::Level::Info : events::Level::Trace);
  EXPECT_EQ(records[0].message, message);
  EXPECT_EQ(records[0].fields, fields);
}

TEST(RendererFonts, LoadFontCountsTheFacesAdded) {
  Renderer& r = shared_renderer();
  EXPECT_EQ(r.load_font({}), 0u);
  EXPECT_EQ(r.load_font({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}), 0u);
  const char* system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::ifstream in(system_font, std::ios::binary);
  if (!in) GTEST_SKIP() << system_font << " is not installed";
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(r.load_font(std::move(bytes)), 1u);
}

TEST(RenderFrame, ModelErrorsComeBackWrapped) {
  ProjectBuilder b = small_canvas(16, 16);
  const auto t = b.track(TrackKind::Sticker);
  auto clip = ProjectBuilder::solid(kRed);
  clip.timeline = models::TimeRange{{0, {25, 1}}, {10, {25, 1}}};
  ASSERT_TRUE(models::insert_clip(b.project.timeline, t, std::move(clip)).has_value());
  auto image = render_frame(shared_renderer(), b.project, RationalTime{0, b.rate()});
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind(), RenderError::Kind::Model);
  EXPECT_EQ(image.error().message().rfind("model error: rate mismatch", 0), 0u) << image.error().message();
}

}  // namespace
}  // namespace pelorin::render
