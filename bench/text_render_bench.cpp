// A title drawn for a 1080p frame: the same block again (image cache), and a block whose
// text changes every frame (layout and drawing afresh, glyph images from their cache).
#include <benchmark/benchmark.h>

#include <string>

#include "pelorin/text/text_renderer.hpp"

namespace {

using namespace pelorin;

text::TextLayerStyle title_style() {
  text::TextLayerStyle style;
  style.font_size = 90.0f;
  style.line_height = 108.0f;
  style.color = {255, 255, 255, 255};
  style.align = models::TextAlignH::Center;
  return style;
}

void BM_TextSameBlock(benchmark::State& state) {
  auto renderer = text::new_text_renderer();
  const auto style = title_style();
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::render_text_layer(renderer, "Summer in the mountains\nday one", style));
  }
}
BENCHMARK(BM_TextSameBlock);

void BM_TextChangingBlock(benchmark::State& state) {
  auto renderer = text::new_text_renderer();
  const auto style = title_style();
  long frame = 0;
  for (auto _ : state) {
    const std::string text = "Frame " + std::to_string(frame++) + "\nof the mountain day";
    benchmark::DoNotOptimize(text::render_text_layer(renderer, text, style));
  }
}
BENCHMARK(BM_TextChangingBlock)->Unit(benchmark::kMicrosecond);

// One letter under a long run of combining marks, laid out afresh each time: the cost grows
// with the run's length, not with its square.
void BM_TextLongMarkRun(benchmark::State& state) {
  auto renderer = text::new_text_renderer();
  auto style = title_style();
  std::string marks;
  for (long i = 0; i < state.range(0); ++i) marks += "\xcc\x81";  // U+0301
  long frame = 0;
  for (auto _ : state) {
    // A changing size keeps the caches from answering.
    style.font_size = 90.0f + static_cast<float>(frame++ % 64) / 64.0f;
    benchmark::DoNotOptimize(text::render_text_layer(renderer, "a" + marks, style));
  }
}
BENCHMARK(BM_TextLongMarkRun)->Arg(1000)->Arg(25000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
