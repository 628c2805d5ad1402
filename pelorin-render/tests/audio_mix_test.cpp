/*
 * Tests the audio mixdown: tick-to-sample conversion, the choice of clips collect_audio_segments
 * hears, and the samples mix_audio_block writes. FakeSource stands in for a decoder, giving a
 * constant stereo value, landing seeks late by a set lag and ending at a set length, while
 * FakeOpener copies a per-path template into each opened source and counts opens and seeks.
 * AudioProject builds projects on one audio track with two 30/1 media, and mix() runs one block
 * into a buffer. At 30/1 a tick is 1600 samples, the sample counts below being multiples of 48000
 * per second.
 */
#include "pelorin/render/audio_mix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "audio_segments.hpp"
#include "pelorin/render/error.hpp"
#include "project_fixture.hpp"

namespace pelorin::render {
namespace {

using models::Rational;
using models::TrackKind;
using testing::ProjectBuilder;

// A stereo source whose sample i holds (value, -value) for i < length. It lands seeks at
// `lag` samples past the asked index, as a decoder that can only stop on packet bounds.
struct FakeSource final : MixSource {
  // Left sample; the right one is its negation, so a test can check both channels.
  float value = 0.5f;
  // Sample index at which the source ends; by default it never ends.
  std::int64_t length = std::numeric_limits<std::int64_t>::max();
  // How far past the asked index a seek lands.
  std::int64_t lag = 0;
  std::int64_t pos = 0;
  // Shared by every source one opener makes, so a test sees all seeks in order.
  std::vector<std::int64_t>* seeks = nullptr;

  std::expected<void, core::DecodeError> seek(std::int64_t index) override {
    if (seeks) seeks->push_back(index);
    // The landing point is what position() then reports.
    pos = index + lag;
    return {};
  }
  std::optional<std::int64_t> position() const override { return pos; }
  std::expected<std::size_t, core::DecodeError> read(std::span<float> out) override {
    std::size_t n = 0;
    // Counts stereo frames, two floats each; it stops short at `length`, which the mixer sees as
    // the end of the media.
    for (; n < out.size() / 2 && pos < length; ++n, ++pos) {
      out[2 * n] = value;
      out[2 * n + 1] = -value;
    }
    return n;
  }
};

FakeSource of_value(float v) {
  FakeSource s;
  s.value = v;
  return s;
}

// Opens a FakeSource per path, configured by the test.
struct FakeOpener {
  // Templates by path; each open copies one, so every source has its own position.
  std::map<std::string, FakeSource> templates;
  std::vector<std::int64_t> seeks;
  int opened = 0;
  MixSourceOpener opener() {
    // Captures this, so the FakeOpener must outlive any mixdown using the opener.
    return [this](const std::string& path) -> std::expected<std::unique_ptr<MixSource>, core::DecodeError> {
      auto it = templates.find(path);
      // An unknown path fails with a message that OpenFailureNamesThePath checks word for word.
      if (it == templates.end()) return std::unexpected(core::open_error(path + ": nope"));
      ++opened;
      auto s = std::make_unique<FakeSource>(it->second);
      s->seeks = &seeks;
      return s;
    };
  }
};

struct AudioProject : ProjectBuilder {
  models::TrackId audio = track(TrackKind::Audio);
  models::MediaId wav = media("/a.wav", 0, 0, true, false, {30, 1}, 100000);
  models::MediaId wav2 = media("/b.wav", 0, 0, true, false, {30, 1}, 100000);

  models::ClipId clip(std::int64_t start, std::int64_t length, models::MediaId m = {}, std::int64_t source_start = 0) {
    // A default MediaId has value 0 and selects the first wav.
    return put(audio, media_clip(m.value ? m : wav, source_start, length), start, length);
  }
  models::Clip& get(models::ClipId id) { return *models::find_clip(project.timeline, id); }
};

std::vector<float> mix(AudioMixdown& m, std::int64_t first, std::int64_t n) {
  // Prefilled with 7.0 so a sample the mixer left unwritten shows up instead of passing as
  // silence.
  std::vector<float> buffer(static_cast<std::size_t>(n) * 2, 7.0f);
  auto done = mix_audio_block(m, first, buffer);
  EXPECT_TRUE(done.has_value()) << (done ? "" : core::format_decode_error(done.error()));
  return buffer;
}

TEST(TicksToSamples, ExactTruncatedAndSaturated) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t ticks;
    Rational rate;
    std::int64_t samples;
  } cases[] = {
      {1, {30, 1}, 1600},          {3, {30000, 1001}, 4804},  // 4804.8 truncated
      {-1, {30000, 1001}, -1601},  // toward zero
      {7, {0, 1}, 0},              {7, {30, 0}, 0},           {7, {-30, 1}, 0},
      {kMax, {30, 1}, kMax},       {kMin, {30, 1}, kMin},     {kMax / 1600, {30, 1}, kMax / 1600 * 1600},
  };
  for (const auto& c : cases) EXPECT_EQ(ticks_to_samples(c.ticks, c.rate), c.samples) << c.ticks;
}

TEST(CollectAudioSegments, WhichClipsAreHeard) {
  AudioProject p;
  const auto heard = p.clip(0, 30);
  // Clips with speed, reversal, zero constant volume, denoise or any speed curve, even a
  // one-keyframe 1.0, are expected to be left out.
  p.get(p.clip(30, 30)).speed = {2, 1};
  p.get(p.clip(60, 30)).reversed = true;
  p.get(p.clip(90, 30)).volume = models::ScalarParam::constant(0.0f);
  p.get(p.clip(120, 30)).denoise = true;
  p.get(p.clip(150, 30)).speed_curve = models::ScalarParam::constant(1.5f);
  p.get(p.clip(180, 30)).speed_curve = models::ScalarParam::keyframed({{0, 1.0f, {}}});
  const auto ramp = p.clip(210, 30);
  // This clip is heard; its volume keyframes and fades come out in samples.
  p.get(ramp).volume = models::ScalarParam::keyframed({{0, 1.0f, {}}, {30, 0.0f, {}}});
  p.get(ramp).fade_in = 3;
  p.get(ramp).fade_out = 6;

  const auto muted = p.track(TrackKind::Audio, true, /*muted=*/true);
  p.put(muted, p.media_clip(p.wav, 0, 30), 0, 30);
  const auto disabled = p.track(TrackKind::Audio, /*enabled=*/false);
  // A disabled audio track is still expected to be heard: the clip at 300 appears as the last
  // segment.
  p.put(disabled, p.media_clip(p.wav2, 0, 30), 300, 30);
  const auto video = p.track(TrackKind::Video);
  const auto silent = p.media("/silent.mp4", 64, 36, /*has_audio=*/false);
  p.put(video, p.media_clip(silent, 0, 30), 0, 30);
  const auto linked = p.put(video, p.media_clip(p.wav, 0, 30), 30, 30);
  p.get(linked).link = 9;
  // Of the video track's clips neither is expected among the segments: the silent media has no
  // sound, and the clip at 30 shares link 9 with the audio clip at 400.
  p.get(p.clip(400, 30)).link = 9;  // the Audio track plays the linked clip's sound

  auto m = collect_audio_segments(p.project);
  ASSERT_TRUE(m.has_value());
  std::vector<std::int64_t> starts;
  for (const auto& s : m->segments) starts.push_back(s.start);
  // The main track's heard clips come first in time order, then the disabled track's clip at 300.
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 210 * 1600, 400 * 1600, 300 * 1600}));
  EXPECT_EQ(m->segments[0].path, "/a.wav");
  EXPECT_EQ(m->segments[0].end, 30 * 1600);
  const AudioSegment& r = m->segments[1];
  EXPECT_EQ(r.fade_in, 3 * 1600);
  EXPECT_EQ(r.fade_out, 6 * 1600);
  ASSERT_TRUE(r.volume.is_keyframed());
  EXPECT_EQ((*r.volume.keyframes())[1].t, 30 * 1600);
  EXPECT_EQ(m->segments[3].path, "/b.wav");
  (void)heard;
}

TEST(CollectAudioSegments, NothingHeardGivesNoMixdown) {
  AudioProject p;
  // With no heard clip, whether on an empty project, a muted video track or a sticker solid, no
  // mixdown is returned at all.
  EXPECT_FALSE(collect_audio_segments(p.project).has_value());
  const auto muted_video = p.track(TrackKind::Video, true, /*muted=*/true);
  p.put(muted_video, p.media_clip(p.wav, 0, 30), 0, 30);
  EXPECT_FALSE(collect_audio_segments(p.project).has_value());
  const auto stickers = p.track(TrackKind::Sticker);
  p.put(stickers, ProjectBuilder::solid({1, 2, 3, 255}), 0, 30);
  EXPECT_FALSE(collect_audio_segments(p.project).has_value());
}

TEST(CollectAudioSegments, TrackNamedTwiceInALoadedOrderIsHeardOnce) {
  AudioProject p;
  p.clip(0, 30);
  // A loaded order that repeats one track must not mix its clips twice.
  p.project.timeline.order = {p.audio, p.audio, p.audio};
  auto m = collect_audio_segments(p.project);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->segments.size(), 1u);
}

TEST(CollectAudioSegments, SourceStartAtTheMediaRate) {
  AudioProject p;
  const auto m25 = p.media("/c.wav", 0, 0, true, false, {25, 1}, 1000);
  p.clip(10, 20, m25, 50);  // 50 ticks at 25/1 = 2 s
  auto m = collect_audio_segments(p.project);
  ASSERT_TRUE(m.has_value());
  // 50 media ticks at 25/1 is 2 s = 96000 samples, while the start of 10 ticks at 30/1 is 16000.
  EXPECT_EQ(m->segments[0].source_start, 96000);
  EXPECT_EQ(m->segments[0].start, 16000);
}

TEST(MixAudioBlock, SpansGainsAndFades) {
  struct Case {
    const char* name;
    std::int64_t clip_start, clip_length;  // ticks at 30/1 (1600 samples each)
    float volume;
    std::int64_t fade_in, fade_out;  // ticks
    std::int64_t first, n;           // the block, in samples
    std::vector<std::pair<std::int64_t, float>> expect;  // buffer sample -> left value
  };
  const Case cases[] = {
      {"whole block", 0, 30, 1.0f, 0, 0, 0, 1600, {{0, 0.5f}, {1599, 0.5f}}},
      {"starts inside", 0, 30, 1.0f, 0, 0, -1000, 1600, {{0, 0.0f}, {999, 0.0f}, {1000, 0.5f}, {1599, 0.5f}}},
      {"ends inside", 0, 1, 1.0f, 0, 0, 1000, 1600, {{0, 0.5f}, {599, 0.5f}, {600, 0.0f}}},
      {"volume", 0, 30, 0.5f, 0, 0, 0, 4, {{0, 0.25f}, {3, 0.25f}}},
      {"fade in", 0, 60, 1.0f, 30, 0, 0, 48001, {{0, 0.0f}, {24000, 0.25f}, {48000, 0.5f}}},
      {"fade out", 0, 60, 1.0f, 0, 30, 48000, 48000, {{0, 0.5f}, {24000, 0.25f}, {47999, 0.5f / 48000}}},
      {"before the clip", 30, 30, 1.0f, 0, 0, 0, 1600, {{0, 0.0f}, {1599, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioProject p;
    const auto id = p.clip(c.clip_start, c.clip_length);
    p.get(id).volume = models::ScalarParam::constant(c.volume);
    p.get(id).fade_in = c.fade_in;
    p.get(id).fade_out = c.fade_out;
    FakeOpener fake;
    fake.templates["/a.wav"] = FakeSource{};
    auto m = collect_audio_segments(p.project, fake.opener());
    ASSERT_TRUE(m.has_value());
    // Shift the clip instead of the block where the block starts before 0.
    if (c.first < 0) {
      m->segments[0].start -= c.first;
      m->segments[0].end -= c.first;
    }
    // Blocks never start before 0; the negative start was modelled by moving the clip.
    const std::vector<float> out = mix(*m, std::max<std::int64_t>(c.first, 0), c.n);
    for (const auto& [i, left] : c.expect) {
      EXPECT_FLOAT_EQ(out[2 * i], left) << "sample " << i;
      EXPECT_FLOAT_EQ(out[2 * i + 1], -left) << "sample " << i;
    }
  }
}

TEST(MixAudioBlock, OverlappingClipsAreSummedAndClamped) {
  AudioProject p;
  const auto second = p.track(TrackKind::Audio);
  p.clip(0, 30);
  p.put(second, p.media_clip(p.wav2, 0, 30), 0, 30);
  FakeOpener fake;
  fake.templates["/a.wav"] = of_value(0.8f);
  fake.templates["/b.wav"] = of_value(0.8f);
  auto m = collect_audio_segments(p.project, fake.opener());
  ASSERT_TRUE(m.has_value());
  const auto out = mix(*m, 0, 16);
  // 0.8 + 0.8 = 1.6 is clamped to 1.0, and the right channel to -1.0.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
}

TEST(MixAudioBlock, SourceSeeksPositionsAndShortMedia) {
  AudioProject p;
  p.clip(0, 30, {}, 3);  // source starts at tick 3 = sample 4800
  FakeOpener fake;
  FakeSource s;
  s.length = 4800 + 1000;  // the media ends 1000 samples into the clip
  s.lag = 10;              // seeks land 10 samples late
  fake.templates["/a.wav"] = s;
  auto m = collect_audio_segments(p.project, fake.opener());
  ASSERT_TRUE(m.has_value());

  auto out = mix(*m, 0, 800);
  EXPECT_EQ(fake.opened, 1);
  // Source start 3 ticks = 4800 samples; the seek lands at 4810, so the first 10 outputs stay 0.
  EXPECT_EQ(fake.seeks, (std::vector<std::int64_t>{4800}));
  EXPECT_EQ(out[2 * 9], 0.0f);  // samples the source passed stay silent
  EXPECT_EQ(out[2 * 10], 0.5f);
  EXPECT_FALSE(m->segments[0].exhausted);

  out = mix(*m, 800, 800);  // the media ends at clip sample 1000
  // The second block's one seek asks for 4800 + 800 = 5600; output 200 is clip sample 1000, where
  // the media ends.
  EXPECT_EQ(fake.seeks.back(), 5600);
  EXPECT_EQ(out[2 * 199], 0.5f);
  EXPECT_EQ(out[2 * 200], 0.0f);
  EXPECT_TRUE(m->segments[0].exhausted);

  out = mix(*m, 1600, 800);  // never read again
  // An exhausted segment is neither sought nor reopened.
  EXPECT_EQ(fake.seeks.size(), 2u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(fake.opened, 1);
}

TEST(MixAudioBlock, SourcesOfPassedClipsAreClosed) {
  // Many short clips of one media, one after another (a clip is 30 ticks = 48000 samples).
  AudioProject p;
  constexpr int kClips = 40;
  for (int i = 0; i < kClips; ++i) p.clip(30 * i, 30);
  FakeOpener fake;
  fake.templates["/a.wav"] = FakeSource{};
  auto m = collect_audio_segments(p.project, fake.opener());
  ASSERT_TRUE(m.has_value());
  const auto open_sources = [&] {
    return std::count_if(m->segments.begin(), m->segments.end(), [](const AudioSegment& s) { return s.source != nullptr; });
  };
  // Each 48000-sample clip is opened once as blocks pass, and no more than two sources are open at
  // any block.
  for (std::int64_t first = 0; first < 48000 * kClips; first += 1600) {
    mix(*m, first, 1600);
    EXPECT_LE(open_sources(), 2) << first;
  }
  EXPECT_EQ(fake.opened, kClips);
  // A block before a closed clip opens its source again.
  const auto out = mix(*m, 0, 16);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(fake.opened, kClips + 1);
}

TEST(MixAudioBlock, OpenFailureNamesThePath) {
  AudioProject p;
  p.clip(0, 30);
  FakeOpener fake;  // knows no path
  auto m = collect_audio_segments(p.project, fake.opener());
  ASSERT_TRUE(m.has_value());
  std::vector<float> buffer(32);
  auto done = mix_audio_block(*m, 0, buffer);
  ASSERT_FALSE(done.has_value());
  // The error chain keeps the path at each level, down to the opener's own message.
  EXPECT_EQ(RenderError{done.error()}.message(),
            "decode error: decode failed: open audio source /a.wav: failed to open source: /a.wav: nope");
}

}  // namespace
}  // namespace pelorin::render
