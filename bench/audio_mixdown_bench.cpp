// Mixing one frame of export audio (1600 stereo samples at 30 fps) from several clips, with
// and without gain ramps, from sources that cost nothing to read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "pelorin/render/audio_mix.hpp"

namespace {

using namespace pelorin;

// Stands in for a decoded clip at almost no cost. It fills every requested sample with 0.25 and
// counts two floats as one frame, so a 3200-float span reports 1600 frames. The position moves by
// that count, and seek only stores the frame it is given.
struct ConstantSource final : decoder::AudioSource {
  std::int64_t pos = 0;
  std::expected<std::size_t, core::DecodeError> read(std::span<float> out) override {
    for (float& v : out) v = 0.25f;
    pos += static_cast<std::int64_t>(out.size() / 2);
    return out.size() / 2;
  }
  std::expected<void, core::DecodeError> seek(std::int64_t frame) override {
    pos = frame;
    return {};
  }
  std::optional<std::int64_t> position() const override { return pos; }
};

void BM_MixFrameBlock(benchmark::State& state) {
  // range(0) is the number of clips mixed and range(1) switches their volume keyframes and fade-in
  // on.
  const bool ramps = state.range(1) != 0;
  render::AudioMixdown mix;
  for (int i = 0; i < state.range(0); ++i) {
    render::AudioSegment s;
    s.path = "clip";
    // With ramps on, the gain curve and the fade-in stay in effect across the timeline positions
    // the loop reaches.
    s.volume = ramps ? models::ScalarParam::keyframed({{0, 0.0f, {}}, {480000, 1.0f, models::Easing::ease_in_out()}})
                     : models::ScalarParam::constant(1.0f);
    // An end of 2^40 keeps every clip live for every block the loop mixes.
    s.end = std::int64_t{1} << 40;
    s.fade_in = ramps ? 48000 : 0;
    s.source = std::make_unique<ConstantSource>();
    mix.segments.push_back(std::move(s));
  }
  // 1600 stereo frames of interleaved samples, the block size the file's opening comment gives.
  std::vector<float> buffer(3200);
  std::int64_t first = 0;
  for (auto _ : state) {
    (void)render::mix_audio_block(mix, first, buffer);
    benchmark::DoNotOptimize(buffer.data());
    // Each iteration mixes the next block, so ramped runs see gains that change.
    first += 1600;
  }
}
// Each pair is {clips, ramps}: one plain clip, four plain clips, and four ramped clips.
BENCHMARK(BM_MixFrameBlock)->Args({1, 0})->Args({4, 0})->Args({4, 1});

}  // namespace

BENCHMARK_MAIN();
