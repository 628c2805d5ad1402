// Path layers per frame: drawing a canvas-sized curved outline of up to 100000 points, and the
// cache hit that an unchanged path costs instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "pelorin/shapes/path.hpp"

namespace {

using namespace pelorin;

// A closed outline of `n` curve segments around an 800 x 800 reference-pixel wavy ring.
std::vector<models::ShapePathPoint> wavy_ring(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    const double r = 400 + 40 * std::sin(8 * t);
    const auto at = [&](double dt, double rr) {
      return models::Vec2{static_cast<float>(rr * std::cos(t + dt)), static_cast<float>(rr * std::sin(t + dt))};
    };
    const double h = std::numbers::pi / n;
    pts.push_back({at(0, r), at(-h, r), at(h, r)});
  }
  return pts;
}

const shapes::ShapeStyle kStyle{shapes::StrokeStyle{{20, 30, 200, 255}, 12.0f}, models::Color{240, 80, 40, 200}};

void BM_DrawPath(benchmark::State& state) {
  const auto pts = wavy_ring(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto img = shapes::draw_path(pts, true, kStyle, 1.0f);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_DrawPath)->Arg(16)->Arg(256)->Arg(4096)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CachedPath(benchmark::State& state) {
  const auto pts = wavy_ring(static_cast<int>(state.range(0)));
  auto cache = shapes::new_path_raster_cache();
  shapes::rasterize_path(cache, pts, true, kStyle, 1.0f);
  for (auto _ : state) {
    auto img = shapes::rasterize_path(cache, pts, true, kStyle, 1.0f);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_CachedPath)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
