// Project files: writing a project to its text and reading it back, for a timeline of
// animated clips.
#include <benchmark/benchmark.h>

#include "pelorin/models/persist/file.hpp"

namespace {

using namespace pelorin::models;

// Clip i covers timeline frames i * 120 to i * 120 + 120 at 30 fps, so clips sit end to end (clip
// 2 starts at frame 240), each with twelve eased position keyframes at t = 0, 10, …, 110 and one
// blur effect.
Project project_of(std::int64_t clip_count) {
  Project p;
  p.schema = default_project_schema();
  p.id = 1;
  p.name = "bench";
  p.timeline.frame_rate = {30, 1};
  Track track;
  track.id = TrackId{1};
  track.name = "V";
  for (std::int64_t i = 0; i < clip_count; ++i) {
    Clip clip;
    clip.id = ClipId{static_cast<std::uint64_t>(i + 1)};
    clip.content = ClipSource{ClipSource::Media{MediaId{1}, {{0, {25, 1}}, {100, {25, 1}}}}};
    clip.timeline = {{i * 120, {30, 1}}, {120, {30, 1}}};
    std::vector<Keyframe<Vec2>> path;
    for (std::int64_t t = 0; t < 120; t += 10) {
      path.push_back({t, {static_cast<float>(t) * 1.5f, -0.25f}, Easing::ease_in_out()});
    }
    clip.transform.position = Vec2Param::keyframed(path);
    clip.effects.push_back(EffectInstance{"blur", {{"radius", ScalarParam::constant(3.5f)}}});
    track.clips[clip.id] = clip;
    // Every clip id is also entered in the timeline's clip index under the one track that holds
    // it.
    p.timeline.clip_index[clip.id] = track.id;
  }
  // The track is stored only after the loop, so it carries every clip.
  p.timeline.tracks[track.id] = track;
  p.timeline.order = {track.id};
  return p;
}

void BM_WriteProjectText(benchmark::State& state) {
  const Project p = project_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = project_to_json_text(p);
    // Only the last iteration's size is kept; every iteration writes the same project, so it
    // stands for all of them.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_WriteProjectText)->Arg(10)->Arg(1000);

void BM_ReadProjectText(benchmark::State& state) {
  // The text is written once, outside the timed loop, so only parsing is measured.
  const std::string text = *project_to_json_text(project_of(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(project_from_json_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadProjectText)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
