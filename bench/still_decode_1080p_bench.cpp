// Decoding 1920 x 1080 stills made with ffmpeg at start: an RGB PNG and a JPEG, each from its
// file into a straight-alpha RGBA image.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pelorin/decoder/still_image.hpp"

namespace dec = pelorin::decoder;

namespace {

struct MediaDir {
  std::string path;
  ~MediaDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The made file of that extension, or empty when ffmpeg failed.
std::string still(const std::string& extension) {
  static MediaDir dir;
  if (dir.path.empty()) {
    std::string made = (std::filesystem::temp_directory_path() / "pelorin-bench-XXXXXX").string();
    if (mkdtemp(made.data()) == nullptr) return {};
    dir.path = made;
  }
  std::string file = dir.path + "/still." + extension;
  if (!std::filesystem::exists(file)) {
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 '" + file + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  return file;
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
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void BM_Png1080p(benchmark::State& state) { decode(state, "png"); }
void BM_Jpeg1080p(benchmark::State& state) { decode(state, "jpg"); }
BENCHMARK(BM_Png1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
