/*
 * Tests the transition catalogue and the edits that set, resize and remove the transition at a
 * clip's right junction. The Junctions fixture builds a 30/1 project with one sticker track
 * holding solid-colour clips a [0, 30), b [30, 60) and c [61, 91). That leaves a and b abutting
 * while c starts one tick after b ends. Failing edits are compared against a copy of the project
 * to show they change nothing, and list() reads back the transitions stored on the track.
 */
#include "pelorin/models/transitions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorin/models/timeline.hpp"

namespace pelorin::models {
namespace {

constexpr Rational k30{30, 1};

// Each call takes a new id from next_clip_id, so repeated calls can share a track. A solid-colour
// generator is content a sticker track accepts.
Clip solid_clip(std::int64_t start, std::int64_t duration) {
  Clip c;
  c.id = next_clip_id();
  c.content.value = ClipSource::Generated{Generator{Generator::SolidColor{{0, 0, 0, 255}}}};
  c.timeline = {{start, k30}, {duration, k30}};
  return c;
}

// The catalogue order is fixed. transition_spec matches ids exactly, so a different case, a
// trailing space and the empty string all miss.
TEST(TransitionCatalogue, RowsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"crossfade", "Cross Fade"},  {"dip_to_black", "Dip to Black"},
      {"dip_to_white", "Dip to White"}, {"wipe_left", "Wipe Left"},
      {"wipe_right", "Wipe Right"}, {"wipe_up", "Wipe Up"},
      {"wipe_down", "Wipe Down"},   {"slide", "Slide"},
  };
  const auto rows = transition_catalogue();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].first);
    EXPECT_EQ(rows[i].label, expected[i].second);
    ASSERT_TRUE(transition_spec(expected[i].first).has_value());
    EXPECT_EQ(transition_spec(expected[i].first)->label, expected[i].second);
  }
  EXPECT_FALSE(transition_spec("Crossfade").has_value());
  EXPECT_FALSE(transition_spec("crossfade ").has_value());
  EXPECT_FALSE(transition_spec("").has_value());
}

struct Junctions : ::testing::Test {
  Project p = new_project("p", 30, 1);
  TrackId track = add_track(p.timeline, new_track(TrackKind::Sticker, "s"));
  ClipId a = *insert_clip(p.timeline, track, solid_clip(0, 30));
  ClipId b = *insert_clip(p.timeline, track, solid_clip(30, 30));
  ClipId c = *insert_clip(p.timeline, track, solid_clip(61, 30));  // one tick after b

  const std::vector<Transition>& list() { return find_track(p.timeline, track)->transitions; }
};

TEST_F(Junctions, SetTransitionChecksInOrder) {
  const ClipId unknown{987654321};
  struct Case {
    std::string name;
    ClipId clip;
    std::string id;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The id is judged before the clip is looked up.
      {"unknown id first", unknown, "Crossfade", "invalid parameter: unknown transition 'Crossfade'"},
      {"unknown clip", unknown, "crossfade", "unknown clip: ClipId#987654321"},
      {"one-tick gap", b, "crossfade", "invalid parameter: clip has no abutting clip to its right"},
      {"last clip", c, "slide", "invalid parameter: clip has no abutting clip to its right"},
  };
  for (const auto& cs : cases) {
    // Every refusal must leave the project, transitions included, equal to this copy.
    const Project before = p;
    const auto r = set_transition(p, cs.clip, cs.id);
    ASSERT_FALSE(r.has_value()) << cs.name;
    EXPECT_EQ(r.error().message(), cs.message) << cs.name;
    EXPECT_EQ(p, before) << cs.name;
  }
}

// Setting a kind where a transition already exists replaces the entry instead of adding one. It
// also resets the length to 24 ticks, dropping the 90 set earlier.
TEST_F(Junctions, SetReplacesKindPartnerAndLength) {
  ASSERT_TRUE(set_transition(p, a, "wipe_left").has_value());
  EXPECT_EQ(list(), (std::vector<Transition>{{a, b, "wipe_left", 24}}));
  ASSERT_TRUE(set_transition_duration(p, a, 90).has_value());
  EXPECT_EQ(list()[0].duration, 90);

  ASSERT_TRUE(set_transition(p, a, "slide").has_value());
  EXPECT_EQ(list(), (std::vector<Transition>{{a, b, "slide", 24}}));
}

TEST_F(Junctions, ClosingTheGapMakesAJunction) {
  ASSERT_FALSE(set_transition(p, b, "crossfade").has_value());
  // As a move to the end of b would leave it: take c out and put it back at 60.
  Clip moved = *remove_clip(p.timeline, c);
  moved.timeline.start.value = 60;
  // c's id left the track with it, so re-inserting keeps that id, which the expected {b, c}
  // transition relies on.
  ASSERT_TRUE(insert_clip(p.timeline, track, std::move(moved)).has_value());
  ASSERT_TRUE(set_transition(p, b, "crossfade").has_value());
  EXPECT_EQ(list(), (std::vector<Transition>{{b, c, "crossfade", 24}}));
}

// Lengths below one tick are raised to 1 and others are stored as given: 0 and -3 store 1, and 500
// stores 500.
TEST_F(Junctions, DurationIsAtLeastOneTick) {
  ASSERT_TRUE(set_transition(p, a, "crossfade").has_value());
  for (const auto& [given, stored] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 1}, {-3, 1}, {1, 1}, {500, 500}}) {
    ASSERT_TRUE(set_transition_duration(p, a, given).has_value());
    EXPECT_EQ(list()[0].duration, stored) << given;
  }
}

// An unknown clip gives UnknownClip. A known clip with no transition at its right gives
// InvalidParameter, both when setting the length and when removing.
TEST_F(Junctions, DurationAndRemovalNeedATransition) {
  const ClipId unknown{987654321};
  EXPECT_EQ(set_transition_duration(p, unknown, 5).error(),
            (ModelError{ModelError::UnknownClip{unknown}}));
  EXPECT_EQ(remove_transition(p, unknown).error(),
            (ModelError{ModelError::UnknownClip{unknown}}));
  const ModelError none{
      ModelError::InvalidParameter{"clip has no transition at its right junction"}};
  EXPECT_EQ(set_transition_duration(p, a, 5).error(), none);

  ASSERT_TRUE(set_transition(p, a, "crossfade").has_value());
  ASSERT_TRUE(remove_transition(p, a).has_value());
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(remove_transition(p, a).error(), none);
}

TEST_F(Junctions, RemovalKeepsTheOthersInOrder) {
  find_track(p.timeline, track)->transitions = {
      {b, c, "slide", 3}, {a, b, "crossfade", 4}, {a, c, "wipe_up", 5}, {c, a, "dip_to_black", 6}};
  // Only {a, b} goes. {a, c}, which also starts at a, and {c, a} stay, in their original order.
  ASSERT_TRUE(remove_transition(p, a).has_value());
  EXPECT_EQ(list(), (std::vector<Transition>{
                        {b, c, "slide", 3}, {a, c, "wipe_up", 5}, {c, a, "dip_to_black", 6}}));
}

TEST_F(Junctions, KeptAfterItsLeftClipIsDeleted) {
  ASSERT_TRUE(set_transition(p, a, "crossfade").has_value());
  ASSERT_TRUE(remove_clip(p.timeline, a).has_value());
  // The transition outlives its left clip on the track.
  EXPECT_EQ(list(), (std::vector<Transition>{{a, b, "crossfade", 24}}));
  // The junction is no longer addressable through the deleted clip.
  EXPECT_EQ(remove_transition(p, a).error(), (ModelError{ModelError::UnknownClip{a}}));
}

// An index entry whose track lacks the clip gives UnknownClip. An entry pointing at a track that
// does not exist makes the calls fail as well.
TEST_F(Junctions, IndexedClipMissingFromItsTrack) {
  const ClipId ghost{987654323};
  p.timeline.clip_index[ghost] = track;
  EXPECT_EQ(set_transition(p, ghost, "crossfade").error(),
            (ModelError{ModelError::UnknownClip{ghost}}));
  p.timeline.clip_index[ghost] = TrackId{987654324};
  EXPECT_FALSE(set_transition_duration(p, ghost, 5).has_value());
  EXPECT_FALSE(remove_transition(p, ghost).has_value());
}

}  // namespace
}  // namespace pelorin::models
