/*
 * Checks the project model's factory defaults, canvas-aspect word parsing, output-size choice and
 * clip end arithmetic. The fixture builds projects by hand. It registers media in the pool, adds
 * each track to both the track map and the order list, and files each clip in the clip index and
 * in its track's clip map. Under a preset aspect, output_size returns a fixed size. Under Auto, it
 * looks for the largest picture among the clips on video tracks, taken in track order. clip_end
 * adds start and duration, and fails on overflow or on mismatched rates.
 */
#include "pelorin/models/project.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pelorin::models {
namespace {

TEST(NewProject, Defaults) {
  const Project a = new_project("a", 30, 1);
  const Project b = new_project("b", 25, 1);
  EXPECT_EQ(a.schema, default_project_schema());
  EXPECT_EQ(a.name, "a");
  // Ids from new_project grow from call to call, so b, made after a, gets the larger id.
  EXPECT_GT(b.id, a.id);
  EXPECT_TRUE(a.metadata.description.empty());
  EXPECT_FALSE(a.metadata.author.has_value());
  EXPECT_TRUE(a.media.empty());
  EXPECT_EQ(a.timeline.frame_rate, (Rational{30, 1}));
  EXPECT_TRUE(a.timeline.tracks.empty());
  EXPECT_TRUE(a.timeline.order.empty());
  EXPECT_TRUE(a.timeline.clip_index.empty());
  EXPECT_TRUE(a.timeline.markers.empty());
  EXPECT_EQ(a.timeline.canvas.aspect, CanvasAspect::Auto);
  EXPECT_EQ(a.timeline.canvas.background, (std::array<std::uint8_t, 3>{0, 0, 0}));
  // The rate is kept as given, not reduced.
  EXPECT_EQ(new_project("c", 60, 2).timeline.frame_rate, (Rational{60, 2}));
}

TEST(NewTrack, Defaults) {
  const Track t = new_track(TrackKind::Audio, "Music");
  const Track u = new_track(TrackKind::Audio, "Music");
  // Consecutive new_track calls get consecutive ids from one counter that lives across tests, so
  // only the difference between ids is compared.
  EXPECT_EQ(u.id.value, t.id.value + 1);
  EXPECT_EQ(t.kind, TrackKind::Audio);
  EXPECT_EQ(t.name, "Music");
  EXPECT_TRUE(t.enabled);
  EXPECT_FALSE(t.muted);
  EXPECT_FALSE(t.locked);
  EXPECT_FALSE(t.duck_source);
  EXPECT_TRUE(t.clips.empty());
  EXPECT_TRUE(t.transitions.empty());
}

TEST(NewClip, Defaults) {
  const Clip c;
  EXPECT_EQ(c.speed, (Rational{1, 1}));
  EXPECT_FALSE(c.reversed);
  EXPECT_TRUE(c.preserve_pitch);
  EXPECT_EQ(c.speed_curve, ScalarParam::constant(1.0f));
  EXPECT_EQ(c.volume, ScalarParam::constant(1.0f));
  EXPECT_EQ(c.crop, (CropRect{0, 0, 1, 1}));
  EXPECT_EQ(c.transform.position, Vec2Param::constant({0, 0}));
  EXPECT_EQ(c.transform.anchor_point, Vec2Param::constant({0.5f, 0.5f}));
  EXPECT_EQ(c.transform.scale, ScalarParam::constant(1.0f));
  EXPECT_EQ(c.transform.rotation, ScalarParam::constant(0.0f));
  EXPECT_EQ(c.transform.opacity, ScalarParam::constant(1.0f));
  EXPECT_EQ(c.fade_in, 0);
  EXPECT_EQ(c.fade_out, 0);
  EXPECT_TRUE(c.effects.empty());
  EXPECT_TRUE(c.beats.empty());
  // Every optional member and flag of a default Clip starts empty or false.
  EXPECT_FALSE(c.link || c.mask || c.chroma_key || c.stabilize || c.filter || c.animation_in ||
               c.animation_out || c.animation_combo || c.audio_role || c.replaceable);
  EXPECT_EQ(c.adjust, ColorAdjustments{});
  EXPECT_FALSE(c.denoise || c.flip_h || c.flip_v || c.text_editable);
}

TEST(TextStyleDefaults, AsDeclared) {
  const TextStyle s;
  EXPECT_EQ(s.font, "");
  EXPECT_EQ(s.size, 90.0f);
  EXPECT_FALSE(s.bold || s.italic || s.underline);
  EXPECT_EQ(s.case_, TextCase::Normal);
  EXPECT_EQ(s.fill, (Color{255, 255, 255, 255}));
  EXPECT_EQ(s.letter_spacing, 0.0f);
  EXPECT_EQ(s.line_spacing, 1.2f);
  EXPECT_EQ(s.align_h, TextAlignH::Center);
  EXPECT_EQ(s.align_v, TextAlignV::Middle);
  EXPECT_TRUE(s.wrap);
  EXPECT_FALSE(s.stroke || s.background || s.shadow || s.effect_preset);
}

TEST(ParamAccess, ConstantAndKeyframed) {
  ScalarParam p = ScalarParam::constant(2.5f);
  // constant_value gives a non-null pointer only while the param holds a constant, and keyframes
  // gives one only while it holds keyframes.
  ASSERT_NE(p.constant_value(), nullptr);
  EXPECT_EQ(*p.constant_value(), 2.5f);
  EXPECT_EQ(p.keyframes(), nullptr);
  // Assigning a keyframed param over a constant one switches the stored form.
  p = ScalarParam::keyframed({{0, 1.0f, Easing::linear()}, {10, 2.0f, Easing::bezier(0.1f, 0, 0.9f, 1)}});
  EXPECT_TRUE(p.is_keyframed());
  ASSERT_NE(p.keyframes(), nullptr);
  EXPECT_EQ(p.keyframes()->size(), 2u);
  EXPECT_EQ((*p.keyframes())[1].e.kind, EasingKind::Bezier);
  // The numeric values of EasingKind are pinned, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(EasingKind::Bezier), 4);
  EXPECT_EQ(static_cast<int>(EasingKind::EaseInOut), 3);
}

TEST(CanvasAspectWords, ParseAndText) {
  // Parsing is exact: other case, surrounding spaces, an 'x' separator and unlisted ratios all
  // give nullopt.
  const std::pair<const char*, std::optional<CanvasAspect>> cases[] = {
      {"auto", CanvasAspect::Auto},        {"16:9", CanvasAspect::Ratio16x9}, {"9:16", CanvasAspect::Ratio9x16},
      {"1:1", CanvasAspect::Ratio1x1},     {"4:5", CanvasAspect::Ratio4x5},   {"21:9", CanvasAspect::Ratio21x9},
      {"16x9", std::nullopt},              {"AUTO", std::nullopt},            {" 1:1", std::nullopt},
      {"1:1 ", std::nullopt},              {"", std::nullopt},                {"16:10", std::nullopt},
  };
  for (const auto& [text, aspect] : cases) {
    EXPECT_EQ(parse_canvas_aspect(text), aspect) << text;
    if (aspect) {
      // Each accepted word round-trips: canvas_aspect_text gives back the same spelling.
      EXPECT_EQ(canvas_aspect_text(*aspect), text);
    }
  }
}

class OutputSizeTest : public ::testing::Test {
 protected:
  Project project = new_project("p", 30, 1);

  // Stills and zero-width, audio-only media get a 1000/1 rate, and pictures get 30/1.
  MediaId add_media(std::uint32_t w, std::uint32_t h, bool audio = false, bool image = false) {
    MediaSource m;
    m.id = next_media_id();
    m.width = w;
    m.height = h;
    m.has_audio = audio;
    m.is_image = image;
    m.frame_rate = image || w == 0 ? Rational{1000, 1} : Rational{30, 1};
    project.media.emplace(m.id, m);
    return m.id;
  }

  TrackId add_track(TrackKind kind) {
    Track t = new_track(kind, "t");
    const TrackId id = t.id;
    project.timeline.tracks.emplace(id, std::move(t));
    // output_size walks the order list, so a track missing from it would not be seen.
    project.timeline.order.push_back(id);
    return id;
  }

  void add_media_clip(TrackId track, MediaId media) {
    Clip c;
    c.id = next_clip_id();
    // The source range starts at 0 and lasts 10 frames at 30/1, and the clip's timeline span stays
    // at its default.
    c.content.value = ClipSource::Media{media, {{0, {30, 1}}, {10, {30, 1}}}};
    project.timeline.clip_index.emplace(c.id, track);
    project.timeline.tracks.at(track).clips.emplace(c.id, std::move(c));
  }
};

TEST_F(OutputSizeTest, Presets) {
  const std::pair<CanvasAspect, OutputSize> cases[] = {
      {CanvasAspect::Ratio16x9, {1920, 1080}}, {CanvasAspect::Ratio9x16, {1080, 1920}},
      {CanvasAspect::Ratio1x1, {1080, 1080}},  {CanvasAspect::Ratio4x5, {1080, 1350}},
      {CanvasAspect::Ratio21x9, {2520, 1080}},
  };
  // A preset ignores the media.
  add_media_clip(add_track(TrackKind::Video), add_media(640, 480));
  for (const auto& [aspect, size] : cases) {
    project.timeline.canvas.aspect = aspect;
    EXPECT_EQ(output_size(project), size) << canvas_aspect_text(aspect);
  }
}

// With no media at all, Auto falls back to 1920x1080.
TEST_F(OutputSizeTest, AutoWithoutMediaIsFullHd) { EXPECT_EQ(output_size(project), (OutputSize{1920, 1080})); }

TEST_F(OutputSizeTest, AutoTakesLargestPicture) {
  const TrackId v = add_track(TrackKind::Video);
  add_media_clip(v, add_media(640, 480));
  add_media_clip(v, add_media(1281, 721));
  add_media_clip(v, add_media(1000, 500));
  // 1281x721 has the largest area (923,601 against 307,200 and 500,000), and its odd sides are
  // rounded down to even, giving 1280x720.
  EXPECT_EQ(output_size(project), (OutputSize{1280, 720}));
}

TEST_F(OutputSizeTest, AutoFirstFoundWinsTie) {
  const TrackId v1 = add_track(TrackKind::Video);
  const TrackId v2 = add_track(TrackKind::Video);
  add_media_clip(v1, add_media(800, 200));
  add_media_clip(v1, add_media(400, 400));
  add_media_clip(v2, add_media(200, 800));
  // Area is what is compared: 800x200, 400x400 and 200x800 all cover 160,000, so the first one
  // found wins.
  EXPECT_EQ(output_size(project), (OutputSize{800, 200}));
  // Track order decides, not track id.
  std::swap(project.timeline.order[0], project.timeline.order[1]);
  EXPECT_EQ(output_size(project), (OutputSize{200, 800}));
}

TEST_F(OutputSizeTest, AutoLeavesOutStillsAudioOnlyAudioTracksAndMissingMedia) {
  const TrackId a = add_track(TrackKind::Audio);
  const TrackId v = add_track(TrackKind::Video);
  add_media_clip(a, add_media(3840, 2160, true));  // a video on an Audio track
  add_media_clip(v, add_media(4000, 3000, false, true));  // a still
  add_media_clip(v, add_media(0, 0, true));  // audio only
  // An id that is not in the media pool is skipped without error.
  add_media_clip(v, MediaId{999999});  // not in the pool
  EXPECT_EQ(output_size(project), (OutputSize{1920, 1080}));
  // Media with both audio and a picture still counts.
  add_media_clip(v, add_media(720, 576, true));
  EXPECT_EQ(output_size(project), (OutputSize{720, 576}));
}

TEST_F(OutputSizeTest, AutoDisabledTracksCount) {
  const TrackId v = add_track(TrackKind::Video);
  project.timeline.tracks.at(v).enabled = false;
  add_media_clip(v, add_media(1280, 720));
  // A disabled track's clips still set the size.
  EXPECT_EQ(output_size(project), (OutputSize{1280, 720}));
}

TEST_F(OutputSizeTest, AutoSidesEvenAndAtLeastTwo) {
  // Each side is rounded down to even and then raised to at least 2: 1 becomes 0 and then 2, 3
  // becomes 2, 5 becomes 4, and the odd uint32 maximum drops by one.
  const std::pair<std::pair<std::uint32_t, std::uint32_t>, OutputSize> cases[] = {
      {{1, 1}, {2, 2}},
      {{3, 5}, {2, 4}},
      {{1921, 1081}, {1920, 1080}},
      {{std::numeric_limits<std::uint32_t>::max(), 2}, {std::numeric_limits<std::uint32_t>::max() - 1, 2}},
  };
  for (const auto& [in, out] : cases) {
    Project fresh = new_project("p", 30, 1);
    // Swapping in a fresh project gives each case an empty timeline, though the id counters keep
    // running.
    std::swap(project, fresh);
    add_media_clip(add_track(TrackKind::Video), add_media(in.first, in.second));
    EXPECT_EQ(output_size(project), out) << in.first << "x" << in.second;
  }
}

TEST(ClipEnd, SumOrFailure) {
  Clip c;
  c.timeline = {{30, {30, 1}}, {15, {30, 1}}};
  ASSERT_TRUE(clip_end(c).has_value());
  // The end is start plus duration: 30 + 15 = 45 at 30/1.
  EXPECT_EQ(*clip_end(c), (RationalTime{45, {30, 1}}));
  // max - 5 + 6 passes the int64 limit, so the sum reports TimeOverflow instead of wrapping.
  c.timeline = {{std::numeric_limits<std::int64_t>::max() - 5, {30, 1}}, {6, {30, 1}}};
  ASSERT_FALSE(clip_end(c).has_value());
  EXPECT_EQ(clip_end(c).error().kind(), ModelError::Kind::TimeOverflow);
  c.timeline = {{0, {30, 1}}, {6, {25, 1}}};
  ASSERT_FALSE(clip_end(c).has_value());
  // The mismatch error holds the duration's rate (25/1) first and the start's rate (30/1) second.
  EXPECT_EQ(clip_end(c).error(), (ModelError{ModelError::RateMismatch{{25, 1}, {30, 1}}}));
}

}  // namespace
}  // namespace pelorin::models
