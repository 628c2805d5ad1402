// Reading ten seconds of 44.1 kHz stereo AAC as the export mixdown does: 48 kHz stereo blocks
// of one 30 fps frame each (1600 frames), every block preceded by a seek to its first frame
// and a position query.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pelorin/decoder/audio_decoder.hpp"

namespace dec = pelorin::decoder;

namespace {

const std::string& media() {
  static const std::string path = bench_support::make_media(
      "tone.m4a", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 -c:a aac");
  return path;
}

void BM_AudioBlocksAsTheMixdownReadsThem(benchmark::State& state) {
  if (media().empty()) {
    state.SkipWithError("ffmpeg could not make the test media");
    return;
  }
  constexpr std::int64_t kBlock = 1600;
  std::vector<float> block(kBlock * 2);
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto source = dec::open_audio_source(media(), 48000, 2);
    if (!source) {
      state.SkipWithError("open failed");
      return;
    }
    for (std::int64_t first = 0;; first += kBlock) {
      if (!(*source)->seek(first)) break;
      benchmark::DoNotOptimize((*source)->position());
      auto got = (*source)->read(block);
      if (!got || *got == 0) break;
      frames += static_cast<std::int64_t>(*got);
    }
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_AudioBlocksAsTheMixdownReadsThem)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
