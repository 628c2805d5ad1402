// Pictures drawn smaller than their size are averaged over the texels each pixel covers.
// Stripes one texel wide, which single bilinear samples turn into full-contrast bands that
// shift as the scale moves, come out as the flat grey they average to: for bitmaps (opaque
// and transparent), for each plane of NV12 and I420 video, turned or not, at even and odd
// sizes. Pictures drawn at or above their size keep the bytes of the plain bilinear draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render_fixture.hpp"

namespace pelorin::compositor {
namespace {

using testing::render;
using testing::shared;
using testing::shared_gpu;

constexpr std::uint32_t kW = 320, kH = 180;
constexpr Color kBlack{0, 0, 0, 255};

struct Spread {
  double mean = 0.0;
  double deviation = 0.0;
};

// Mean and standard deviation of one channel over the square of `side` pixels at the canvas
// centre, which every case's layer covers.
Spread centre_spread(const core::RgbaImage& image, int channel, std::uint32_t side = 60) {
  double sum = 0.0, squares = 0.0;
  const std::uint32_t x0 = (image.width - side) / 2, y0 = (image.height - side) / 2;
  for (std::uint32_t y = y0; y < y0 + side; ++y)
    for (std::uint32_t x = x0; x < x0 + side; ++x) {
      const double v = testing::pixel(image, x, y)[channel];
      sum += v;
      squares += v * v;
    }
  const double n = double(side) * side;
  const double mean = sum / n;
  return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

// One-texel stripes: columns, or rows, alternating between two values.
bool in_second(std::uint32_t x, std::uint32_t y, bool rows) { return ((rows ? y : x) & 1u) != 0; }

// White stripes between black (or transparent) ones.
std::shared_ptr<const core::RgbaImage> striped_image(std::uint32_t w, std::uint32_t h, bool rows, bool transparent) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool white = in_second(x, y, rows);
      std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
      px[0] = px[1] = px[2] = white ? 255 : 0;
      px[3] = white || !transparent ? 255 : 0;
    }
  return shared(std::move(image));
}

LayerPlacement centred(float w, float h, float rotation = 0.0f) {
  return LayerPlacement{kW / 2.0f, kH / 2.0f, w, h, rotation, 1.0f};
}

struct BitmapCase {
  std::string name;
  float scale;
  float rotation;
  bool rows;
  bool transparent;
};

TEST(MinifiedBitmap, StripesAverageToFlatGrey) {
  const std::vector<BitmapCase> cases = {
      {"fitted", 0.3f, 0.0f, false, false},      {"rows", 0.3f, 0.0f, true, false},
      {"half", 0.5f, 0.0f, false, false},        {"zoomed in a little", 0.41f, 0.0f, false, false},
      {"zoomed out", 0.17f, 0.0f, false, false}, {"turned", 0.33f, 0.5f, false, false},
      {"text on nothing", 0.3f, 0.0f, false, true},
  };
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = striped_image(800, 600, c.rows, c.transparent);
    const std::vector<CompositorLayer> layers = {
        {centred(800 * c.scale, 600 * c.scale, c.rotation), BitmapLayer{image, {}}}};
    auto frame = render({kW, kH, kBlack}, layers);
    ASSERT_TRUE(frame) << frame.error().message();
    for (int channel = 0; channel < 3; ++channel) {
      const Spread s = centre_spread(*frame, channel);
      EXPECT_NEAR(s.mean, 127.5, 3.0);
      EXPECT_LT(s.deviation, 3.0);
    }
  }
}

// Even where a pixel covers fewer than two texels, averaging keeps the stripes well below
// the contrast of single samples (a deviation near 73 at 0.7), about where an area filter's
// own beats lie (near 41 at 0.7 and 25 at 0.6 across these stripes).
TEST(MinifiedBitmap, StripesLittleShrunkKeepNoMoreContrastThanAnAreaFilter) {
  const auto image = striped_image(800, 600, false, false);
  for (const auto& [scale, area] : std::vector<std::pair<float, double>>{{0.7f, 41.0}, {0.6f, 25.5}}) {
    SCOPED_TRACE(scale);
    const std::vector<CompositorLayer> layers = {{centred(800 * scale, 600 * scale), BitmapLayer{image, {}}}};
    auto frame = render({kW, kH, kBlack}, layers);
    ASSERT_TRUE(frame) << frame.error().message();
    const Spread s = centre_spread(*frame, 0);
    EXPECT_NEAR(s.mean, 127.5, 6.0);
    EXPECT_LT(s.deviation, area + 3.0);
  }
}

// A CPU frame whose luma has one-texel stripes between `y0` and `y1` and whose chroma has
// one-texel stripes of its own, Cb and Cr in opposite phase, between `c0` and `c1`.
core::Frame striped_frame(core::PixelFormat format, std::uint32_t w, std::uint32_t h, std::uint8_t y0,
                          std::uint8_t y1, std::uint8_t c0, std::uint8_t c1, bool rows) {
  const std::uint32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.color.full_range = true;
  f.format = format;
  std::vector<core::Plane> planes;
  core::Plane luma{std::vector<std::uint8_t>(std::size_t(w) * h), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) luma.data[std::size_t(y) * w + x] = in_second(x, y, rows) ? y1 : y0;
  planes.push_back(std::move(luma));
  const auto cb = [&](std::uint32_t x, std::uint32_t y) { return in_second(x, y, rows) ? c1 : c0; };
  const auto cr = [&](std::uint32_t x, std::uint32_t y) { return in_second(x, y, rows) ? c0 : c1; };
  if (format == core::PixelFormat::Nv12) {
    core::Plane uv{std::vector<std::uint8_t>(std::size_t(hw) * hh * 2), std::size_t(hw) * 2, hh};
    for (std::uint32_t y = 0; y < hh; ++y)
      for (std::uint32_t x = 0; x < hw; ++x) {
        uv.data[(std::size_t(y) * hw + x) * 2] = cb(x, y);
        uv.data[(std::size_t(y) * hw + x) * 2 + 1] = cr(x, y);
      }
    planes.push_back(std::move(uv));
  } else {
    for (const bool blue : {true, false}) {
      core::Plane p{std::vector<std::uint8_t>(std::size_t(hw) * hh), hw, hh};
      for (std::uint32_t y = 0; y < hh; ++y)
        for (std::uint32_t x = 0; x < hw; ++x) p.data[std::size_t(y) * hw + x] = blue ? cb(x, y) : cr(x, y);
      planes.push_back(std::move(p));
    }
  }
  f.storage = std::move(planes);
  return f;
}

struct VideoCase {
  std::string name;
  core::PixelFormat format;
  std::uint32_t width, height;
  float scale;
  float rotation;
  bool rows;
  bool chroma_stripes;  // chroma texels are twice as wide: shrunk by half, they still show
};

// Luma 20 and 230, chroma 60 and 196: their means, 125 and 128, are what the picture shows
// when it averages them, and the frame of those means drawn alike is the reference.
TEST(MinifiedVideo, StripesOfEveryPlaneAverageToTheFrameOfTheirMeans) {
  using core::PixelFormat;
  const std::vector<VideoCase> cases = {
      {"NV12 half", PixelFormat::Nv12, 640, 360, 0.5f, 0.0f, false, false},
      {"NV12 fitted", PixelFormat::Nv12, 640, 360, 0.35f, 0.0f, false, false},
      {"NV12 quarter", PixelFormat::Nv12, 1280, 720, 0.25f, 0.0f, false, true},
      {"NV12 rows", PixelFormat::Nv12, 1280, 720, 0.2f, 0.0f, true, true},
      {"NV12 odd size", PixelFormat::Nv12, 1281, 719, 0.23f, 0.0f, false, true},
      {"NV12 turned", PixelFormat::Nv12, 1280, 720, 0.22f, 0.6f, false, true},
      {"I420 half", PixelFormat::Yuv420p, 640, 360, 0.5f, 0.0f, false, false},
      {"I420 fitted", PixelFormat::Yuv420p, 640, 360, 0.35f, 0.0f, true, false},
      {"I420 quarter", PixelFormat::Yuv420p, 1280, 720, 0.25f, 0.0f, true, true},
      {"I420 odd size", PixelFormat::Yuv420p, 1283, 721, 0.21f, 0.0f, false, true},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t c0 = c.chroma_stripes ? 60 : 128, c1 = c.chroma_stripes ? 196 : 128;
    const core::Frame stripes = striped_frame(c.format, c.width, c.height, 20, 230, c0, c1, c.rows);
    const core::Frame means = striped_frame(c.format, c.width, c.height, 125, 125, 128, 128, c.rows);
    const LayerPlacement at = centred(c.width * c.scale, c.height * c.scale, c.rotation);
    const std::vector<CompositorLayer> drawn = {{at, VideoLayer{&stripes, {}}}};
    const std::vector<CompositorLayer> reference = {{at, VideoLayer{&means, {}}}};
    auto frame = render({kW, kH, kBlack}, drawn);
    auto expected = render({kW, kH, kBlack}, reference);
    ASSERT_TRUE(frame) << frame.error().message();
    ASSERT_TRUE(expected) << expected.error().message();
    const testing::Rgba8 flat = testing::pixel(*expected, kW / 2, kH / 2);
    for (int channel = 0; channel < 3; ++channel) {
      const Spread s = centre_spread(*frame, channel);
      EXPECT_NEAR(s.mean, flat[channel], 3.0) << "channel " << channel;
      EXPECT_LT(s.deviation, 3.0) << "channel " << channel;
    }
  }
}

// The levels below a plane's own are made from what it holds of the visible picture: a frame
// whose stream crops away samples of another colour, shrunk, shows none of them.
TEST(MinifiedVideo, SamplesCroppedAwayNeverReachTheLevels) {
  for (const core::PixelFormat format : {core::PixelFormat::Nv12, core::PixelFormat::Yuv420p}) {
    // Grey inside 600 x 340, far from grey (luma 250, chroma 16 and 240) in the columns and
    // rows past it.
    core::Frame frame = striped_frame(format, 640, 360, 250, 250, 16, 240, false);
    const core::Frame grey = striped_frame(format, 640, 360, 128, 128, 128, 128, false);
    auto& planes = std::get<std::vector<core::Plane>>(frame.storage);
    const auto& inside = std::get<std::vector<core::Plane>>(grey.storage);
    for (std::size_t i = 0; i < planes.size(); ++i) {
      const std::size_t bytes = i == 0 || format != core::PixelFormat::Nv12 ? 1 : 2;
      const std::uint32_t w = i == 0 ? 600 : 300, h = i == 0 ? 340 : 170;
      for (std::uint32_t y = 0; y < h; ++y)
        std::copy_n(inside[i].data.begin() + y * inside[i].stride, w * bytes,
                    planes[i].data.begin() + y * planes[i].stride);
    }
    frame.visible = {0, 0, 600, 340};
    // Right and bottom edges of the picture on the canvas, where the levels would carry them.
    const std::vector<CompositorLayer> layers = {{centred(600 * 0.3f, 340 * 0.3f), VideoLayer{&frame, {}}}};
    auto drawn = render({kW, kH, kBlack}, layers);
    ASSERT_TRUE(drawn) << drawn.error().message();
    const testing::Rgba8 centre = testing::pixel(*drawn, kW / 2, kH / 2);
    const std::uint32_t right = kW / 2 + 88, bottom = kH / 2 + 49;
    for (std::uint32_t y = kH / 2; y <= bottom; ++y) EXPECT_TRUE(testing::near(testing::pixel(*drawn, right, y), centre, 2));
    for (std::uint32_t x = kW / 2; x <= right; ++x) EXPECT_TRUE(testing::near(testing::pixel(*drawn, x, bottom), centre, 2));
  }
}

// Columns of `period` texels, half 20 and half 230: the grating of the anamorphic cases.
std::uint8_t grating(std::int64_t x, int period) { return (x % period) * 2 < period ? 20 : 230; }

core::Frame grating_frame(std::uint32_t w, std::uint32_t h, int period) {
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.color.full_range = true;
  f.format = core::PixelFormat::Nv12;
  core::Plane luma{std::vector<std::uint8_t>(std::size_t(w) * h), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) luma.data[std::size_t(y) * w + x] = grating(x, period);
  std::vector<core::Plane> planes;
  planes.push_back(std::move(luma));
  planes.push_back(core::Plane{std::vector<std::uint8_t>(std::size_t(w) * h / 2, 128), w, h / 2});
  f.storage = std::move(planes);
  return f;
}

std::shared_ptr<const core::RgbaImage> grating_image(std::uint32_t w, std::uint32_t h, int period) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
      px[0] = px[1] = px[2] = grating(x, period);
    }
  return shared(std::move(image));
}

// The standard deviation of `value` over the centre square that every case's layer covers.
template <typename Value>
double centre_contrast(Value value, std::uint32_t side = 60) {
  double sum = 0.0, squares = 0.0;
  for (std::uint32_t y = (kH - side) / 2; y < (kH + side) / 2; ++y)
    for (std::uint32_t x = (kW - side) / 2; x < (kW + side) / 2; ++x) {
      const double v = value(x, y);
      sum += v;
      squares += v * v;
    }
  const double n = double(side) * side;
  return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// A picture whose samples are three times as wide as they are high (a 3:1 anamorphic frame
// shown at its display aspect) is shrunk three times more down than across. Turned, each
// pixel steps across both texture axes at once, and the GPU samples at the level the longer
// step calls for; the draw must use the same level, or its sharpness jumps where the choice
// of levels changes. Through 0.49, 0.50 and 0.51 the level of detail moves by 0.03 each
// time, which moves at most 3% of the weight between levels: the contrast of the grating,
// taken as a share of the contrast an area filter leaves (each pixel the mean of the texels
// it covers), moves as little. The draw is never sharper than the area filter either.
TEST(MinifiedPictures, AnAnamorphicGratingSharpensSmoothlyWithTheScaleAtAnyTurn) {
  constexpr std::uint32_t kSide = 400;
  constexpr float kQuarterTurn = 1.5707964f;
  struct Case {
    std::string name;
    float rotation;
    int period;
    bool video;
  };
  const std::vector<Case> cases = {
      {"video upright", 0.0f, 2, true},           {"video turned 45 degrees", 0.5f * kQuarterTurn, 2, true},
      {"video upright, wider columns", 0.0f, 4, true}, {"video turned, wider columns", 0.5f * kQuarterTurn, 4, true},
      {"still turned 45 degrees", 0.5f * kQuarterTurn, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Frame frame = grating_frame(kSide, kSide, c.period);
    const auto image = grating_image(kSide, kSide, c.period);
    std::vector<double> shares;
    for (const float scale : {0.49f, 0.50f, 0.51f}) {
      SCOPED_TRACE(scale);
      const float width = 3.0f * kSide * scale, height = kSide * scale;
      const LayerPlacement at = centred(width, height, c.rotation);
      std::vector<CompositorLayer> layers;
      if (c.video)
        layers.push_back({at, VideoLayer{&frame, {}}});
      else
        layers.push_back({at, BitmapLayer{image, {}}});
      auto drawn = render({kW, kH, kBlack}, layers);
      ASSERT_TRUE(drawn) << drawn.error().message();
      const double contrast = centre_contrast([&](std::uint32_t x, std::uint32_t y) {
        return double(testing::pixel(*drawn, x, y)[0]);
      });
      // The area filter: the mean of 12 x 12 points over the pixel, each the texel it lands on.
      const double cos_t = std::cos(c.rotation), sin_t = std::sin(c.rotation);
      const double area = centre_contrast([&](std::uint32_t x, std::uint32_t y) {
        constexpr int kPoints = 12;
        double sum = 0.0;
        for (int j = 0; j < kPoints; ++j)
          for (int i = 0; i < kPoints; ++i) {
            const double dx = x + (i + 0.5) / kPoints - kW / 2.0, dy = y + (j + 0.5) / kPoints - kH / 2.0;
            const double across = cos_t * dx + sin_t * dy;  // along the layer's own width
            sum += grating(static_cast<std::int64_t>(std::floor((across / width + 0.5) * kSide)), c.period);
          }
        return sum / (kPoints * kPoints);
      });
      EXPECT_LE(contrast, area + 2.0);
      shares.push_back(contrast / area);
    }
    for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_NEAR(shares[i], shares[i - 1], 0.04) << "step " << i;
  }
}

Compositor& unfiltered_compositor() {
  static Compositor* compositor = [] {
    auto made = new_compositor(*shared_gpu());
    if (!made) std::abort();
    state_of(*made).mipmaps = false;
    return new Compositor(std::move(*made));  // lives for the test binary
  }();
  return *compositor;
}

std::expected<core::RgbaImage, CompositorError> render_unfiltered(const CanvasSpec& canvas,
                                                                  std::span<const CompositorLayer> layers) {
  ImageSink sink;
  auto done = composite(unfiltered_compositor(), *shared_gpu(), canvas, layers, sink);
  if (!done) return std::unexpected(done.error());
  return std::move(*sink.image);
}

// Every texel differs from its neighbours, so that any change of the filter shows.
std::shared_ptr<const core::RgbaImage> noise(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::uint32_t state = 777;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    state = state * 1103515245u + 12345u;
    image.pixels[i] = i % 4 == 3 ? alpha : static_cast<std::uint8_t>(state >> 24);
  }
  return shared(std::move(image));
}

// Drawn at or above its size, or shrunk too little to matter, a picture shows the bytes it
// showed before it could be filtered over a mipmap; shrunk, it shows others.
TEST(MinifiedPictures, AtOrAboveTheirSizeKeepThePlainBilinearBytes) {
  const auto opaque = noise(120, 80, 255);
  const auto seen_through = noise(120, 80, 140);
  const core::Frame stripes = striped_frame(core::PixelFormat::Nv12, 120, 80, 20, 230, 60, 196, false);
  const core::Frame planar = striped_frame(core::PixelFormat::Yuv420p, 120, 80, 20, 230, 60, 196, true);
  struct Case {
    std::string name;
    LayerPlacement at;
    UvRect uv;
    bool same;
  };
  const std::vector<Case> cases = {
      {"one to one", {100.0f, 60.0f, 120.0f, 80.0f, 0.0f, 1.0f}, {}, true},
      {"one to one off the pixel grid", {100.3f, 60.6f, 120.0f, 80.0f, 0.0f, 0.7f}, {}, true},
      {"just above", {150.0f, 90.0f, 121.0f, 81.0f, 0.0f, 1.0f}, {}, true},
      {"larger", {160.0f, 90.0f, 300.0f, 200.0f, 0.0f, 1.0f}, {}, true},
      {"larger turned", {160.0f, 90.0f, 180.0f, 120.0f, 0.7f, 1.0f}, {}, true},
      {"larger mirrored", {160.0f, 90.0f, 240.0f, 160.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, true},
      {"a crop drawn larger", {160.0f, 90.0f, 120.0f, 80.0f, 0.0f, 1.0f}, {0.25f, 0.25f, 0.75f, 0.75f}, true},
      {"shrunk by a hundredth", {160.0f, 90.0f, 118.8f, 79.2f, 0.0f, 1.0f}, {}, true},
      {"shrunk to under half", {160.0f, 90.0f, 54.0f, 36.0f, 0.0f, 1.0f}, {}, false},
      {"shrunk on one axis", {160.0f, 90.0f, 120.0f, 30.0f, 0.0f, 1.0f}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<CompositorLayer>> scenes = {
        {{c.at, BitmapLayer{opaque, c.uv}}},
        {{c.at, BitmapLayer{seen_through, c.uv}}},
        {{c.at, VideoLayer{&stripes, c.uv}}},
        {{c.at, VideoLayer{&planar, c.uv}}},
    };
    for (const auto& layers : scenes) {
      auto filtered = render({kW, kH, {30, 60, 90, 255}}, layers);
      auto plain = render_unfiltered({kW, kH, {30, 60, 90, 255}}, layers);
      ASSERT_TRUE(filtered) << filtered.error().message();
      ASSERT_TRUE(plain) << plain.error().message();
      EXPECT_EQ(filtered->pixels == plain->pixels, c.same);
    }
  }
}

// A still drawn ever smaller gets the levels below those it has; drawn larger again, it
// shows its own bytes once more.
TEST(MinifiedBitmap, ACachedStillGetsDeeperLevelsAsItShrinks) {
  const auto image = striped_image(1000, 700, false, false);
  for (const float scale : {0.45f, 0.2f, 0.08f, 0.3f}) {
    SCOPED_TRACE(scale);
    const std::vector<CompositorLayer> layers = {{centred(1000 * scale, 700 * scale), BitmapLayer{image, {}}}};
    auto frame = render({kW, kH, kBlack}, layers);
    ASSERT_TRUE(frame) << frame.error().message();
    const Spread s = centre_spread(*frame, 1, 40);
    EXPECT_NEAR(s.mean, 127.5, 3.0);
    EXPECT_LT(s.deviation, 3.0);
  }
  const std::vector<CompositorLayer> larger = {{centred(2000, 1400), BitmapLayer{image, {}}}};
  auto frame = render({kW, kH, kBlack}, larger);
  auto plain = render_unfiltered({kW, kH, kBlack}, larger);
  ASSERT_TRUE(frame && plain);
  EXPECT_TRUE(frame->pixels == plain->pixels);
}

}  // namespace
}  // namespace pelorin::compositor
