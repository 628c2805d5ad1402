// Raises the process-wide id counters, so it runs in a process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pelorin/models/ids.hpp"
#include "pelorin/models/persist/file.hpp"
#include "persist/document.hpp"

namespace pelorin::models {
namespace {

// Ids sit in map keys, in values that differ from their keys (media key 4000 with 4100 inside,
// 4200 in the clip source), in transitions, in order and in clip_index. The largest of each kind
// is project 5000, media 4200, track 3300 and clip 2400.
TEST(PersistLoadedIds, CountersPassEveryLoadedId) {
  Project p;
  p.id = 5000;
  p.media[MediaId{4000}] = MediaSource{MediaId{4100}, "/a", 0, 0, {1, 1}, {}, false, false};
  Track t;
  t.id = TrackId{3100};
  Clip c;
  c.id = ClipId{2100};
  c.content.value = ClipSource::Media{MediaId{4200}, {}};
  t.clips[ClipId{2000}] = c;
  t.transitions.push_back(Transition{ClipId{2200}, ClipId{2300}, "fade", 1});
  p.timeline.tracks[TrackId{3000}] = t;
  p.timeline.order = {TrackId{3200}};
  p.timeline.clip_index[ClipId{2400}] = TrackId{3300};

  advance_id_counters_past(p);
  EXPECT_GT(next_project_id(), 5000u);
  EXPECT_GT(next_media_id().value, 4200u);
  EXPECT_GT(next_track_id().value, 3300u);
  EXPECT_GT(next_clip_id().value, 2400u);
}

TEST(PersistLoadedIds, LoadingAFileRaisesTheCounters) {
  // The process id in the name keeps parallel runs from sharing one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pelorin-ids-" + std::to_string(::getpid()) + ".json"))
          .string();
  {
    std::ofstream out(path);
    out << R"({"schema": 2, "id": 90000, "name": "n", "metadata": {},
               "media": [[80000, [80001, "/m", 1, 1, [1, 1], [0, [1, 1]], false]]],
               "timeline": {"frame_rate": [30, 1], "tracks": [], "order": [70000],
                            "clip_index": [[60000, 70001]]}})";
  }
  // The file has no tracks, so its ids come only from the media entry, order and clip_index. The
  // largest are project 90000, media 80001, track 70001 and clip 60000.
  auto loaded = load_project_file(path);
  // The file is removed before the assertion, so it is gone even when the load fails.
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_GT(next_project_id(), 90000u);
  EXPECT_GT(next_media_id().value, 80001u);
  EXPECT_GT(next_track_id().value, 70001u);
  EXPECT_GT(next_clip_id().value, 60000u);
}

}  // namespace
}  // namespace pelorin::models
