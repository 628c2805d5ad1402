// Decoding a 1920 x 1080 H.264 file made with ffmpeg at start: frame after frame on the CPU
// road and on the zero-copy road, frame_at stepping one frame as the renderer does, and
// frame_at jumping about as scrubbing does.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"
#include "pelorin/decoder/video_decoder.hpp"

namespace dec = pelorin::decoder;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {

constexpr int kFrames = 90;

const std::string& media() {
  static const std::string path = bench_support::make_media(
      "clip.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 3 "
                  "-c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p");
  return path;
}

void decode_through(benchmark::State& state, dec::OutputMode mode) {
  if (media().empty()) {
    state.SkipWithError("ffmpeg could not make the test media");
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto decoder = dec::open_video_decoder(media(), mode);
    if (!decoder) {
      state.SkipWithError("open failed");
      return;
    }
    for (;;) {
      auto f = (*decoder)->next_frame();
      if (!f || !*f) break;
      benchmark::DoNotOptimize(f);
      ++frames;
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_next_frame_cpu(benchmark::State& state) { decode_through(state, dec::OutputMode::Cpu); }
void BM_next_frame_gpu(benchmark::State& state) { decode_through(state, dec::OutputMode::Gpu); }

// frame_at over the file, `stride` frames further each call, wrapping at its end.
void frame_at_striding(benchmark::State& state, std::int64_t stride) {
  if (media().empty()) {
    state.SkipWithError("ffmpeg could not make the test media");
    return;
  }
  auto decoder = dec::open_video_decoder(media(), dec::OutputMode::Gpu);
  if (!decoder) {
    state.SkipWithError("open failed");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    auto f = (*decoder)->frame_at(RationalTime{(n * stride) % kFrames, Rational{30, 1}});
    benchmark::DoNotOptimize(f);
    ++n;
  }
}

void BM_frame_at_stepping(benchmark::State& state) { frame_at_striding(state, 1); }
void BM_frame_at_jumping(benchmark::State& state) { frame_at_striding(state, 37); }

}  // namespace

BENCHMARK(BM_next_frame_cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_next_frame_gpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frame_at_stepping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frame_at_jumping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
