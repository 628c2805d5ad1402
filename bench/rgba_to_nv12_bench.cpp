// RGBA to NV12 at 1920 x 1080, single-threaded: this project's conversion against
// libswscale's, in one run, with the ratio of their times printed at the end.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "pelorin/av/owned.hpp"
#include "pelorin/encoder/yuv.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A picture with detail in every channel, the same for every benchmark.
const std::vector<std::uint8_t>& test_picture() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> v(std::size_t{kWidth} * kHeight * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = v.data() + (std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 4;
        p[0] = static_cast<std::uint8_t>(x + (rng() & 15));
        p[1] = static_cast<std::uint8_t>(y + (rng() & 15));
        p[2] = static_cast<std::uint8_t>(x ^ y);
        p[3] = 255;
      }
    }
    return v;
  }();
  return px;
}

// Google Benchmark calls each function several times with growing iteration counts; the
// last call of each is the measured one, so later calls overwrite earlier ones.
double g_ours_ns = 0;
std::map<std::int64_t, double> g_sws_ns;

double ns_per_iteration(const benchmark::State& state, std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(state.iterations());
}

void BM_pelorin_rgba_to_nv12(benchmark::State& state) {
  const auto& px = test_picture();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto out = pelorin::encoder::rgba_to_nv12(px, kWidth, kHeight, kWidth * 4, true);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  g_ours_ns = ns_per_iteration(state, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// libswscale writing into buffers made once, so it pays for no allocation; the flag is its
// cheapest scaler, which for equal sizes only converts and subsamples.
void BM_libswscale_rgba_to_nv12(benchmark::State& state) {
  const auto& px = test_picture();
  pelorin::av::ScalerPtr ctx(
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_NV12,
                     static_cast<int>(state.range(0)), nullptr, nullptr, nullptr));
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  std::vector<std::uint8_t> y(std::size_t{kWidth} * kHeight), uv(std::size_t{kWidth} * kHeight / 2);
  const std::uint8_t* src[4] = {px.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {kWidth * 4, 0, 0, 0};
  std::uint8_t* dst[4] = {y.data(), uv.data(), nullptr, nullptr};
  const int dst_stride[4] = {kWidth, kWidth, 0, 0};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int rows = sws_scale(ctx.get(), src, src_stride, 0, kHeight, dst, dst_stride);
    if (rows != kHeight) {
      state.SkipWithError("sws_scale failed");
      return;
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  g_sws_ns[state.range(0)] = ns_per_iteration(state, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_pelorin_rgba_to_nv12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libswscale_rgba_to_nv12)
    ->Arg(SWS_FAST_BILINEAR)
    ->Arg(SWS_BILINEAR)
    ->Arg(SWS_POINT)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double fastest_sws = 0;
  for (const auto& [flags, ns] : g_sws_ns) {
    if (fastest_sws == 0 || ns < fastest_sws) fastest_sws = ns;
  }
  if (g_ours_ns > 0 && fastest_sws > 0) {
    std::printf(
        "rgba_to_nv12 1920x1080: pelorin %.1f us, fastest libswscale %.1f us, "
        "libswscale/pelorin time ratio %.2f\n",
        g_ours_ns / 1000.0, fastest_sws / 1000.0, fastest_sws / g_ours_ns);
  }
  return 0;
}
