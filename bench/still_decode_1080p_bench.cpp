// Decoding 1920 x 1080 stills made with ffmpeg at start: an RGB PNG and a JPEG, each from its
// file into a straight-alpha RGBA image.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"
#include "pelorin/decoder/still_image.hpp"

namespace dec = pelorin::decoder;

namespace {

// The made file of that extension, or empty when ffmpeg failed.
std::string still(const std::string& extension) {
  return bench_support::make_media("still." + extension, "-f lavfi -i testsrc2=size=1920x1080 -frames:v 1");
}

void decode(benchmark::State& state, const std::string& extension) {
  const std::string path = still(extension);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the test still");
    return;
  }
  for (auto _ : state) {
    auto image = dec::load_still_image(path);
    if (!image) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(image->image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void BM_Png1080p(benchmark::State& state) { decode(state, "png"); }
void BM_Jpeg1080p(benchmark::State& state) { decode(state, "jpg"); }
BENCHMARK(BM_Png1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
