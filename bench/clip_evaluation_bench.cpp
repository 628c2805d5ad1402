// Per-clip, per-frame model questions: source tick, transform and gain.
#include <benchmark/benchmark.h>

#include "pelorin/models/evaluate.hpp"

namespace {

using namespace pelorin::models;

// Builds a clip with a 25/1 media range from tick 0 to 5000, placed on a 30/1 timeline from 0 to
// 6000. Its position and scale carry a keyframe every 100 ticks, 60 of each. When `curve` is set
// it also gets a three-key speed curve.
Clip animated_clip(bool curve) {
  Clip clip;
  clip.content = ClipSource{ClipSource::Media{MediaId{1}, {{0, {25, 1}}, {5000, {25, 1}}}}};
  clip.timeline = {{0, {30, 1}}, {6000, {30, 1}}};
  std::vector<Keyframe<Vec2>> path;
  std::vector<Keyframe<float>> scale;
  for (std::int64_t t = 0; t < 6000; t += 100) {
    path.push_back({t, {static_cast<float>(t), 0}, Easing::ease_in_out()});
    // Scale repeats every 300 ticks: at t = 0, 100 and 200 it is 1.0, about 1.333 and about 1.667.
    scale.push_back({t, 1.0f + static_cast<float>(t % 300) / 300.0f, Easing::bezier(0.2f, 0, 0.8f, 1)});
  }
  clip.transform.position = Vec2Param::keyframed(path);
  clip.transform.scale = ScalarParam::keyframed(scale);
  clip.volume = ScalarParam::keyframed({{0, 0.0f, {}}, {3000, 1.0f, Easing::ease_out()}});
  if (curve) {
    clip.speed_curve = ScalarParam::keyframed(
        {{0, 1.0f, Easing::bezier(0.3f, 0.1f, 0.7f, 0.9f)}, {500, 3.0f, Easing::ease_in_out()}, {1000, 0.5f, {}}});
  }
  return clip;
}

void BM_SourceTick(benchmark::State& state) {
  const Clip clip = animated_clip(state.range(0) != 0);
  std::int64_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source_tick_at(clip, RationalTime{t, {30, 1}}));
    // Stepping by 7 modulo 6000 moves every call to a new time, crossing keyframe spans instead of
    // repeating one lookup.
    t = (t + 7) % 6000;
  }
}
BENCHMARK(BM_SourceTick)->Arg(0)->Arg(1);

void BM_TransformAt(benchmark::State& state) {
  const Clip clip = animated_clip(false);
  std::int64_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transform_at(clip.transform, t));
    t = (t + 7) % 6000;
  }
}
BENCHMARK(BM_TransformAt);

void BM_ClipGainAt(benchmark::State& state) {
  const Clip clip = animated_clip(false);
  std::int64_t t = 0;
  for (auto _ : state) {
    // 6000 is the clip's timeline length, the same as in animated_clip.
    benchmark::DoNotOptimize(clip_gain_at(t, 6000, clip.volume, 300, 300));
    t = (t + 7) % 6000;
  }
}
BENCHMARK(BM_ClipGainAt);

}  // namespace

BENCHMARK_MAIN();
