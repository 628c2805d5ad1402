// The questions the renderer asks per clip per frame must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "pelorin/models/evaluate.hpp"
#include "speed_curve.hpp"

namespace {
// Only allocations made while this is true are counted, so the test framework's setup and the
// building of the clips before the loop are left out.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator new for the whole executable, so every allocation on the frame path
// passes through here. A size of 0 is raised to 1 so that malloc is not asked for zero bytes.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both deletes free what the malloc above handed out.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pelorin::models {
namespace {

TEST(EvaluationAllocations, NoneOnTheFramePath) {
  constexpr Rational k30{30, 1};
  Clip clip;
  clip.content = ClipSource{ClipSource::Media{MediaId{1}, {{0, {25, 1}}, {500, {25, 1}}}}};
  clip.timeline = {{10, k30}, {600, k30}};
  clip.reversed = true;
  clip.transform.position = Vec2Param::keyframed({{0, {0, 0}, {}}, {300, {100, 50}, Easing::ease_in()}});
  clip.transform.scale = ScalarParam::keyframed({{0, 1.0f, Easing::bezier(0.2f, 0, 0.8f, 1)}, {600, 2.0f, {}}});
  clip.volume = ScalarParam::keyframed({{0, 0.0f, {}}, {100, 1.0f, Easing::ease_out()}});
  clip.fade_in = 30;
  clip.fade_out = 30;
  // The two variants are copied before counting starts, so their allocations are not counted.
  Clip curved = clip;
  curved.speed_curve = ScalarParam::keyframed(
      {{0, 1.0f, Easing::bezier(0.3f, 0.1f, 0.7f, 0.9f)}, {500, 3.0f, Easing::ease_in_out()}, {1000, 0.5f, {}}});
  Clip mismatched = clip;
  // A start rate of 24/1 differs from the 30/1 times asked below.
  mismatched.timeline.start.rate = {24, 1};

  double sink = 0;
  counting = true;
  // Times from 0 to 699 include ticks before the timeline start at 10.
  for (std::int64_t t = 0; t < 700; ++t) {
    for (const Clip* c : {&clip, &curved, &mismatched}) {
      auto tick = source_tick_at(*c, RationalTime{t, k30});
      // A tick is added only when both the outer result and the value inside it are present.
      if (tick && *tick) sink += static_cast<double>((*tick)->value);
    }
    const TransformValue v = transform_at(clip.transform, t);
    sink += v.position.x + v.scale;
    sink += clip_gain_at(t, 600, clip.volume, 30, 30);
    sink += speed_curve_progress(curved.speed_curve, static_cast<double>(t) / 600.0);
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  // A positive sink shows the results were used.
  EXPECT_GT(sink, 0.0);
}

}  // namespace
}  // namespace pelorin::models
