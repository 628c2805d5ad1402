// Path layers per frame: drawing a canvas-sized curved outline of up to 100000 points, and the
// cache hit that an unchanged path costs instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>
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
const shapes::ShapeStyle kStroke12{shapes::StrokeStyle{{20, 30, 200, 255}, 12.0f}, std::nullopt};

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
BENCHMARK(BM_CachedPath)->Arg(16)->Arg(4096)->Arg(100000)->Unit(benchmark::kMillisecond);

// The work estimate alone: what a path found in the cache would cost each frame if its work
// were not kept with its bitmap.
void BM_PathWork(benchmark::State& state) {
  const auto pts = wavy_ring(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(shapes::path_raster_work(pts, true, kStyle, 1.0f));
}
BENCHMARK(BM_PathWork)->Arg(16)->Arg(4096)->Arg(100000)->Unit(benchmark::kMillisecond);

models::ShapePathPoint corner(double x, double y) {
  const models::Vec2 p{static_cast<float>(x), static_cast<float>(y)};
  return {p, p, p};
}

// `n` points across `across` pixels, each segment rising or falling `amplitude` rows.
std::vector<models::ShapePathPoint> zigzag(int n, double amplitude, double across) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) pts.push_back(corner(across * i / n, i % 2 == 0 ? 0.0 : amplitude));
  return pts;
}

// `n` full-height strokes 1080 rows long, 1920 / n apart, joined at alternate ends.
std::vector<models::ShapePathPoint> hatch(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double x = 1920.0 * i / n;
    pts.push_back(corner(x, i % 2 == 0 ? 0.0 : 1080.0));
    pts.push_back(corner(x, i % 2 == 0 ? 1080.0 : 0.0));
  }
  return pts;
}

// A freehand line: `n` steps of a few pixels turning at random, held to the 1080p canvas.
std::vector<models::ShapePathPoint> scribble(int n) {
  std::vector<models::ShapePathPoint> pts;
  double x = 960, y = 540, heading = 0;
  std::uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    heading += (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 0.8;
    x = std::clamp(x + 6 * std::cos(heading), 0.0, 1920.0);
    y = std::clamp(y + 6 * std::sin(heading), 0.0, 1080.0);
    pts.push_back(corner(x, y));
  }
  return pts;
}

const shapes::ShapeStyle kFill{std::nullopt, models::Color{240, 80, 40, 200}};
const shapes::ShapeStyle kStroke2{shapes::StrokeStyle{{20, 30, 200, 255}, 2.0f}, std::nullopt};

// Drawing time against `path_raster_work` (counter "work", in rows) for outlines whose cost
// is rows rather than points; paths beyond kMaxPathRasterWork are refused in no time.
void draw_with_work(benchmark::State& state, const std::vector<models::ShapePathPoint>& pts, bool closed,
                    const shapes::ShapeStyle& style) {
  for (auto _ : state) {
    auto img = shapes::draw_path(pts, closed, style, 1.0f);
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["work"] = static_cast<double>(shapes::path_raster_work(pts, closed, style, 1.0f));
}

// Args: points, amplitude in rows, style (0 fill, 1 open stroke 12, 2 both, 3 closed stroke
// 12), and pixels across.
void BM_Zigzag(benchmark::State& state) {
  const shapes::ShapeStyle* styles[] = {&kFill, &kStroke12, &kStyle, &kStroke12};
  const auto style = static_cast<std::size_t>(state.range(2));
  draw_with_work(state,
                 zigzag(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)),
                        static_cast<double>(state.range(3))),
                 style != 1, *styles[style]);
}
BENCHMARK(BM_Zigzag)
    ->ArgsProduct({{1000, 4000, 10000}, {100, 1080}, {0, 1, 2, 3}, {1920}})
    ->ArgsProduct({{30000, 100000}, {1, 10}, {1}, {20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The zigzag with the most points whose work is within the bound: the slowest paths drawn.
// Args: amplitude in rows, style as above, pixels across.
void BM_ZigzagAtTheBound(benchmark::State& state) {
  const shapes::ShapeStyle* styles[] = {&kFill, &kStroke12, &kStyle, &kStroke12};
  const auto style = static_cast<std::size_t>(state.range(1));
  const bool closed = style != 1;
  const auto make = [&](int n) {
    return zigzag(n, static_cast<double>(state.range(0)), static_cast<double>(state.range(2)));
  };
  int lo = 2, hi = 1 << 20;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (shapes::path_raster_work(make(mid), closed, *styles[style], 1.0f) <= shapes::kMaxPathRasterWork ? lo : hi) = mid;
  }
  draw_with_work(state, make(lo), closed, *styles[style]);
  state.counters["points"] = lo;
}
BENCHMARK(BM_ZigzagAtTheBound)
    ->Args({1080, 0, 1920})
    ->Args({1080, 2, 1920})
    ->Args({1080, 3, 1920})
    ->Args({1, 1, 20})
    ->Args({10, 3, 1920})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Outlines made to be slow, each `n` points long, stroked wide. The stroker runs the inside of
// every join back to the path and out again, so every point of a wide stroke adds two edges
// half its width long, whatever the turn.
struct Hostile {
  const char* name;
  bool closed;
  float stroke_width;
  bool filled;
  float scale;
  std::vector<models::ShapePathPoint> (*make)(int n);
};

// Around a circle 100 pixels across: the insides of the joins all cross its centre.
std::vector<models::ShapePathPoint> small_ring(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    pts.push_back(corner(100 * std::cos(t), 100 * std::sin(t)));
  }
  return pts;
}

// 40 laps out from the centre to 500 pixels.
std::vector<models::ShapePathPoint> spiral(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / n, t = 2 * std::numbers::pi * 40 * f;
    pts.push_back(corner(500 * f * std::cos(t), 500 * f * std::sin(t)));
  }
  return pts;
}

// Back and forth along one short line: every join turns all the way round.
std::vector<models::ShapePathPoint> reversals(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) pts.push_back(corner(i % 2 == 0 ? 0.0 : 50.0, 0.001 * i));
  return pts;
}

// Along a line 1000 pixels long, a pixel to either side in turn: joins at the tiniest angles.
std::vector<models::ShapePathPoint> shallow_zigzag(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) pts.push_back(corner(1000.0 * i / n, i % 2 == 0 ? 0.0 : 1.0));
  return pts;
}

// The same reversals as curves: each a loop of a few pixels whose stroke sweeps a full turn.
std::vector<models::ShapePathPoint> curled(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i % 200), y = static_cast<float>(i / 200);
    pts.push_back({{x, y}, {x - 3, y + 4}, {x + 3, y + 4}});
  }
  return pts;
}

// The small ring drawn 40 times as large, so large it is drawn at reduced resolution.
std::vector<models::ShapePathPoint> tiny_ring(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    pts.push_back(corner(20 * std::cos(t), 20 * std::sin(t)));
  }
  return pts;
}

const Hostile kHostile[] = {
    {"ring stroke 512", true, 512.0f, false, 1.0f, small_ring},
    {"ring stroke 1000 filled", true, 1000.0f, true, 1.0f, small_ring},
    {"ring stroke 12", true, 12.0f, false, 1.0f, small_ring},
    {"spiral stroke 512", false, 512.0f, false, 1.0f, spiral},
    {"spiral stroke 12", false, 12.0f, false, 1.0f, spiral},
    {"reversals stroke 512", false, 512.0f, false, 1.0f, reversals},
    {"shallow zigzag stroke 512", false, 512.0f, false, 1.0f, shallow_zigzag},
    {"curls stroke 512", false, 512.0f, false, 1.0f, curled},
    {"ring at scale 40, stroke 100", true, 100.0f, false, 40.0f, tiny_ring},
};

// The most points of each hostile outline whose work is within the bound, drawn: the slowest
// such paths. Counter "points"; one beyond the bound is refused.
void BM_HostileAtTheBound(benchmark::State& state) {
  const Hostile& h = kHostile[state.range(0)];
  const shapes::ShapeStyle style{shapes::StrokeStyle{{20, 30, 200, 255}, h.stroke_width},
                                 h.filled ? std::optional{models::Color{240, 80, 40, 200}} : std::nullopt};
  const auto work = [&](int n) { return shapes::path_raster_work(h.make(n), h.closed, style, h.scale); };
  int lo = 2, hi = static_cast<int>(shapes::kMaxPathPoints);
  if (work(hi) <= shapes::kMaxPathRasterWork) lo = hi;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (work(mid) <= shapes::kMaxPathRasterWork ? lo : hi) = mid;
  }
  const auto pts = h.make(lo);
  state.SetLabel(h.name);
  for (auto _ : state) {
    auto img = shapes::draw_path(pts, h.closed, style, h.scale);
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["points"] = lo;
  state.counters["work"] = static_cast<double>(work(lo));
}
BENCHMARK(BM_HostileAtTheBound)
    ->DenseRange(0, std::size(kHostile) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The rings that took minutes before the joins' insides were counted: 160000 and 524496
// points stroked 512 wide, and 100000 stroked 1000 wide, now drawn from their merged points.
// Counter "drawn": 1 when drawn, 0 when refused.
void BM_SlowRing(benchmark::State& state) {
  const auto pts = small_ring(static_cast<int>(state.range(0)));
  const shapes::ShapeStyle style{shapes::StrokeStyle{{20, 30, 200, 255}, static_cast<float>(state.range(1))},
                                 std::nullopt};
  bool drawn = false;
  for (auto _ : state) {
    auto img = shapes::draw_path(pts, true, style, 1.0f);
    drawn = img.width > 0;
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["drawn"] = drawn;
  state.counters["work"] = static_cast<double>(shapes::path_raster_work(pts, true, style, 1.0f));
}
BENCHMARK(BM_SlowRing)
    ->Args({160000, 512})
    ->Args({524496, 512})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Hatch(benchmark::State& state) {
  draw_with_work(state, hatch(static_cast<int>(state.range(0))), false, kStroke2);
}
BENCHMARK(BM_Hatch)->Arg(300)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Scribble(benchmark::State& state) {
  draw_with_work(state, scribble(static_cast<int>(state.range(0))), false, kStroke12);
}
BENCHMARK(BM_Scribble)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RingWork(benchmark::State& state) {
  draw_with_work(state, wavy_ring(static_cast<int>(state.range(0))), true, kStyle);
}
BENCHMARK(BM_RingWork)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Lettering traced as one outline: `n` glyph-sized loops of 40 curve points, 60 pixels
// high, set in lines across the canvas and joined one to the next.
std::vector<models::ShapePathPoint> lettering(int n) {
  std::vector<models::ShapePathPoint> pts;
  for (int g = 0; g < n; ++g) {
    const double cx = 40 + (g % 40) * 46.0, cy = 40 + (g / 40) * 80.0;
    for (int i = 0; i < 40; ++i) {
      const double t = 2 * std::numbers::pi * i / 40;
      const double r = 24 + 6 * std::sin(3 * t + g);
      const auto at = [&](double dt) {
        return models::Vec2{static_cast<float>(cx + 0.8 * r * std::cos(t + dt)),
                            static_cast<float>(cy + 1.2 * r * std::sin(t + dt))};
      };
      const double h = std::numbers::pi / 40 / 1.5;
      pts.push_back({at(0), at(-h), at(h)});
    }
  }
  return pts;
}

void BM_Lettering(benchmark::State& state) {
  const shapes::ShapeStyle outlined{shapes::StrokeStyle{{20, 30, 200, 255}, 2.0f}, models::Color{240, 80, 40, 200}};
  draw_with_work(state, lettering(static_cast<int>(state.range(0))), true, outlined);
}
BENCHMARK(BM_Lettering)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
