/*
 * Tests the timeline model. It covers the order kept over tracks, adding and removing tracks and
 * clips together with the clip-to-track index, and the checks insert_clip makes and the order it
 * makes them in. It also covers half-open overlap tests, lookups by tick, clip sorting, duration,
 * and whether a clip plays its own audio. Builders from the test support header make clips from a
 * start and duration in ticks, at k30 unless a rate is given. Many tests copy the timeline before
 * a failing call and compare it afterwards, pinning that refused edits leave it unchanged. Several
 * cases forge state, such as stray ids in the order or the index, as a loaded file might hold.
 */
#include "pelorin/models/timeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "timeline_rules.hpp"
#include "pelorin/testing/model_builders.hpp"

namespace pelorin::models {
namespace {

using test_support::generated_clip;
using test_support::k25;
using test_support::k30;
using test_support::media_clip;
using test_support::range;
using test_support::solid_generator;
using test_support::text_generator;

// Audio tracks sort ahead of all others, and other kinds keep insertion order. add_track_at
// applies its position within that rule: index 0 for a video still lands after the audio track,
// and index 3 for an audio track lands at the end of the audio group. A position past the end
// appends.
TEST(TrackOrder, AudioFirstAndStable) {
  Timeline tl = new_timeline(k30);
  const TrackId video = add_track(tl, new_track(TrackKind::Video, "v"));
  const TrackId audio = add_track(tl, new_track(TrackKind::Audio, "a"));
  const TrackId txt = add_track(tl, new_track(TrackKind::Text, "t"));
  EXPECT_EQ(tl.order, (std::vector<TrackId>{audio, video, txt}));

  const TrackId video2 = add_track_at(tl, new_track(TrackKind::Video, "v2"), 0);
  EXPECT_EQ(tl.order, (std::vector<TrackId>{audio, video2, video, txt}));

  const TrackId audio2 = add_track_at(tl, new_track(TrackKind::Audio, "a2"), 3);
  EXPECT_EQ(tl.order, (std::vector<TrackId>{audio, audio2, video2, video, txt}));

  const TrackId sticker = add_track_at(tl, new_track(TrackKind::Sticker, "s"), 1000);
  EXPECT_EQ(tl.order.back(), sticker);
}

// The ghost id has no track but stays in the order. When adding the audio track regroups the
// order, the ghost is kept among the non-audio entries, behind the video it followed.
TEST(TrackOrder, NormaliseKeepsIdsWithoutTrackAmongTheOthers) {
  Timeline tl = new_timeline(k30);
  const TrackId video = add_track(tl, new_track(TrackKind::Video, "v"));
  const TrackId ghost{999999};
  tl.order.push_back(ghost);
  const TrackId audio = add_track(tl, new_track(TrackKind::Audio, "a"));
  EXPECT_EQ(tl.order, (std::vector<TrackId>{audio, video, ghost}));
}

// The copy shares first's id, so the second add must allocate a new id and write it into both the
// stored track and the order.
TEST(TrackOrder, RepeatedIdGetsAFreshOne) {
  Timeline tl = new_timeline(k30);
  Track first = new_track(TrackKind::Video, "one");
  Track second = first;
  second.name = "two";
  const TrackId a = add_track(tl, std::move(first));
  const TrackId b = add_track(tl, std::move(second));
  EXPECT_NE(a, b);
  EXPECT_EQ(find_track(tl, a)->name, "one");
  EXPECT_EQ(find_track(tl, b)->name, "two");
  EXPECT_EQ(find_track(tl, b)->id, b);
  EXPECT_EQ(tl.order.size(), 2u);
}

TEST(TrackOrder, IdListedWithoutATrackIsNotTakenAgain) {
  // A loaded order may name an id that has no track; a new track must not take that id, or
  // the order would list it twice.
  Timeline tl = new_timeline(k30);
  Track track = new_track(TrackKind::Video, "v");
  tl.order.push_back(track.id);
  const TrackId id = add_track(tl, std::move(track));
  // The id appears once, next to the stray entry, so the order holds two ids in total.
  EXPECT_EQ(std::ranges::count(tl.order, id), 1);
  EXPECT_EQ(tl.order.size(), 2u);
  EXPECT_EQ(find_track(tl, id)->id, id);
}

// remove_track drops every repeat of the id from the order and takes the track's clips out of the
// index, so lookups of those clips fail. It returns the removed Track, and a second removal finds
// nothing.
TEST(RemoveTrack, TakesItsClipsOutOfTheIndex) {
  Timeline tl = new_timeline(k30);
  const TrackId v = add_track(tl, new_track(TrackKind::Video, "v"));
  const TrackId a = add_track(tl, new_track(TrackKind::Audio, "a"));
  const ClipId c1 = *insert_clip(tl, v, media_clip(0, 10));
  const ClipId c2 = *insert_clip(tl, a, media_clip(0, 10));
  tl.order.push_back(v);  // a stray repeat from a file

  const auto removed = remove_track(tl, v);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->clips.size(), 1u);
  EXPECT_EQ(tl.order, (std::vector<TrackId>{a}));
  EXPECT_FALSE(track_of_clip(tl, c1).has_value());
  EXPECT_EQ(find_clip(tl, c1), nullptr);
  EXPECT_NE(find_clip(tl, c2), nullptr);
  EXPECT_FALSE(remove_track(tl, v).has_value());
}

// A k30 timeline with a video, a text and a sticker track. Members initialise in declaration
// order, so tl exists before the tracks are added to it.
struct InsertFixture : ::testing::Test {
  Timeline tl = new_timeline(k30);
  TrackId video = add_track(tl, new_track(TrackKind::Video, "v"));
  TrackId text_track = add_track(tl, new_track(TrackKind::Text, "t"));
  TrackId sticker = add_track(tl, new_track(TrackKind::Sticker, "s"));
};

TEST_F(InsertFixture, ChecksInOrder) {
  ASSERT_TRUE(insert_clip(tl, video, media_clip(0, 30)).has_value());
  const TrackId missing{987654321};
  struct Case {
    std::string name;
    TrackId track;
    Clip clip;
    ModelError error;
  };
  const std::vector<Case> cases = {
      // The track is looked up before the content is judged.
      {"unknown track", missing, generated_clip(text_generator(), 0, 30), {ModelError::UnknownTrack{missing}}},
      {"unknown track before its content", missing, media_clip(0, 30),
       {ModelError::UnknownTrack{missing}}},
      // The content is judged before rates and overlaps.
      {"content", video, generated_clip(text_generator(), 0, 30, k25),
       {ModelError::TrackCannotHold{video, TrackKind::Video}}},
      {"rate before overlap", video, media_clip(0, 30, k25), {ModelError::RateMismatch{k25, k30}}},
      {"overlap", video, media_clip(29, 5), {ModelError::Overlap{video}}},
  };
  // Each refusal is compared against a copy taken before the call, so a refused insert must leave
  // the whole timeline, index included, as it was.
  for (const auto& c : cases) {
    const Timeline before = tl;
    const auto r = insert_clip(tl, c.track, c.clip);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(tl, before) << c.name;
  }
}

// Which clip content each track kind takes, per the rows. Media goes on video and audio tracks but
// not text; a text generator goes on text tracks but not sticker tracks. Solid, shape and sticker
// generators go on sticker tracks. Effect, filter and adjustment generators go on their matching
// kind and are refused by the neighbouring kinds tested. A refusal's message names the track id
// and its kind.
TEST_F(InsertFixture, ContentTable) {
  struct Case {
    TrackKind kind;
    Clip clip;
    bool accepted;
  };
  Generator shape{Generator::Shape{}};
  const std::vector<Case> cases = {
      {TrackKind::Video, media_clip(0, 5), true},
      {TrackKind::Audio, media_clip(0, 5), true},
      {TrackKind::Text, media_clip(0, 5), false},
      {TrackKind::Text, generated_clip(text_generator(), 0, 5), true},
      {TrackKind::Sticker, generated_clip(text_generator(), 0, 5), false},
      {TrackKind::Sticker, generated_clip(solid_generator(), 0, 5), true},
      {TrackKind::Video, generated_clip(solid_generator(), 0, 5), false},
      {TrackKind::Sticker, generated_clip(shape, 0, 5), true},
      {TrackKind::Sticker, generated_clip(Generator{Generator::Sticker{}}, 0, 5), true},
      {TrackKind::Effect, generated_clip(Generator{Generator::Effect{}}, 0, 5), true},
      {TrackKind::Filter, generated_clip(Generator{Generator::Effect{}}, 0, 5), false},
      {TrackKind::Filter, generated_clip(Generator{Generator::Filter{}}, 0, 5), true},
      {TrackKind::Adjustment, generated_clip(Generator{Generator::Adjustment{}}, 0, 5), true},
      {TrackKind::Adjustment, generated_clip(Generator{Generator::Filter{}}, 0, 5), false},
  };
  for (const auto& c : cases) {
    // A fresh timeline per row keeps one row's accepted clip from causing an overlap in the next
    // row.
    Timeline t = new_timeline(k30);
    const TrackId id = add_track(t, new_track(c.kind, "x"));
    const auto r = insert_clip(t, id, c.clip);
    EXPECT_EQ(r.has_value(), c.accepted) << track_kind_name(c.kind) << " clip " << c.clip.id.value;
    if (!c.accepted && !r) {
      EXPECT_EQ(r.error().message(),
                "track " + to_string(id) + " (" + std::string(track_kind_name(c.kind)) +
                    ") cannot hold this clip");
    }
  }
}

// Ranges are half-open: a clip ending at 30 or starting at 60 touches [30, 60) without overlapping
// it. A zero or negative duration covers no ticks, so such a clip overlaps nothing.
TEST_F(InsertFixture, OverlapEdgesAreHalfOpen) {
  struct Case {
    std::int64_t start, duration;
    bool overlaps;
  };
  // Existing clip: [30, 60).
  const std::vector<Case> cases = {
      {60, 10, false}, {59, 10, true},  {0, 30, false}, {0, 31, true},
      {40, 5, true},   {20, 100, true}, {30, 30, true}, {45, 0, false},
      {45, -5, false}, {-10, 40, false},
  };
  for (const auto& c : cases) {
    Timeline t = new_timeline(k30);
    const TrackId v = add_track(t, new_track(TrackKind::Video, "v"));
    ASSERT_TRUE(insert_clip(t, v, media_clip(30, 30)).has_value());
    const auto r = insert_clip(t, v, media_clip(c.start, c.duration));
    EXPECT_EQ(!r.has_value(), c.overlaps) << c.start << "+" << c.duration;

    // check_track_free yields true when the range meets a clip other than the excluded one.
    // Without exclusion an accepted range would meet its own clip, so only the excluded call is
    // compared with the row.
    const auto free = check_track_free(*find_track(t, v), range(c.start, c.duration), {});
    ASSERT_TRUE(free.has_value());
    // The inserted clip (when accepted) now overlaps the same range; exclude it.
    const auto excl = check_track_free(*find_track(t, v), range(c.start, c.duration),
                                       r ? std::optional<ClipId>(*r) : std::nullopt);
    EXPECT_EQ(*excl, c.overlaps) << c.start << "+" << c.duration;
  }
}

// A zero-length clip never takes part in an overlap, so the one at tick 10 does not block [0, 30).
// The rate test still applies to it, though: a k25 clip is refused even at zero length.
TEST_F(InsertFixture, ZeroLengthClipsOnlyMeetTheRateTest) {
  ASSERT_TRUE(insert_clip(tl, video, media_clip(10, 0)).has_value());
  EXPECT_TRUE(insert_clip(tl, video, media_clip(0, 30)).has_value());
  const auto r = insert_clip(tl, video, media_clip(10, 0, k25));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ModelError{ModelError::RateMismatch{k25, k30}}));
}

// The clip at hi - 5 with length hi would end past int64. Its end is taken as hi instead of
// wrapping negative, so [hi - 1, hi) overlaps it and both the track and the timeline end at hi.
TEST_F(InsertFixture, ExtremeRangesFromFilesDoNotWrap) {
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(insert_clip(tl, video, media_clip(hi - 5, hi)).has_value());
  EXPECT_FALSE(insert_clip(tl, video, media_clip(hi - 1, 1)).has_value());
  EXPECT_TRUE(insert_clip(tl, video, media_clip(0, 100)).has_value());
  EXPECT_EQ(track_end(*find_track(tl, video)), hi);
  EXPECT_EQ(timeline_duration(tl).value, hi);
}

// As with tracks, a repeated clip id is replaced on insert, and the stored clip carries the new
// id.
TEST_F(InsertFixture, RepeatedClipIdGetsAFreshOne) {
  Clip a = media_clip(0, 10);
  Clip b = media_clip(20, 10);
  b.id = a.id;
  const ClipId ia = *insert_clip(tl, video, a);
  const ClipId ib = *insert_clip(tl, video, b);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(find_clip(tl, ib)->timeline.start.value, 20);
  EXPECT_EQ(find_clip(tl, ib)->id, ib);
  EXPECT_EQ(find_clip(tl, ia)->timeline.start.value, 0);
}

TEST_F(InsertFixture, RateMismatchExpectedRateDiffersPerOperation) {
  ASSERT_TRUE(insert_clip(tl, video, media_clip(0, 30)).has_value());
  const Track& track = *find_track(tl, video);
  // insert_clip: expected = the new clip's rate, found = the existing clip's.
  EXPECT_EQ(insert_clip(tl, video, media_clip(100, 5, k25)).error().message(),
            "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }");
  // check_track_free: expected = the range's rate.
  EXPECT_EQ(check_track_free(track, range(0, 5, k25), {}).error(),
            (ModelError{ModelError::RateMismatch{k25, k30}}));
  // clip_at: expected = the asked tick's rate.
  EXPECT_EQ(clip_at(track, {5, k25}).error(), (ModelError{ModelError::RateMismatch{k25, k30}}));
  // The excluded clip is not visited, so its rate does not matter.
  const ClipId only = track.clips.begin()->first;
  // false means no clip other than the excluded one overlaps [0, 5).
  EXPECT_EQ(check_track_free(track, range(0, 5, k25), only), false);
}

// clip_at succeeds with nullptr for a tick that lies in no clip. The abutting clips hand over at
// 160, the second clip's start, because the ranges are half-open.
TEST_F(InsertFixture, ClipAtEdges) {
  const ClipId first = *insert_clip(tl, video, media_clip(100, 60));
  const ClipId second = *insert_clip(tl, video, media_clip(160, 10));
  const Track& t = *find_track(tl, video);
  struct Case {
    std::int64_t tick;
    std::optional<ClipId> clip;
  };
  const std::vector<Case> cases = {
      {99, std::nullopt}, {100, first}, {159, first}, {160, second}, {169, second},
      {170, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = clip_at(t, {c.tick, k30});
    ASSERT_TRUE(r.has_value());
    if (c.clip) {
      ASSERT_NE(*r, nullptr) << c.tick;
      EXPECT_EQ((*r)->id, *c.clip) << c.tick;
    } else {
      EXPECT_EQ(*r, nullptr) << c.tick;
    }
  }
}

TEST(SortedClips, ByStartThenId) {
  Track t = new_track(TrackKind::Video, "v");
  // Equal starts only come from files; the lower id comes first.
  for (const auto& [id, start] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {7, 50}, {3, 10}, {9, 10}, {1, 90}, {5, 10}}) {
    Clip c = media_clip(start, 5);
    c.id = ClipId{id};
    t.clips.emplace(c.id, c);
  }
  std::vector<std::uint64_t> ids;
  for (const Clip* c : sorted_clips(t)) ids.push_back(c->id.value);
  // Starts 10, 10, 10, 50, 90, with ids 3, 5 and 9 tied at 10, give 3, 5, 9, 7, 1.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 5, 9, 7, 1}));
}

// Duration is the latest clip end over every track, regardless of the enabled and muted flags,
// expressed at the timeline's rate. An empty timeline or an empty track gives 0. Clips [40, 60)
// and [0, 10) give 60 whatever order they were inserted in.
TEST(TimelineDuration, CountsEveryTrackAndIsZeroWhenEmpty) {
  Timeline tl = new_timeline(k30);
  EXPECT_EQ(timeline_duration(tl), (RationalTime{0, k30}));
  Track hidden = new_track(TrackKind::Video, "v");
  hidden.enabled = false;
  hidden.muted = true;
  const TrackId v = add_track(tl, std::move(hidden));
  EXPECT_EQ(timeline_duration(tl), (RationalTime{0, k30}));
  EXPECT_EQ(track_end(*find_track(tl, v)), 0);
  ASSERT_TRUE(insert_clip(tl, v, media_clip(40, 20)).has_value());
  ASSERT_TRUE(insert_clip(tl, v, media_clip(0, 10)).has_value());
  EXPECT_EQ(timeline_duration(tl), (RationalTime{60, k30}));
  EXPECT_EQ(track_end(*find_track(tl, v)), 60);

  // A track missing from the order (a loaded file) still counts.
  Track stray = new_track(TrackKind::Text, "t");
  Clip late = generated_clip(text_generator(), 100, 5);
  stray.clips.emplace(late.id, late);
  tl.tracks.emplace(stray.id, stray);
  EXPECT_EQ(timeline_duration(tl), (RationalTime{105, k30}));
}

TEST(RemoveClip, LeavesTransitionsAndReportsAbsence) {
  Timeline tl = new_timeline(k30);
  const TrackId v = add_track(tl, new_track(TrackKind::Video, "v"));
  const ClipId a = *insert_clip(tl, v, media_clip(0, 10));
  const ClipId b = *insert_clip(tl, v, media_clip(10, 10));
  // A transition from a to b, added directly to the track's list.
  find_track(tl, v)->transitions.push_back({a, b, "crossfade", 24});

  // remove_clip returns the clip and drops its index entry, but the transition naming it stays on
  // the track.
  const auto removed = remove_clip(tl, a);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->id, a);
  EXPECT_FALSE(track_of_clip(tl, a).has_value());
  EXPECT_EQ(find_track(tl, v)->transitions.size(), 1u);
  EXPECT_FALSE(remove_clip(tl, a).has_value());

  // Indexed, but not on the named track: nothing changes.
  tl.clip_index[ClipId{424242}] = v;
  // The copy includes the forged index entry, so the failed call must leave that entry too.
  const Timeline before = tl;
  EXPECT_FALSE(remove_clip(tl, ClipId{424242}).has_value());
  EXPECT_EQ(tl, before);
}

// A video-track clip plays its own audio unless an audio-track clip shares its link value. Link 5
// is shared by the audio partner, so the linked video clip is silent; link 6 has no partner, so
// that clip still plays. The audio partner itself plays, while a text caption and an unknown id
// give false.
TEST(ClipPlaysOwnAudio, ByTrackKindAndLink) {
  Timeline tl = new_timeline(k30);
  const TrackId v = add_track(tl, new_track(TrackKind::Video, "v"));
  const TrackId a = add_track(tl, new_track(TrackKind::Audio, "a"));
  const TrackId t = add_track(tl, new_track(TrackKind::Text, "t"));

  const ClipId plain = *insert_clip(tl, v, media_clip(0, 10));
  Clip linked = media_clip(10, 10);
  linked.link = 5;
  const ClipId linked_id = *insert_clip(tl, v, linked);
  Clip other = media_clip(20, 10);
  other.link = 6;
  const ClipId other_id = *insert_clip(tl, v, other);
  Clip partner = media_clip(10, 10);
  partner.link = 5;
  const ClipId partner_id = *insert_clip(tl, a, partner);
  const ClipId caption = *insert_clip(tl, t, generated_clip(text_generator(), 0, 10));

  EXPECT_TRUE(clip_plays_own_audio(tl, plain));
  EXPECT_FALSE(clip_plays_own_audio(tl, linked_id));
  EXPECT_TRUE(clip_plays_own_audio(tl, other_id));
  EXPECT_TRUE(clip_plays_own_audio(tl, partner_id));
  EXPECT_FALSE(clip_plays_own_audio(tl, caption));
  EXPECT_FALSE(clip_plays_own_audio(tl, ClipId{777777}));
}

}  // namespace
}  // namespace pelorin::models
