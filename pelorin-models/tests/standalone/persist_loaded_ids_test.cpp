// Raises the process-wide id counters, so it runs in a process of its own.
#include <gtest/gtest.h>

#include "pelorin/models/ids.hpp"
#include "pelorin/models/persist/file.hpp"

namespace pelorin::models {
namespace {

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

}  // namespace
}  // namespace pelorin::models
