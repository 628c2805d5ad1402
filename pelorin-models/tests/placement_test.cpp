/*
 * Tests for the clip placement operations on a Project: adding media and generated clips,
 * splitting, trimming, moving, ripple-deleting and changing speed. The fixture builds a fresh 30/1
 * project with two video tracks and one each of audio, text and sticker, plus 30/1 media of 1000
 * ticks. Each refusal table copies the project before the call and compares it afterwards, so a
 * refused operation must leave the project unchanged. Each table is ordered so that every case
 * passes all earlier checks and fails only the one it names, which pins down the order the
 * operations check their inputs in.
 */
#include "pelorin/models/placement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pelorin/models/effects.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/testing/model_builders.hpp"

namespace pelorin::models {
namespace {

using test_support::k25;
using test_support::k30;
using test_support::range;
using test_support::solid_generator;
using test_support::text_generator;

constexpr Rational k60{60, 1};
constexpr Rational k1000{1000, 1};
// Largest tick value. Ends placed right at or just past it check that end = start + length is
// reported as TimeOverflow, and that an end of exactly kMax is still accepted.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Defaults to 30/1, the fixture project's rate, so most times match the timeline without naming
// it.
RationalTime tick(std::int64_t value, Rational rate = k30) { return {value, rate}; }

ModelError err(ModelError::Variant v) { return ModelError{std::move(v)}; }

// Builds the InvalidParameter error that the expected messages compare against.
ModelError invalid(std::string text) { return err(ModelError::InvalidParameter{std::move(text)}); }


// Fixture shared by every test below; each test gets its own project, tracks and 30/1 media.
class Placement : public ::testing::Test {
 protected:
  // Registers media at its own rate with a duration in ticks of that rate, a path made from its id
  // and a fixed 640x360 size; image marks a still.
  MediaId media(Rational rate, std::int64_t duration, bool image = false) {
    MediaSource entry;
    entry.id = next_media_id();
    entry.path = "/media/" + std::to_string(entry.id.value);
    entry.width = 640;
    entry.height = 360;
    entry.frame_rate = rate;
    entry.duration = {duration, rate};
    entry.is_image = image;
    return insert_media(p, entry);
  }

  // Looks up a clip by id, recording a test failure when it is absent.
  const Clip& clip(ClipId id) const {
    const Clip* c = find_clip(p.timeline, id);
    EXPECT_NE(c, nullptr);
    return *c;
  }

  // Source range of a media-backed clip, at the media's rate.
  TimeRange source_of(ClipId id) const { return clip(id).content.media()->source; }

  // A media clip on the video track; speed and direction through set_speed.
  ClipId media_clip(MediaId m, TimeRange source, std::int64_t start, Rational speed = {1, 1},
                    bool reversed = false) {
    // Places the clip on the first video track at the given tick of the timeline rate.
    auto id = add_media_clip(p, video, m, source, tick(start));
    if (!id) {
      // Records the failure and hands back a default id so the rest of the case still reports.
      ADD_FAILURE() << id.error().message();
      return ClipId{};
    }
    // Plain clips skip set_speed, so their length comes from add_media_clip alone. Otherwise the
    // length is the one set_speed derives.
    if (speed != Rational{1, 1} || reversed) {
      auto ok = set_speed(p, *id, speed, reversed);
      EXPECT_TRUE(ok) << ok.error().message();
    }
    return *id;
  }

  // A clip entered straight into a track's map, as a project file can leave it.
  ClipId loaded_clip(TrackId track, TimeRange timeline) {
    Clip c;
    c.id = next_clip_id();
    // The source is always the first 10 ticks of m30, whatever timeline range is given. This lets
    // timeline and source disagree in rate or length.
    c.content.value = ClipSource::Media{m30, range(0, 10)};
    c.timeline = timeline;
    const ClipId id = c.id;
    // Written into the track's map and clip_index by hand. None of the overlap, rate or bounds
    // checks of the placement functions run, so a test can reach states they would refuse.
    find_track(p.timeline, track)->clips.emplace(id, std::move(c));
    p.timeline.clip_index[id] = track;
    return id;
  }

  // Timeline rate 30/1, matching k30 and the default of tick.
  Project p = new_project("p", 30, 1);
  TrackId video = add_track(p.timeline, new_track(TrackKind::Video, "v"));
  TrackId video2 = add_track(p.timeline, new_track(TrackKind::Video, "v2"));
  TrackId audio = add_track(p.timeline, new_track(TrackKind::Audio, "a"));
  TrackId texts = add_track(p.timeline, new_track(TrackKind::Text, "t"));
  TrackId stickers = add_track(p.timeline, new_track(TrackKind::Sticker, "s"));
  // 1000 ticks at 30/1, long enough for every source range the tests use.
  MediaId m30 = media(k30, 1000);
};

// ---------------------------------------------------------------------------------------------
// add_media_clip

TEST_F(Placement, AddMediaClipLengthAndBounds) {
  // 100 ticks at 25/1 make four seconds. The still lasts 5000 ticks at 1000/1.
  const MediaId m25 = media(k25, 100);
  const MediaId still = media(k1000, 5000, true);
  struct Case {
    std::string name;
    MediaId media;
    TimeRange source;
    std::optional<std::int64_t> duration;  // none: SourceOutOfBounds
  };
  // Lengths are converted to the 30/1 timeline. For example, 60 ticks at 25/1 are 2.4 s, which is
  // 72 ticks; 40+60 ends exactly at the media end, while 41+60 passes it by one. A still accepts a
  // source longer than its duration (1,000,000 ms gives 30,000 ticks) or starting after it, but
  // never a negative start. An end that overflows 64 bits is reported as out of bounds.
  const std::vector<Case> cases = {
      {"ends at the media end", m25, range(40, 60, k25), 72},
      {"one tick past the end", m25, range(41, 60, k25), std::nullopt},
      {"whole media", m25, range(0, 100, k25), 120},
      {"negative start", m25, range(-1, 10, k25), std::nullopt},
      {"still of any length", still, range(0, 1'000'000, k1000), 30'000},
      {"still starting late", still, range(9'000, 1, k1000), 1},
      {"still with negative start", still, range(-1, 10, k1000), std::nullopt},
      {"source far past the 64-bit end", m25, range(kMax, kMax, k25), std::nullopt},
  };
  // Each accepted clip starts where the previous one ended, so the clips touch without overlapping
  // on the one track.
  std::int64_t start = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = add_media_clip(p, video, c.media, c.source, tick(start));
    // No expected length means the case must be refused with SourceOutOfBounds and its exact
    // message.
    if (!c.duration) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), err(ModelError::SourceOutOfBounds{}));
      EXPECT_EQ(id.error().message(), "source range is outside the media bounds");
      continue;
    }
    ASSERT_TRUE(id) << id.error().message();
    const Clip& placed = clip(*id);
    EXPECT_EQ(placed.timeline, range(start, *c.duration));
    EXPECT_EQ(placed.content, (ClipSource{ClipSource::Media{c.media, c.source}}));
    EXPECT_EQ(placed.speed, (Rational{1, 1}));
    start += *c.duration;
  }
}

TEST_F(Placement, AddMediaClipRoundsToTheTimelineRate) {
  // An NTSC-style 30000/1001 timeline, where media ticks do not map evenly onto timeline ticks.
  Project ntsc = new_project("n", 30000, 1001);
  const TrackId track = add_track(ntsc.timeline, new_track(TrackKind::Video, "v"));
  // Aggregate order follows media(): id, path, width, height, rate, duration, then two flags; the
  // last one is is_image.
  MediaSource m{next_media_id(), "/m", 1, 1, k30, {300, k30}, false, false};
  MediaSource still{next_media_id(), "/s", 1, 1, k1000, {5000, k1000}, false, true};
  insert_media(ntsc, m);
  insert_media(ntsc, still);
  const Rational rate{30000, 1001};
  // 90 ticks of 30/1 media are 3 s, which is 89.91 ticks at 30000/1001 and comes out as 90.
  auto a = add_media_clip(ntsc, track, m.id, range(0, 90), {0, rate});
  ASSERT_TRUE(a);
  EXPECT_EQ(find_clip(ntsc.timeline, *a)->timeline, range(0, 90, rate));
  // 1 ms of a still is 0.03 frames, raised to one tick.
  auto b = add_media_clip(ntsc, track, still.id, range(0, 1, k1000), {200, rate});
  ASSERT_TRUE(b);
  EXPECT_EQ(find_clip(ntsc.timeline, *b)->timeline, range(200, 1, rate));
}

TEST_F(Placement, AddMediaClipChecksInOrder) {
  // An id no media was registered under.
  const MediaId unknown{987654321};
  // Compared below with the id of the first accepted clip, which must be larger.
  const ClipId next_before = next_clip_id();
  struct Case {
    std::string name;
    TrackId track;
    MediaId media;
    TimeRange source;
    RationalTime start;
    ModelError error;
  };
  // The expected check order is: media lookup, source rate against the media rate, start rate
  // against the timeline rate, empty source, source bounds, then track lookup, track kind and end
  // overflow. An empty source is reported before its out-of-range start 5000. A bounds failure
  // hides the unknown track.
  const std::vector<Case> cases = {
      {"unknown media first", TrackId{424242}, unknown, range(0, 0, k25), tick(0, k25),
       err(ModelError::UnknownMedia{unknown})},
      {"source rate before start rate", video, m30, range(0, 0, k25), tick(0, k25),
       err(ModelError::RateMismatch{k30, k25})},
      {"start rate", video, m30, range(0, 0), tick(0, k60), err(ModelError::RateMismatch{k30, k60})},
      {"empty source", video, m30, range(5000, 0), tick(0), err(ModelError::InvalidTimeRange{})},
      {"bounds before the track", TrackId{424242}, m30, range(999, 2), tick(0),
       err(ModelError::SourceOutOfBounds{})},
      {"unknown track", TrackId{424242}, m30, range(0, 10), tick(0),
       err(ModelError::UnknownTrack{TrackId{424242}})},
      {"text track", texts, m30, range(0, 10), tick(0),
       err(ModelError::TrackCannotHold{texts, TrackKind::Text})},
      {"end past the last tick", video, m30, range(0, 10), tick(kMax - 5),
       err(ModelError::TimeOverflow{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A full copy, so any partial change made before a refusal shows up as a difference.
    const Project before = p;
    auto id = add_media_clip(p, c.track, c.media, c.source, c.start);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error) << id.error().message();
    EXPECT_EQ(p, before);
  }
  EXPECT_EQ(clip(media_clip(m30, range(0, 10), 0)).id.value > next_before.value, true);

  // Overlaps on the target track; an audio track takes media too.
  EXPECT_EQ(add_media_clip(p, video, m30, range(0, 10), tick(9)).error(),
            err(ModelError::Overlap{video}));
  // A start at tick 10 touches the 0..10 clip but does not overlap it, so ranges are
  // end-exclusive.
  EXPECT_TRUE(add_media_clip(p, video, m30, range(0, 10), tick(10)));
  EXPECT_TRUE(add_media_clip(p, audio, m30, range(0, 10), tick(0)));
  // A start at the very last tick still fits.
  EXPECT_TRUE(add_media_clip(p, video2, m30, range(0, 1), tick(kMax - 1)));
}

// ---------------------------------------------------------------------------------------------
// add_generated_clip

TEST_F(Placement, AddGeneratedClip) {
  // Text generators go on the text track; their range is given directly at the timeline rate.
  auto id = add_generated_clip(p, texts, text_generator(), range(5, 20));
  ASSERT_TRUE(id);
  EXPECT_EQ(clip(*id).timeline, range(5, 20));
  EXPECT_EQ(*clip(*id).content.generated(), text_generator());

  // A preset's parts replace what the style was given.
  Generator styled = text_generator();
  // A reference into styled's text style, so the edits below change styled itself.
  auto& style = std::get<Generator::Text>(styled.value).style;
  // At insertion the preset replaces the given shadow and stroke. The stored style has no shadow
  // and an opaque black stroke of width 8.
  style.effect_preset = "outline";
  style.shadow = TextShadow{{1, 1, 1, 1}, 1.0f, 1.0f};
  auto outlined = add_generated_clip(p, texts, styled, range(30, 5));
  ASSERT_TRUE(outlined);
  const auto& stored = std::get<Generator::Text>(clip(*outlined).content.generated()->value).style;
  EXPECT_FALSE(stored.shadow.has_value());
  EXPECT_EQ(stored.stroke, (TextStroke{{0, 0, 0, 255}, 8.0f}));
}

TEST_F(Placement, AddGeneratedClipChecksInOrder) {
  // A preset name that the check does not recognise.
  Generator neon = text_generator();
  std::get<Generator::Text>(neon.value).style.effect_preset = "Neon";
  // Two sides, below the 3..=20 range named in the expected message.
  Generator bad_polygon{Generator::Shape{Shape{Shape::Polygon{2}}, ColorParam::constant({}),
                                         ScalarParam::constant(10.0f),
                                         ScalarParam::constant(10.0f),
                                         ScalarParam::constant(0.0f), std::nullopt}};
  struct Case {
    std::string name;
    TrackId track;
    Generator content;
    TimeRange range;
    ModelError error;
  };
  // The expected check order for generated clips is: rate, empty range, preset name, generator
  // content, end overflow, then track lookup and track kind. Unlike add_media_clip, overflow comes
  // before the track is looked up, so every case but the last uses an unknown track.
  const std::vector<Case> cases = {
      {"rate first", TrackId{424242}, neon, {{0, k25}, {0, k25}},
       err(ModelError::RateMismatch{k30, k25})},
      {"empty range", TrackId{424242}, neon, range(0, 0), err(ModelError::InvalidTimeRange{})},
      {"unknown preset", TrackId{424242}, neon, range(0, 10),
       invalid("unknown text effect 'Neon'")},
      {"content check", TrackId{424242}, bad_polygon, range(0, 10),
       invalid("polygon sides must be in 3..=20")},
      {"end past the last tick", TrackId{424242}, text_generator(), range(kMax, 1),
       err(ModelError::TimeOverflow{})},
      {"unknown track", TrackId{424242}, text_generator(), range(0, 10),
       err(ModelError::UnknownTrack{TrackId{424242}})},
      {"solid on a video track", video, solid_generator(), range(0, 10),
       err(ModelError::TrackCannotHold{video, TrackKind::Video})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    auto id = add_generated_clip(p, c.track, c.content, c.range);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error) << id.error().message();
    EXPECT_EQ(p, before);
  }
  // Ends exactly at kMax, and a sticker track takes a solid generator that a video track refuses.
  EXPECT_TRUE(add_generated_clip(p, stickers, solid_generator(), range(kMax - 10, 10)));
}

// ---------------------------------------------------------------------------------------------
// split_clip

struct SplitCase {
  std::string name;
  Rational speed;
  bool reversed;
  TimeRange source;      // at the media rate
  std::int64_t length;   // the clip's timeline length that speed gives
  std::int64_t at;       // clip starts at 0
  // Expected source ranges of the two parts at the media rate. When reversed, the left part plays
  // the end of the source, so its range lies after the right part's.
  TimeRange left;
  TimeRange right;
};

TEST_F(Placement, SplitArithmetic) {
  const MediaId m60 = media(k60, 1000);
  // At 3/1 a 100-tick source gives 33 ticks. A split at 10 gives the left part 30 source ticks and
  // the right the remaining 70, not 23*3 = 69. At 1/1000 a split at 500 is half a source tick,
  // raised to one. A split at 99999 gives 99.999, cut to 99 with one tick left. In the reversed
  // offset case, 5 ticks at 2/1 take 10 ticks from the end of 200..250, giving 240..250.
  const std::vector<SplitCase> cases = {
      {"1/1", {1, 1}, false, range(0, 100), 100, 30, range(0, 30), range(30, 70)},
      {"1/1 reversed", {1, 1}, true, range(0, 100), 100, 30, range(70, 30), range(0, 70)},
      {"2/1", {2, 1}, false, range(0, 100), 50, 20, range(0, 40), range(40, 60)},
      {"2/1 reversed", {2, 1}, true, range(0, 100), 50, 20, range(60, 40), range(0, 60)},
      {"3/1", {3, 1}, false, range(0, 100), 33, 10, range(0, 30), range(30, 70)},
      {"3/1 reversed", {3, 1}, true, range(0, 100), 33, 10, range(70, 30), range(0, 70)},
      {"3/1 near the end", {3, 1}, false, range(0, 100), 33, 32, range(0, 96), range(96, 4)},
      {"3/1 past the source", {3, 1}, false, range(0, 98), 32, 31, range(0, 93), range(93, 5)},
      {"1/1000 raised to one tick", {1, 1000}, false, range(0, 100), 100000, 500, range(0, 1),
       range(1, 99)},
      {"1/1000 reversed", {1, 1000}, true, range(0, 100), 100000, 500, range(99, 1),
       range(0, 99)},
      {"1/1000 near the end", {1, 1000}, false, range(0, 100), 100000, 99999, range(0, 99),
       range(99, 1)},
      {"1/1000 reversed near the end", {1, 1000}, true, range(0, 100), 100000, 99999,
       range(1, 99), range(0, 1)},
      {"offset source", {1, 1}, false, range(200, 50), 50, 1, range(200, 1), range(201, 49)},
      {"offset source reversed", {2, 1}, true, range(200, 50), 25, 5, range(240, 10),
       range(200, 40)},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The swap puts a copy in p and keeps the untouched project in fresh. The swap at the end of
    // the loop restores it, so each case starts clean.
    Project fresh = p;
    std::swap(p, fresh);
    const ClipId id = media_clip(m30, c.source, 0, c.speed, c.reversed);
    ASSERT_EQ(clip(id).timeline, range(0, c.length));
    auto right = split_clip(p, id, tick(c.at));
    ASSERT_TRUE(right) << right.error().message();
    EXPECT_EQ(clip(id).timeline, range(0, c.at));
    EXPECT_EQ(clip(*right).timeline, range(c.at, c.length - c.at));
    EXPECT_EQ(source_of(id), c.left);
    EXPECT_EQ(source_of(*right), c.right);
    EXPECT_EQ(clip(*right).speed, c.speed);
    EXPECT_EQ(clip(*right).reversed, c.reversed);
    std::swap(p, fresh);
  }

  // Media ticks at their own rate: 20 timeline ticks are 40 ticks of a 60/1 source.
  const ClipId id = media_clip(m60, range(10, 100, k60), 0);
  auto right = split_clip(p, id, tick(20));
  ASSERT_TRUE(right);
  EXPECT_EQ(source_of(id), range(10, 40, k60));
  EXPECT_EQ(source_of(*right), range(50, 60, k60));
}

TEST_F(Placement, SplitCarriesTheRightFields) {
  const ClipId id = media_clip(m30, range(0, 100), 0, {2, 1}, false);
  Clip& c = *find_clip(p.timeline, id);
  // Keyframe times are clip-local ticks, so a right part copying them unchanged restarts the curve
  // at its own start.
  c.volume = ScalarParam::keyframed({{0, 0.5f, {}}, {40, 1.0f, {}}});
  c.fade_in = 5;
  c.fade_out = 7;
  c.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  c.flip_h = true;
  c.flip_v = true;
  c.beats = {3, 9};
  c.link = 4;
  c.denoise = true;
  c.preserve_pitch = false;
  c.transform.scale = ScalarParam::keyframed({{0, 1.0f, {}}, {10, 2.0f, {}}});
  c.mask = Mask{MaskKind::Circle, 0.5f, true};
  c.text_editable = true;
  ASSERT_TRUE(add_effect(p, id, "glow"));
  ASSERT_TRUE(set_clip_effect_param(p, id, 0, 0, 0.1f));
  // A snapshot of every field before the split, used to build both expectations.
  const Clip original = c;

  auto right_id = split_clip(p, id, tick(20));
  ASSERT_TRUE(right_id);
  const Clip& left = clip(id);
  const Clip& right = clip(*right_id);

  // The left part keeps everything but its length, source and fade-out.
  Clip expected_left = original;
  expected_left.timeline = range(0, 20);
  // 20 timeline ticks at 2/1 are 40 ticks of the 30/1 source.
  expected_left.content.media()->source = range(0, 40);
  expected_left.fade_out = 0;
  EXPECT_EQ(left, expected_left);

  // Built from a default Clip, so every field not set here must come out at its default on the
  // right part. This covers fade-in, link, denoise, preserve_pitch, transform, mask and
  // text_editable.
  Clip expected_right;
  expected_right.id = *right_id;
  expected_right.content.value = ClipSource::Media{m30, range(40, 60)};
  expected_right.timeline = range(20, 30);
  expected_right.speed = {2, 1};
  expected_right.volume = original.volume;  // same clip-local ticks, not shifted
  expected_right.fade_out = 7;
  expected_right.crop = original.crop;
  expected_right.flip_h = true;
  expected_right.flip_v = true;
  expected_right.effects = original.effects;
  expected_right.beats = {3, 9};
  EXPECT_EQ(right, expected_right);
  // The right part lands on the same track as the clip it came from.
  EXPECT_EQ(track_of_clip(p.timeline, *right_id), video);
}

TEST_F(Placement, SplitGeneratedClip) {
  auto id = add_generated_clip(p, texts, text_generator("words"), range(10, 30));
  ASSERT_TRUE(id);
  Clip& c = *find_clip(p.timeline, *id);
  c.fade_out = 4;
  c.volume = ScalarParam::constant(0.5f);
  // The split point 25 is 15 ticks into the 10..40 clip.
  auto right = split_clip(p, *id, tick(25));
  ASSERT_TRUE(right);
  EXPECT_EQ(clip(*id).timeline, range(10, 15));
  EXPECT_EQ(clip(*right).timeline, range(25, 15));
  EXPECT_EQ(*clip(*right).content.generated(), text_generator("words"));
  // Unlike a media split, the right part gets volume 1.0 and no fade-out, and the left part still
  // loses its fade-out.
  EXPECT_EQ(clip(*right).volume, ScalarParam::constant(1.0f));
  EXPECT_EQ(clip(*right).fade_out, 0);
  EXPECT_EQ(clip(*id).fade_out, 0);
}

TEST_F(Placement, SplitRefusals) {
  const ClipId id = media_clip(m30, range(0, 100), 10);
  // One tick of 30/1 source at speed 1 is one timeline tick long.
  const ClipId one_tick = media_clip(m30, range(0, 1), 200);
  const ClipId unknown{987654321};
  struct Case {
    std::string name;
    ClipId clip;
    RationalTime at;
    ModelError error;
  };
  // The split tick must lie strictly inside the clip. The 10..110 clip refuses both 10 and 110. An
  // unknown clip is reported before the wrong rate of its tick.
  const std::vector<Case> cases = {
      {"unknown clip", unknown, tick(0, k25), err(ModelError::UnknownClip{unknown})},
      {"rate", id, tick(50, k25), err(ModelError::RateMismatch{k30, k25})},
      {"at the start", id, tick(10), err(ModelError::InvalidTimeRange{})},
      {"at the end", id, tick(110), err(ModelError::InvalidTimeRange{})},
      {"before the clip", id, tick(-3), err(ModelError::InvalidTimeRange{})},
      // Its timeline length is one tick too, so no tick lies strictly inside.
      {"one-tick source", one_tick, tick(200), err(ModelError::InvalidTimeRange{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    auto r = split_clip(p, c.clip, c.at);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
    EXPECT_EQ(p, before);
  }

  // A still's one-millisecond source spans many frames but cannot be split.
  const MediaId still = media(k1000, 5000, true);
  auto s = add_media_clip(p, video2, still, range(0, 1, k1000), tick(0));
  ASSERT_TRUE(s);
  // Stretched by hand to 30 ticks so that 15 is strictly inside the timeline range. The refusal
  // then comes from the one-tick source.
  find_clip(p.timeline, *s)->timeline = range(0, 30);
  EXPECT_EQ(split_clip(p, *s, tick(15)).error(), err(ModelError::InvalidTimeRange{}));

  // The pool entry is gone (only a loaded file can do this).
  p.media.erase(m30);
  // With rate and position valid, the missing pool entry is what is reported.
  EXPECT_EQ(split_clip(p, id, tick(50)).error(), err(ModelError::UnknownMedia{m30}));
}

TEST_F(Placement, RefusedSplitChangesNothing) {
  const ClipId id = media_clip(m30, range(0, 100), 0);
  // A loaded clip at another rate on the same track: inserting the right part would fail.
  loaded_clip(video, range(500, 10, k25));
  // Taken after the foreign-rate clip is inserted, so the comparison covers only what split_clip
  // would change.
  const Project before = p;
  auto r = split_clip(p, id, tick(40));
  ASSERT_FALSE(r);
  // The error names the timeline rate and the loaded clip's rate. It is found before the left part
  // is shortened.
  EXPECT_EQ(r.error(), err(ModelError::RateMismatch{k30, k25}));
  EXPECT_EQ(p, before);
}

TEST_F(Placement, SplitOfAClipAtAnotherRate) {
  // A loaded clip whose own range is at another rate than the timeline: both parts come out
  // at the timeline rate.
  const ClipId id = loaded_clip(video, range(0, 10, k25));
  find_clip(p.timeline, id)->content.media()->source = range(0, 10);
  auto right = split_clip(p, id, tick(5));
  ASSERT_TRUE(right) << right.error().message();
  EXPECT_EQ(clip(id).timeline, range(0, 5));
  EXPECT_EQ(clip(*right).timeline, range(5, 5));
  EXPECT_EQ(source_of(id), range(0, 5));
  EXPECT_EQ(source_of(*right), range(5, 5));
}

// ---------------------------------------------------------------------------------------------
// trim_clip

TEST_F(Placement, TrimArithmetic) {
  struct Case {
    std::string name;
    Rational speed;
    bool reversed;
    TimeRange source;
    std::int64_t start;  // the clip's timeline start
    TimeRange trim;
    TimeRange expected;
  };
  // The source follows the trim at the clip's speed. Moving the start 10 ticks later at 2/1 moves
  // the source start 20 ticks. When reversed, the timeline start plays the source end, so a later
  // start cuts the source end and keeps its start. At 3/1 the range (1,32) gives a source of
  // 3..99. At 1/1000, a 500-tick trim is half a source tick and is raised to one, taken from the
  // source end when reversed.
  const std::vector<Case> cases = {
      {"later start", {1, 1}, false, range(100, 30), 10, range(20, 20), range(110, 20)},
      {"later start reversed", {1, 1}, true, range(100, 30), 10, range(20, 20), range(100, 20)},
      {"earlier start", {1, 1}, false, range(100, 30), 10, range(5, 35), range(95, 35)},
      {"earlier start reversed", {1, 1}, true, range(100, 30), 10, range(5, 35), range(100, 35)},
      {"2/1", {2, 1}, false, range(100, 60), 10, range(20, 20), range(120, 40)},
      {"2/1 reversed", {2, 1}, true, range(100, 60), 10, range(20, 20), range(100, 40)},
      {"2/1 earlier", {2, 1}, false, range(100, 60), 10, range(0, 40), range(80, 80)},
      {"2/1 earlier reversed", {2, 1}, true, range(100, 60), 10, range(0, 40), range(100, 80)},
      {"3/1", {3, 1}, false, range(0, 99), 0, range(1, 32), range(3, 96)},
      {"3/1 reversed", {3, 1}, true, range(0, 99), 0, range(1, 32), range(0, 96)},
      {"1/1000", {1, 1000}, false, range(0, 100), 0, range(1000, 99000), range(1, 99)},
      {"1/1000 reversed", {1, 1000}, true, range(0, 100), 0, range(1000, 99000), range(0, 99)},
      {"1/1000 length raised to one tick", {1, 1000}, false, range(0, 100), 0, range(0, 500),
       range(0, 1)},
      {"1/1000 reversed raised", {1, 1000}, true, range(0, 100), 0, range(0, 500),
       range(99, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Same swap as in SplitArithmetic: each case runs on a copy of the untouched project.
    Project fresh = p;
    std::swap(p, fresh);
    const ClipId id = media_clip(m30, c.source, c.start, c.speed, c.reversed);
    auto ok = trim_clip(p, id, c.trim);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(clip(id).timeline, c.trim);
    EXPECT_EQ(source_of(id), c.expected);
    EXPECT_EQ(clip(id).speed, c.speed);
    std::swap(p, fresh);
  }
}

TEST_F(Placement, TrimRefusals) {
  // 130 ticks, so the clip below, with source 100..130, ends at the media end and cannot grow
  // later.
  const MediaId short_media = media(k30, 130);
  const ClipId id = media_clip(short_media, range(100, 30), 10);
  // A neighbour at 50..60 on the same track.
  media_clip(m30, range(0, 10), 50);
  const ClipId unknown{987654321};
  struct Case {
    std::string name;
    ClipId clip;
    TimeRange trim;
    ModelError error;
  };
  // The expected check order is: empty range before anything else, then clip lookup, rate, end
  // overflow, overlap, and source bounds. Starting at -100 is 110 ticks earlier, putting the
  // source start at -10. The range (10,31) needs source 100..131, past the 130-tick media. The
  // range (20,31) ends at 51, inside the neighbour.
  const std::vector<Case> cases = {
      {"empty range first", unknown, {{0, k25}, {0, k25}}, err(ModelError::InvalidTimeRange{})},
      {"unknown clip", unknown, {{0, k25}, {1, k25}}, err(ModelError::UnknownClip{unknown})},
      {"rate", id, {{0, k25}, {1, k25}}, err(ModelError::RateMismatch{k30, k25})},
      {"end past the last tick", id, range(kMax - 5, 10), err(ModelError::TimeOverflow{})},
      {"overlap", id, range(20, 31), err(ModelError::Overlap{video})},
      {"source before zero", id, range(-100, 120), err(ModelError::SourceOutOfBounds{})},
      {"source past the media end", id, range(10, 31), err(ModelError::SourceOutOfBounds{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    auto r = trim_clip(p, c.clip, c.trim);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
    EXPECT_EQ(p, before);
  }
  // The clip itself is no obstacle, and ending where the neighbour starts is fine.
  EXPECT_TRUE(trim_clip(p, id, range(10, 30)));
  EXPECT_TRUE(trim_clip(p, id, range(20, 20)));
}

TEST_F(Placement, TrimStillAndGenerated) {
  const MediaId still = media(k1000, 5000, true);
  auto s = add_media_clip(p, video, still, range(100, 3000, k1000), tick(30));
  ASSERT_TRUE(s);
  // 3000 ms of still are 3 s, which is 90 ticks at 30/1.
  ASSERT_EQ(clip(*s).timeline, range(30, 90));
  // 30 frames earlier is 1000 ms before the source start: clamped to 0, not refused.
  ASSERT_TRUE(trim_clip(p, *s, range(0, 200)));
  // 200 ticks at 30/1 are 6666.67 ms, stored as 6667.
  EXPECT_EQ(source_of(*s), range(0, 6667, k1000));

  auto g = add_generated_clip(p, texts, text_generator(), range(0, 10));
  ASSERT_TRUE(g);
  // A generated clip has no source bounds, so even a negative start and a long length are
  // accepted.
  ASSERT_TRUE(trim_clip(p, *g, range(-5, 1000)));
  EXPECT_EQ(clip(*g).timeline, range(-5, 1000));
}

// ---------------------------------------------------------------------------------------------
// move_clip

TEST_F(Placement, MoveClip) {
  const ClipId a = media_clip(m30, range(0, 10), 0);
  const ClipId b = media_clip(m30, range(0, 10), 20);
  // A move to its own position succeeds, so the clip's own range does not count as an overlap.
  ASSERT_TRUE(move_clip(p, a, video, tick(0)));  // onto itself
  // Now 10..20, touching b, which starts at 20.
  ASSERT_TRUE(move_clip(p, a, video, tick(10)));
  EXPECT_EQ(clip(a).timeline, range(10, 10));
  ASSERT_TRUE(move_clip(p, b, audio, tick(5)));
  EXPECT_EQ(clip(b).timeline, range(5, 10));
  EXPECT_EQ(track_of_clip(p.timeline, b), audio);
  // A move across tracks removes the clip from the old track's map, and track_of_clip reports the
  // new track.
  EXPECT_FALSE(find_track(p.timeline, video)->clips.contains(b));
  ASSERT_TRUE(move_clip(p, b, video, tick(0)));
  EXPECT_EQ(track_of_clip(p.timeline, b), video);
  // The last tick of the 64-bit range can still be a clip's last tick.
  ASSERT_TRUE(move_clip(p, b, video, tick(kMax - 10)));
  EXPECT_EQ(clip(b).timeline, range(kMax - 10, 10));
}

TEST_F(Placement, MoveRefusals) {
  const ClipId a = media_clip(m30, range(0, 10), 0);
  media_clip(m30, range(0, 10), 20);
  auto on_audio = add_media_clip(p, audio, m30, range(0, 10), tick(3));
  ASSERT_TRUE(on_audio);
  const ClipId unknown{987654321};
  const TrackId nowhere{424242};
  struct Case {
    std::string name;
    ClipId clip;
    TrackId track;
    RationalTime start;
    ModelError error;
  };
  // The expected check order is: start rate, negative start, clip lookup, track lookup, track
  // kind, end overflow, overlap. A start of kMax-9 with 10 ticks ends one past kMax. At 11 the
  // clip would cover 20, where the second clip starts. On audio, 12..22 hits the 3..13 clip.
  const std::vector<Case> cases = {
      {"rate first", unknown, nowhere, tick(-1, k25), err(ModelError::RateMismatch{k30, k25})},
      {"negative start", unknown, nowhere, tick(-1), err(ModelError::InvalidTimeRange{})},
      {"unknown clip", unknown, nowhere, tick(0), err(ModelError::UnknownClip{unknown})},
      {"unknown track", a, nowhere, tick(0), err(ModelError::UnknownTrack{nowhere})},
      {"text track", a, texts, tick(0), err(ModelError::TrackCannotHold{texts, TrackKind::Text})},
      {"end past the last tick", a, video, tick(kMax - 9), err(ModelError::TimeOverflow{})},
      {"overlap on the same track", a, video, tick(11), err(ModelError::Overlap{video})},
      {"overlap on another track", a, audio, tick(12), err(ModelError::Overlap{audio})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    auto r = move_clip(p, c.clip, c.track, c.start);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
    EXPECT_EQ(p, before);
  }
}

TEST_F(Placement, MoveKeepsTransitions) {
  const ClipId a = media_clip(m30, range(0, 10), 0);
  const ClipId b = media_clip(m30, range(0, 10), 10);
  // A transition between a and b, added straight to the video track's list.
  find_track(p.timeline, video)->transitions.push_back({a, b, "crossfade", 24});
  ASSERT_TRUE(move_clip(p, b, video2, tick(40)));
  // Moving b to another track leaves the transition record on video in place.
  EXPECT_EQ(find_track(p.timeline, video)->transitions.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// ripple_delete_clip

TEST_F(Placement, RippleDelete) {
  const ClipId a = media_clip(m30, range(0, 10), 0);
  const ClipId b = media_clip(m30, range(0, 10), 10);
  const ClipId c = media_clip(m30, range(0, 10), 20);
  const ClipId d = media_clip(m30, range(0, 5), 40);
  // On a second video track, so it must not be shifted by deletes on the first.
  const ClipId other = *add_media_clip(p, video2, m30, range(0, 10), tick(30));

  // Returns the removed clip as it was. Every later clip on the same track moves earlier by its
  // 10-tick length.
  auto removed = ripple_delete_clip(p, b);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, b);
  EXPECT_EQ(removed->timeline, range(10, 10));
  EXPECT_EQ(find_clip(p.timeline, b), nullptr);
  EXPECT_EQ(clip(a).timeline, range(0, 10));
  EXPECT_EQ(clip(c).timeline, range(10, 10));
  // Was at 40; the 10-tick gap after c is kept.
  EXPECT_EQ(clip(d).timeline, range(30, 5));
  EXPECT_EQ(clip(other).timeline, range(30, 10));  // another track: untouched

  // A second delete of the same id finds nothing.
  EXPECT_EQ(ripple_delete_clip(p, b).error(), err(ModelError::UnknownClip{b}));
}

TEST_F(Placement, RefusedRippleChangesNothing) {
  const ClipId a = media_clip(m30, range(0, 10), 0);
  // A foreign-rate clip after a on the same track. The rate check on it refuses the delete before
  // a is removed.
  loaded_clip(video, range(20, 10, k25));
  Project before = p;
  auto r = ripple_delete_clip(p, a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), err(ModelError::RateMismatch{k30, k25}));
  EXPECT_EQ(p, before);

  // A loaded clip with a negative length would push a later clip past the last tick.
  const ClipId neg = loaded_clip(video2, range(0, -10));
  // Starts at kMax-5. Shifting it by minus the -10 length would end it past kMax.
  loaded_clip(video2, range(kMax - 5, 1));
  before = p;
  EXPECT_EQ(ripple_delete_clip(p, neg).error(), err(ModelError::TimeOverflow{}));
  EXPECT_EQ(p, before);
}

// ---------------------------------------------------------------------------------------------
// set_speed

TEST_F(Placement, SetSpeedLengths) {
  const MediaId m60 = media(k60, 1000);
  struct Case {
    std::string name;
    MediaId media;
    TimeRange source;
    Rational speed;
    ScalarParam curve;
    std::int64_t length;
  };
  const auto flat = ScalarParam::constant(1.0f);
  // Length = source length at the timeline rate, divided by speed and cut down (100/3 gives 33),
  // but never below one tick (1000/1 gives 1). A 60/1 source of 100 ticks is 50 timeline ticks,
  // and 50/3 gives 16. A curve also divides the length, with halves rounded away from zero (5/2
  // gives 3). The keyframed curve gives the same 50 as a constant of 2. A zero or negative curve
  // drops both curve and speed, keeping 100. A tiny curve clamps at kMax.
  const std::vector<Case> cases = {
      {"1/1", m30, range(0, 100), {1, 1}, flat, 100},
      {"2/1", m30, range(0, 100), {2, 1}, flat, 50},
      {"3/1 truncates", m30, range(0, 100), {3, 1}, flat, 33},
      {"1/1000", m30, range(0, 100), {1, 1000}, flat, 100000},
      {"2/3", m30, range(0, 100), {2, 3}, flat, 150},
      {"1000/1 raised to one tick", m30, range(0, 100), {1000, 1}, flat, 1},
      {"60/1 source", m60, range(0, 100, k60), {3, 1}, flat, 16},
      {"constant curve 2", m30, range(0, 100), {1, 1}, ScalarParam::constant(2.0f), 50},
      {"curve 1.5 with 3/1", m30, range(0, 100), {3, 1}, ScalarParam::constant(1.5f), 22},
      {"curve rounds halves away", m30, range(0, 5), {1, 1}, ScalarParam::constant(2.0f), 3},
      {"keyframed curve", m30, range(0, 100), {1, 1},
       ScalarParam::keyframed({{0, 1.0f, {}}, {1000, 3.0f, {}}}), 50},
      {"zero curve keeps the source length", m30, range(0, 100), {2, 1},
       ScalarParam::constant(0.0f), 100},
      {"negative curve", m30, range(0, 100), {2, 1}, ScalarParam::constant(-1.0f), 100},
      {"curve saturates", m30, range(0, 100), {1, 1000}, ScalarParam::constant(1e-30f), kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project fresh = p;
    std::swap(p, fresh);
    const ClipId id = media_clip(c.media, c.source, 0);
    // Set by hand before set_speed, which reads the curve when deriving the length.
    find_clip(p.timeline, id)->speed_curve = c.curve;
    // Direction must not change the length.
    for (bool reversed : {false, true}) {
      auto ok = set_speed(p, id, c.speed, reversed);
      ASSERT_TRUE(ok) << ok.error().message();
      EXPECT_EQ(clip(id).timeline, range(0, c.length));
      EXPECT_EQ(clip(id).speed, c.speed);
      EXPECT_EQ(clip(id).reversed, reversed);
      // Derived from the source each time, never from the current length.
      ASSERT_TRUE(set_speed(p, id, c.speed, reversed));
      EXPECT_EQ(clip(id).timeline, range(0, c.length));
    }
    std::swap(p, fresh);
  }
}

TEST_F(Placement, SetSpeedRefusals) {
  const ClipId a = media_clip(m30, range(0, 100), 0);
  media_clip(m30, range(0, 10), 100);
  auto text = add_generated_clip(p, texts, text_generator(), range(0, 10));
  ASSERT_TRUE(text);
  const ClipId late = *add_media_clip(p, video2, m30, range(0, 100), tick(kMax - 200));
  const ClipId unknown{987654321};
  struct Case {
    std::string name;
    ClipId clip;
    Rational speed;
    ModelError error;
  };
  // The speed must have a positive numerator and denominator, and this is checked before the clip
  // is looked up. At 1/2, clip a grows to 200 ticks and runs into the clip at 100. At 1/4, the
  // late clip's 400 ticks end past kMax.
  const std::vector<Case> cases = {
      {"zero numerator first", unknown, {0, 1}, invalid("speed must be positive")},
      {"negative denominator", unknown, {1, -1}, invalid("speed must be positive")},
      {"zero denominator", unknown, {1, 0}, invalid("speed must be positive")},
      {"unknown clip", unknown, {1, 1}, err(ModelError::UnknownClip{unknown})},
      {"text clip", *text, {1, 1}, invalid("speed requires a media-backed clip")},
      {"runs into the neighbour", a, {1, 2}, err(ModelError::Overlap{video})},
      {"end past the last tick", late, {1, 4}, err(ModelError::TimeOverflow{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = p;
    // All refusals run with reversed set, so direction does not move any check.
    auto r = set_speed(p, c.clip, c.speed, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
    EXPECT_EQ(p, before);
  }
  // The message prefixes the parameter text with "invalid parameter: ".
  EXPECT_EQ(set_speed(p, a, {0, 1}, false).error().message(),
            "invalid parameter: speed must be positive");
  EXPECT_EQ(set_speed(p, *text, {1, 1}, false).error().message(),
            "invalid parameter: speed requires a media-backed clip");
}

}  // namespace
}  // namespace pelorin::models
