// One frame of a 1080p project through the whole renderer: scene building, layer preparation
// (text from its cache after the first frame), the GPU pass and the read-back.
#include <benchmark/benchmark.h>

#include <utility>

#include "pelorin/models/placement.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/render/renderer.hpp"
#include "pelorin/render/scene.hpp"

namespace {

using namespace pelorin;
using models::Generator;

// Builds a 30 fps 16:9 project with one solid-colour background track, six shape tracks and one
// text track. Every clip spans ticks 0 to 300, ten seconds, so all eight are live at each instant
// the benchmarks ask for.
models::Project layered_project() {
  models::Project p = models::new_project("bench", 30, 1);
  p.timeline.canvas.aspect = models::CanvasAspect::Ratio16x9;
  const models::TimeRange range{{0, {30, 1}}, {300, {30, 1}}};
  const auto stickers = models::add_track(p.timeline, models::new_track(models::TrackKind::Sticker, "bg"));
  (void)models::add_generated_clip(p, stickers, Generator{Generator::SolidColor{{20, 40, 80, 255}}}, range);
  for (int i = 0; i < 6; ++i) {
    const auto t = models::add_track(p.timeline, models::new_track(models::TrackKind::Sticker, "shape"));
    Generator::Shape s;
    // Odd i gives an ellipse and even i a five-point star, three of each.
    s.shape = i % 2 ? models::Shape{models::Shape::Ellipse{}}
                    : models::Shape{models::Shape::Star{5, models::ScalarParam::constant(0.5f)}};
    s.rgba = models::ColorParam::constant({255, 200, 0, 200});
    s.width = models::ScalarParam::constant(300);
    s.height = models::ScalarParam::constant(300);
    s.corner_radius = models::ScalarParam::constant(10);
    (void)models::add_generated_clip(p, t, Generator{std::move(s)}, range);
  }
  const auto text = models::add_track(p.timeline, models::new_track(models::TrackKind::Text, "title"));
  (void)models::add_generated_clip(p, text, Generator{Generator::Text{"Frame pass", {}}}, range);
  return p;
}

// Measures only turning the project into a scene, with no GPU work.
void BM_BuildScene(benchmark::State& state) {
  const models::Project p = layered_project();
  std::int64_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(render::build_scene(p, {t, {30, 1}}));
    // Cycling t through 0 to 299 visits every frame of the clips' range.
    t = (t + 1) % 300;
  }
}
BENCHMARK(BM_BuildScene);

void BM_RenderFrame1080p(benchmark::State& state) {
  // Made once, outside the timed loop, so what the renderer keeps between calls carries from frame
  // to frame.
  auto renderer = render::new_renderer();
  if (!renderer) {
    state.SkipWithError(renderer.error().message().c_str());
    return;
  }
  const models::Project p = layered_project();
  std::int64_t t = 0;
  for (auto _ : state) {
    auto image = render::render_frame(*renderer, p, {t, {30, 1}});
    // A failed frame ends the benchmark with the renderer's message rather than timing a partial
    // pass.
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    // Keeps the read-back pixels live so the render is not optimised away.
    benchmark::DoNotOptimize(image->pixels.data());
    t = (t + 1) % 300;
  }
}
// Reported in milliseconds, the scale of one full frame pass.
BENCHMARK(BM_RenderFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
