// One 1920x1080 frame composited on the GPU and read back, with 1, 8 or 32 layers of one kind,
// full-canvas but for the Small ones. Counters: median_ms (per frame, median of the
// iterations), proc_cpu_ms (CPU time of the whole process per frame, rasteriser threads
// included, median) and readback_share (the part of a frame spent clearing the canvas and
// reading it back, measured with no layers).
// The Opaque pair sets an unchanged opaque still against a Solid, both at full opacity, one
// texel to a pixel: the still should cost no more than the Solid.
// The Text pair sets unchanged text drawn by the text engine against the Solids: a paragraph
// that fills the screen (its own image, cropped to its ink), and a canvas-sized still that
// holds a large centred title and nothing else. Mostly transparent, they should cost no more
// than a Solid either.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/decoder/frame_pool.hpp"
#include "pelorin/text/text_renderer.hpp"

namespace {

using namespace pelorin;
using namespace pelorin::compositor;

constexpr std::uint32_t kW = 1920, kH = 1080;

struct Gpu {
  std::shared_ptr<GpuContext> context;
  std::optional<Compositor> compositor;
};

Gpu& gpu() {
  static Gpu g = [] {
    Gpu out;
    auto context = new_gpu_context();
    if (!context) std::abort();
    out.context = *context;
    auto made = new_compositor(*out.context);
    if (!made) std::abort();
    out.compositor.emplace(std::move(*made));
    return out;
  }();
  return g;
}

double frame_ms(std::span<const CompositorLayer> layers) {
  ImageSink sink;
  const auto start = std::chrono::steady_clock::now();
  if (!composite(*gpu().compositor, *gpu().context, {kW, kH, {0, 0, 0, 255}}, layers, sink)) std::abort();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double readback_ms() {
  static const double ms = [] {
    std::vector<double> t;
    for (int i = 0; i < 21; ++i) t.push_back(frame_ms({}));
    return median(t);
  }();
  return ms;
}

const LayerPlacement kFull{kW / 2.0f, kH / 2.0f, float(kW), float(kH), 0.0f, 0.8f};

core::Frame cpu_frame(core::PixelFormat format, std::uint32_t w = kW, std::uint32_t h = kH) {
  core::Frame f;
  f.coded_width = w;
  f.coded_height = h;
  f.visible = {0, 0, w, h};
  f.format = format;
  std::vector<core::Plane> planes;
  planes.push_back({std::vector<std::uint8_t>(std::size_t(w) * h, 120), w, h});
  if (format == core::PixelFormat::Nv12) {
    planes.push_back({std::vector<std::uint8_t>(std::size_t(w) * h / 2, 128), w, h / 2});
  } else {
    planes.push_back({std::vector<std::uint8_t>(std::size_t(w / 2) * h / 2, 100), w / 2, h / 2});
    planes.push_back({std::vector<std::uint8_t>(std::size_t(w / 2) * h / 2, 150), w / 2, h / 2});
  }
  f.storage = std::move(planes);
  return f;
}

// The median frame time of the iterations and the share of it spent reading the canvas back.
void report(benchmark::State& state, const std::vector<double>& times) {
  const double med = median(times);
  state.counters["median_ms"] = med;
  state.counters["readback_share"] = med > 0 ? readback_ms() / med : 0.0;
}

void run(benchmark::State& state, const std::vector<CompositorLayer>& layers) {
  std::vector<double> times, cpus;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    const double ms = frame_ms(layers);
    cpus.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  report(state, times);
  state.counters["proc_cpu_ms"] = median(cpus);
}

std::vector<CompositorLayer> repeat(const CompositorLayer& layer, std::int64_t n) {
  return std::vector<CompositorLayer>(static_cast<std::size_t>(n), layer);
}

void BM_Solid(benchmark::State& state) {
  run(state, repeat({kFull, SolidLayer{{200, 40, 90, 200}}}, state.range(0)));
}

void BM_Bitmap(benchmark::State& state) {
  const auto image =
      std::make_shared<const core::RgbaImage>(std::vector<std::uint8_t>(std::size_t(kW) * kH * 4, 150), kW, kH);
  run(state, repeat({kFull, BitmapLayer{image, {}}}, state.range(0)));
}

const LayerPlacement kFullOpaque{kW / 2.0f, kH / 2.0f, float(kW), float(kH), 0.0f, 1.0f};

void BM_OpaqueSolid(benchmark::State& state) {
  run(state, repeat({kFullOpaque, SolidLayer{{200, 40, 90, 255}}}, state.range(0)));
}

// A picture rather than one colour, so that the texture holds what a still holds.
void BM_OpaqueStill(benchmark::State& state) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(kW) * kH * 4), kW, kH};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 / 5);
  run(state, repeat({kFullOpaque, BitmapLayer{std::make_shared<const core::RgbaImage>(std::move(image)), {}}},
                    state.range(0)));
}

// A text image placed on a 1080p layer, centred as the renderer places it.
std::vector<CompositorLayer> text_layers(core::RgbaImage image, std::int64_t n) {
  const LayerPlacement at{kW / 2.0f, kH / 2.0f, float(image.width), float(image.height), 0.0f, 1.0f};
  return repeat({at, BitmapLayer{std::make_shared<const core::RgbaImage>(std::move(image)), {}}}, n);
}

text::TextLayerStyle text_style(float size) {
  text::TextLayerStyle style;
  style.font_size = size;
  style.line_height = size * 1.2f;
  style.color = {255, 255, 255, 255};
  style.max_width = kW - 40.0f;
  style.align = models::TextAlignH::Left;
  return style;
}

void BM_TextParagraph(benchmark::State& state) {
  auto renderer = text::new_text_renderer();
  std::string words;
  for (int i = 0; i < 16; ++i)
    words += "The quick brown fox jumps over the lazy dog while the river runs past the mill. ";
  const core::RgbaImage image = text::render_text_layer(renderer, words, text_style(48.0f));
  if (image.width == 0) {
    state.SkipWithError("no font");
    return;
  }
  state.counters["image_h"] = image.height;
  run(state, text_layers(std::move(image), state.range(0)));
}

// A still of the canvas's size that holds a title and nothing else, as an overlay picture does.
void BM_TextTitle(benchmark::State& state) {
  auto renderer = text::new_text_renderer();
  text::TextLayerStyle style = text_style(150.0f);
  style.align = models::TextAlignH::Center;
  const core::RgbaImage title = text::render_text_layer(renderer, "Summer in the\nmountains", style);
  if (title.width == 0 || title.width > kW || title.height > kH) {
    state.SkipWithError("no font");
    return;
  }
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(kW) * kH * 4), kW, kH};
  const std::size_t left = (kW - title.width) / 2, top = (kH - title.height) / 2;
  for (std::size_t y = 0; y < title.height; ++y)
    std::copy_n(title.pixels.begin() + y * title.width * 4, title.width * 4,
                image.pixels.begin() + ((top + y) * kW + left) * 4);
  run(state, text_layers(std::move(image), state.range(0)));
}

void BM_VideoNv12(benchmark::State& state) {
  const core::Frame frame = cpu_frame(core::PixelFormat::Nv12);
  run(state, repeat({kFull, VideoLayer{&frame, {}}}, state.range(0)));
}

void BM_VideoI420(benchmark::State& state) {
  const core::Frame frame = cpu_frame(core::PixelFormat::Yuv420p);
  run(state, repeat({kFull, VideoLayer{&frame, {}}}, state.range(0)));
}

// Pictures larger than the canvas fitted on it: a 4K frame, decoded anew each frame, and a
// phone's photo, unchanged from frame to frame.
void BM_VideoNv12Shrunk(benchmark::State& state) {
  const core::Frame frame = cpu_frame(core::PixelFormat::Nv12, 3840, 2160);
  run(state, repeat({kFull, VideoLayer{&frame, {}}}, state.range(0)));
}

void BM_StillShrunk(benchmark::State& state) {
  core::RgbaImage image{std::vector<std::uint8_t>(std::size_t(4000) * 3000 * 4), 4000, 3000};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 / 5);
  const LayerPlacement fitted{kW / 2.0f, kH / 2.0f, 1440.0f, 1080.0f, 0.0f, 1.0f};
  run(state, repeat({fitted, BitmapLayer{std::make_shared<const core::RgbaImage>(std::move(image)), {}}},
                    state.range(0)));
}

void BM_Shape(benchmark::State& state) {
  const SdfShapeLayer ellipse{shapes::SdfParams::ellipse(), kW / 2.0f - 2, kH / 2.0f - 2, {20, 200, 90, 255},
                              shapes::SdfStroke{{255, 255, 255, 255}, 6.0f}};
  run(state, repeat({kFull, ellipse}, state.range(0)));
}

// Layers as small as titles and shapes are: the cost of a layer that covers few pixels.
const LayerPlacement kSmall{kW / 2.0f, kH / 2.0f, 400.0f, 200.0f, 0.0f, 0.8f};

void BM_SmallSolid(benchmark::State& state) {
  run(state, repeat({kSmall, SolidLayer{{200, 40, 90, 200}}}, state.range(0)));
}

void BM_SmallShape(benchmark::State& state) {
  const SdfShapeLayer rect{shapes::SdfParams::round_rect(24.0f), 198.0f, 98.0f, {20, 200, 90, 255}, std::nullopt};
  run(state, repeat({kSmall, rect}, state.range(0)));
}

// Decoder surfaces through the zero-copy importer: every frame is a fresh picture from the
// decoder's pool, so each layer's planes are refilled.
void BM_VideoSurface(benchmark::State& state) {
  const decoder::DecodeDevice* device = decoder::init_shared_decode_device();
  if (device == nullptr) {
    state.SkipWithError("no decode device");
    return;
  }
  auto pool = decoder::create_frame_pool(*device, kW, kH);
  auto source = device->create_nv12_texture(kW, kH);
  if (!pool || !source) {
    state.SkipWithError("no frame pool");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    std::vector<core::Frame> frames;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      auto lease = decoder::acquire_frame_slot(*pool, **source, 0);
      if (!lease) std::abort();
      core::Frame f;
      f.coded_width = kW;
      f.coded_height = kH;
      f.visible = {0, 0, kW, kH};
      f.storage = decoder::into_gpu_surface(std::move(*lease));
      frames.push_back(std::move(f));
    }
    std::vector<CompositorLayer> layers;
    for (const core::Frame& f : frames) layers.push_back({kFull, VideoLayer{&f, {}}});
    const double ms = frame_ms(layers);
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  report(state, times);
}

#define PELORIN_LAYERS(bm) BENCHMARK(bm)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond)
PELORIN_LAYERS(BM_Solid);
PELORIN_LAYERS(BM_Bitmap);
PELORIN_LAYERS(BM_OpaqueSolid);
PELORIN_LAYERS(BM_OpaqueStill);
PELORIN_LAYERS(BM_TextParagraph);
PELORIN_LAYERS(BM_TextTitle);
PELORIN_LAYERS(BM_VideoNv12);
PELORIN_LAYERS(BM_VideoI420);
PELORIN_LAYERS(BM_Shape);
BENCHMARK(BM_VideoNv12Shrunk)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillShrunk)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
PELORIN_LAYERS(BM_SmallSolid);
PELORIN_LAYERS(BM_SmallShape);
// The decoder's pool holds 16 surfaces.
BENCHMARK(BM_VideoSurface)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
