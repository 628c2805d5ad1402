// Encoding 300 frames of 1920 x 1080 at 30 fps, as the export writes them (RGBA frames, and
// in the second case a 48 kHz stereo block after each), printing frames per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pelorin/encoder/encoder.hpp"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFrames = 300;
// The eight pictures are reused in turn across the 300 frames.
constexpr int kDistinctPictures = 8;

// Moving gradients with a little noise, so the encoder has real motion and detail to code.
std::vector<pelorin::core::Frame> make_pictures() {
  std::vector<pelorin::core::Frame> frames;
  std::uint32_t seed = 12345;
  for (int n = 0; n < kDistinctPictures; ++n) {
    pelorin::core::Plane plane;
    plane.stride = kWidth * 4;
    plane.rows = kHeight;
    plane.data.resize(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        // A linear congruential step. Bits 28 and 29 of the seed add 0 to 3 to red as noise.
        seed = seed * 1664525u + 1013904223u;
        std::uint8_t* p = plane.data.data() + (std::size_t{y} * kWidth + x) * 4;
        // The casts wrap each channel modulo 256, so the gradients repeat, and blue wraps when it
        // goes negative.
        p[0] = static_cast<std::uint8_t>(x / 8 + n * 6 + ((seed >> 28) & 3));
        p[1] = static_cast<std::uint8_t>(y / 5 + n * 3);
        p[2] = static_cast<std::uint8_t>((x + y) / 12 - n * 4);
        p[3] = 255;
      }
    }
    pelorin::core::Frame f;
    std::vector<pelorin::core::Plane> planes;
    planes.push_back(std::move(plane));
    f.storage = std::move(planes);
    f.coded_width = kWidth;
    f.coded_height = kHeight;
    f.visible = {0, 0, kWidth, kHeight};
    f.format = pelorin::core::PixelFormat::Rgba8;
    frames.push_back(std::move(f));
  }
  return frames;
}

// Index 0 holds the video-only rate and index 1 the rate with audio. main prints both after every
// run ends.
double g_fps[2] = {0, 0};

void BM_encode_1080p30(benchmark::State& state) {
  const bool with_audio = state.range(0) != 0;
  // Static, so both argument runs build the pictures only once. It is not const because each
  // frame's timestamp is overwritten before it is written.
  static std::vector<pelorin::core::Frame> pictures = make_pictures();
  // The process id in the name keeps concurrent runs from writing the same file.
  const auto path = (std::filesystem::temp_directory_path() /
                     ("pelorin-encode-bench-" + std::to_string(::getpid()) + ".mp4"))
                        .string();
  // 3200 floats make 1600 stereo frames, one 30 fps frame at 48 kHz. Both channels carry the same
  // sine.
  std::vector<float> block(3200);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    block[i] = block[i + 1] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.02));
  }
  // Sums the wall time of every iteration, from creating the encoder to finishing it.
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pelorin::encoder::EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frame_rate = {30, 1};
    if (with_audio) settings.audio = pelorin::encoder::AudioConfig{48000, 2};
    auto encoder = pelorin::encoder::create_encoder(path, settings);
    if (!encoder) {
      state.SkipWithError(pelorin::encoder::format_encode_error(encoder.error()).c_str());
      break;
    }
    for (int i = 0; i < kFrames; ++i) {
      auto& frame = pictures[static_cast<std::size_t>(i) % pictures.size()];
      // Frame i is stamped i/30 s.
      frame.timestamp = {i, {30, 1}};
      if (auto r = (*encoder)->write_video(frame); !r) {
        state.SkipWithError(pelorin::encoder::format_encode_error(r.error()).c_str());
        // This leaves only the frame loop, so finish still runs on a failed encoder.
        break;
      }
      if (with_audio) {
        // i*1600 at 48000/1 is the same instant as video frame i. For example, i = 3 gives
        // 4800/48000 = 0.1 s = 3/30 s.
        if (auto r = (*encoder)->write_audio(block, {std::int64_t{i} * 1600, {48000, 1}}); !r) {
          state.SkipWithError(pelorin::encoder::format_encode_error(r.error()).c_str());
          break;
        }
      }
    }
    if (auto r = (*encoder)->finish(); !r) {
      state.SkipWithError(pelorin::encoder::format_encode_error(r.error()).c_str());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // With the two fixed iterations this is 600 frames.
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames / seconds);
  g_fps[with_audio ? 1 : 0] = frames / seconds;
}

// Two fixed iterations per argument, timed on the wall clock, since encoding uses other threads.
BENCHMARK(BM_encode_1080p30)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out rather than BENCHMARK_MAIN so that a one-line summary can be printed after all runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("encode 300 frames 1920x1080 at 30 fps: %.1f fps video only, %.1f fps with audio\n", g_fps[0],
              g_fps[1]);
  return 0;
}
