/*
 * Tests the id value types and their shared counters. Each kind prints as Kind#n for display and
 * Kind(n) for debugging. Each kind's counter hands out consecutive values on its own. Advancing a
 * counter past a loaded id keeps later ids above it and never moves it back. Ids compare like
 * their numbers, so they work as ordered map keys.
 */
#include "pelorin/models/ids.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "id_counters.hpp"

namespace pelorin::models {
namespace {

TEST(IdForms, DisplayAndDebug) {
  EXPECT_EQ(to_string(ClipId{12}), "ClipId#12");
  EXPECT_EQ(to_string(TrackId{3}), "TrackId#3");
  EXPECT_EQ(to_string(MediaId{7}), "MediaId#7");
  EXPECT_EQ(debug_string(MediaId{7}), "MediaId(7)");
  EXPECT_EQ(debug_string(ClipId{3}), "ClipId(3)");
  // The largest 64-bit value must print in full.
  EXPECT_EQ(to_string(ClipId{std::numeric_limits<std::uint64_t>::max()}), "ClipId#18446744073709551615");
}

// The counters are shared by the whole test binary, so each check compares against a value just
// drawn rather than a fixed number.
TEST(IdCounters, EachKindCountsOnItsOwnAndNeverRepeats) {
  const ClipId c1 = next_clip_id();
  const ClipId c2 = next_clip_id();
  EXPECT_EQ(c2.value, c1.value + 1);
  const TrackId t1 = next_track_id();
  EXPECT_EQ(next_track_id().value, t1.value + 1);
  const MediaId m1 = next_media_id();
  EXPECT_EQ(next_media_id().value, m1.value + 1);
  const std::uint64_t p1 = next_project_id();
  EXPECT_EQ(next_project_id(), p1 + 1);
}

TEST(IdCounters, AdvancePastLoadedIdsAvoidsCollisions) {
  const ClipId before = next_clip_id();
  advance_clip_ids_past(ClipId{before.value + 100});
  // After advancing past before+100, the next id is one past the loaded id: before+101.
  EXPECT_EQ(next_clip_id().value, before.value + 101);
  // Never lowers.
  advance_clip_ids_past(ClipId{1});
  // The call with 1 has no effect, so the counter just continues to before+102.
  EXPECT_EQ(next_clip_id().value, before.value + 102);

  const TrackId t = next_track_id();
  advance_track_ids_past(TrackId{t.value + 5});
  // Only a lower bound is checked for the other kinds.
  EXPECT_GT(next_track_id().value, t.value + 5);
  const MediaId m = next_media_id();
  advance_media_ids_past(MediaId{m.value + 5});
  EXPECT_GT(next_media_id().value, m.value + 5);
  const std::uint64_t p = next_project_id();
  advance_project_ids_past(p + 5);
  EXPECT_GT(next_project_id(), p + 5);
}

TEST(Ids, OrderedKeys) {
  std::map<ClipId, int> m{{ClipId{3}, 0}, {ClipId{1}, 1}, {ClipId{2}, 2}};
  EXPECT_EQ(m.begin()->first, ClipId{1});
  EXPECT_LT(TrackId{1}, TrackId{2});
}

}  // namespace
}  // namespace pelorin::models
