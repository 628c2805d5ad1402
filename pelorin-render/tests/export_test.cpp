/*
 * Tests the export path in three layers. The first is the pure arithmetic that picks the output
 * side length, the frame count, and the audio sample span of each frame. The second is the frame
 * loop, driven through export_frames into a fake encoder that records what it receives. Its
 * progress callback gets (done, total) and stops the export by returning false. The third is whole
 * exports through export_project and export_with_progress, read back with ffprobe and ffmpeg from
 * the shell, so those tools must be on the path.
 */
#include "pelorin/render/export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "export_steps.hpp"
#include "pelorin/encoder/nv12_turn.hpp"
#include "project_fixture.hpp"
#include "renderer_fixture.hpp"

namespace pelorin::render {
namespace {

using models::CanvasAspect;
using models::Rational;
using models::RationalTime;
using models::TrackKind;
using testing::ProjectBuilder;
using testing::run;
using testing::shared_renderer;
using testing::TempDir;

// The largest signed tick count, used where durations and indices must saturate instead of
// wrapping.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// "codec_type,width,height,r_frame_rate,nb_read_frames" lines, one per stream.
std::string probe_streams(const std::string& path) {
  // -count_frames makes nb_read_frames the number of frames actually decoded rather than a header
  // value. 2>&1 folds any error text into the returned string, so a failed probe shows up in the
  // comparison. The path is placed inside single quotes for the shell.
  return run("ffprobe -v error -count_frames -show_entries stream=codec_type,width,height,r_frame_rate,nb_read_frames"
             " -of csv=p=0 '" + path + "' 2>&1");
}

// Records what the loop hands to the encoder.
struct FakeEncoder final : encoder::VideoEncoder {
  // Timestamp of each picture in the order written, filled by all three picture calls.
  std::vector<RationalTime> video;
  // Visible width and height of each picture, taken from the frame or from the NV12 rows.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<std::vector<std::uint8_t>> pictures;  // the composited RGBA, rows packed
  // finalize and finish are counted separately, so a test can tell a file that was finalised but
  // never put in place from one that was completed.
  int finalized = 0;
  int finished = 0;
  encoder::EncodeResult write_video(const core::Frame& frame) override {
    video.push_back(frame.timestamp);
    sizes.emplace_back(frame.visible.width, frame.visible.height);
    EXPECT_EQ(frame.format, core::PixelFormat::Rgba8);
    EXPECT_NE(frame.planes(), nullptr);
    if (frame.planes()) {
      const core::Plane& plane = (*frame.planes())[0];
      // The RGBA plane must carry no padding beyond the coded width: 4 bytes per pixel, e.g. a
      // stride of 128 bytes for 32 pixels.
      EXPECT_EQ(plane.stride, std::uint64_t{frame.coded_width} * 4);
      const std::size_t row = std::size_t{frame.visible.width} * 4;
      std::vector<std::uint8_t>& p = pictures.emplace_back();
      // Copies only the visible width of each row, dropping any stride padding. It stops at the
      // first row whose end would pass the plane's data, so a short plane gives a short picture
      // that then fails the size check, instead of a read past the buffer.
      for (std::uint32_t y = 0; y < frame.visible.height && (y + 1) * plane.stride <= plane.data.size(); ++y)
        p.insert(p.end(), plane.data.begin() + y * plane.stride, plane.data.begin() + y * plane.stride + row);
    }
    return {};
  }
  encoder::EncodeResult write_video_nv12(const encoder::Nv12Rows& rows, RationalTime time) override {
    video.push_back(time);
    const encoder::PictureSize shown = encoder::picture_size(rows);
    sizes.emplace_back(shown.width, shown.height);
    return {};
  }
  // The RGBA overlay and its rectangles are ignored; only time and size are recorded, exactly as
  // for plain NV12 rows.
  encoder::EncodeResult write_video_overlaid(const encoder::Nv12Rows& rows, const core::RgbaRows&,
                                             std::span<const encoder::PictureRect>, RationalTime time) override {
    return write_video_nv12(rows, time);
  }
  // Every call returns an Unsupported error, so the loop tests here build only projects with
  // nothing to hear.
  encoder::EncodeResult write_audio(std::span<const float>, RationalTime) override {
    return std::unexpected(encoder::EncodeError{encoder::EncodeErrorKind::Unsupported, "no audio"});
  }
  encoder::EncodeResult finalize() override {
    ++finalized;
    return {};
  }
  encoder::EncodeResult finish() override {
    ++finished;
    return {};
  }
};

// The sizer lasts one tick, so an export is as long as the test's own clips make it.
ProjectBuilder small_project(std::uint32_t w, std::uint32_t h) { return testing::small_canvas(w, h, 1); }

// export_side keeps a side even and at least 2. Odd values drop by one and anything below 2
// becomes 2, e.g. 1921 gives 1920, 1 and 0 give 2, and the largest 32-bit value gives one less.
TEST(ExportArithmetic, Sides) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1921, 1920}, {1080, 1080}, {5, 4}, {4, 4},
                                                           {3, 2},       {1, 2},       {0, 2}, {0xFFFFFFFF, 0xFFFFFFFE}};
  for (const auto& [in, out] : cases) EXPECT_EQ(export_side(in), out) << in;
}

// The count is the duration in seconds times the output rate, rounded up. For example, 3 ticks at
// 60/1 is 0.05 s, and times 30 that is 1.5, so 2 frames. A non-positive duration, a zero duration
// rate or a negative output rate all give 0.
TEST(ExportArithmetic, FrameCount) {
  const struct {
    RationalTime duration;
    Rational rate;
    std::uint64_t frames;
  } cases[] = {
      {{90, {30, 1}}, {30, 1}, 90},
      {{90, {30, 1}}, {60, 1}, 180},
      {{3, {60, 1}}, {30, 1}, 2},  // 1.5 rounds up
      {{100, {30, 1}}, {30000, 1001}, 100},  // 99.9
      {{0, {30, 1}}, {30, 1}, 0},
      {{-5, {30, 1}}, {30, 1}, 0},
      {{5, {0, 1}}, {30, 1}, 0},
      {{5, {30, 1}}, {30, -1}, 0},
      {{kMax, {1, 1}}, {30, 1}, std::uint64_t(kMax)},  // saturates instead of wrapping
  };
  for (const auto& c : cases) EXPECT_EQ(export_frame_count(c.duration, c.rate), c.frames) << c.duration.value;
}

// Each span is a start sample and a length at 48000 samples a second, as these numbers show. Frame
// i starts at floor(i * 48000 / rate) and lasts until the next frame starts. At 30000/1001 a frame
// is 1601.6 samples, so the starts are 0, 1601 and 3203, and the lengths 1601, 1602 and 1601.
TEST(ExportArithmetic, SampleSpans) {
  const struct {
    std::uint64_t index;
    Rational rate;
    SampleSpan span;
  } cases[] = {
      {0, {30000, 1001}, {0, 1601}},
      {1, {30000, 1001}, {1601, 1602}},
      {2, {30000, 1001}, {3203, 1601}},
      {0, {30, 1}, {0, 1600}},
      {7, {30, 1}, {11200, 1600}},
      {3, {0, 1}, {0, 0}},
      {3, {30, 0}, {0, 0}},
      {0, {1, 2147483647}, {0, 2147483647LL * 48000}},  // one frame of 68 years
      {std::uint64_t(kMax), {30, 1}, {kMax, 0}},
      {std::numeric_limits<std::uint64_t>::max(), {1, 1}, {kMax, 0}},
  };
  // A zero numerator or denominator gives an empty span at 0. An index whose start would pass the
  // int64 range is clamped to the largest start with length 0. A single frame at 1/2147483647
  // still fits, at 2147483647 * 48000 samples.
  for (const auto& c : cases) EXPECT_EQ(frame_sample_span(c.index, c.rate), c.span) << c.index;
}

// A three-tick red solid at 30/1 gives three pictures at ticks 0, 1 and 2, and one finish. The
// callback is called before each frame and once more when done equals total, so three frames give
// four reports.
TEST(ExportLoop, RendersEveryFrameAtItsTimeAndFinishes) {
  ProjectBuilder b = small_project(32, 18);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid({255, 0, 0, 255}), 0, 3);
  FakeEncoder enc;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  auto n = export_frames(shared_renderer(), b.project, enc, 32, 18, {30, 1}, [&](std::uint64_t d, std::uint64_t t) {
    calls.emplace_back(d, t);
    return true;
  });
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(enc.video, (std::vector<RationalTime>{{0, {30, 1}}, {1, {30, 1}}, {2, {30, 1}}}));
  EXPECT_EQ(enc.sizes[0], (std::pair<std::uint32_t, std::uint32_t>{32, 18}));
  EXPECT_EQ(enc.finished, 1);
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

  // Another size goes through the scaled render.
  FakeEncoder other;
  // An empty callback is accepted. At 60/1 the same three ticks of 30/1 become 6 frames, rendered
  // at 16 x 16 rather than the canvas size.
  ASSERT_TRUE(export_frames(shared_renderer(), b.project, other, 16, 16, {60, 1}, {}));
  EXPECT_EQ(other.video.size(), 6u);
  EXPECT_EQ(other.sizes[0], (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
}

// Refusing the very first report, (0, total), writes nothing and never finishes. Refusing once
// done reaches 2 leaves exactly two pictures written.
TEST(ExportLoop, CancellationUpToTheLastReport) {
  ProjectBuilder b = small_project(16, 16);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid({255, 0, 0, 255}), 0, 4);

  FakeEncoder first;
  auto n = export_frames(shared_renderer(), b.project, first, 16, 16, {30, 1}, [](std::uint64_t, std::uint64_t) {
    return false;
  });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "export cancelled");
  EXPECT_TRUE(first.video.empty());
  EXPECT_EQ(first.finished, 0);

  FakeEncoder later;
  n = export_frames(shared_renderer(), b.project, later, 16, 16, {30, 1},
                    [](std::uint64_t d, std::uint64_t) { return d < 2; });
  ASSERT_FALSE(n);
  EXPECT_EQ(later.video.size(), 2u);

  FakeEncoder last;  // refusing at (total, total) stops after the file is finalised, before it is in place
  n = export_frames(shared_renderer(), b.project, last, 16, 16, {30, 1},
                    [](std::uint64_t d, std::uint64_t t) { return d < t; });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "export cancelled");
  // All four pictures are written and finalize runs, but finish is never called.
  EXPECT_EQ(last.video.size(), 4u);
  EXPECT_EQ(last.finalized, 1);
  EXPECT_EQ(last.finished, 0);
}

// With no clips the total is 0. There is a single (0, 0) report and no pictures, and the encoder
// is still finished once.
TEST(ExportLoop, EmptyTimelineStillFinishes) {
  ProjectBuilder b({30, 1}, CanvasAspect::Ratio16x9);
  FakeEncoder enc;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  auto n = export_frames(shared_renderer(), b.project, enc, 1920, 1080, {30, 1}, [&](std::uint64_t d, std::uint64_t t) {
    calls.emplace_back(d, t);
    return true;
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(enc.finished, 1);
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

// A second clip has its range timed at 25/1 while the export runs at 30/1. The export fails with a
// Model error, and finish is never called on the encoder.
TEST(ExportLoop, RenderFailureStopsWithoutFinishing) {
  ProjectBuilder b = small_project(16, 16);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid({255, 0, 0, 255}), 0, 2);
  auto odd = ProjectBuilder::solid({0, 0, 255, 255});
  odd.timeline = models::TimeRange{{2, {25, 1}}, {2, {25, 1}}};
  ASSERT_TRUE(models::insert_clip(b.project.timeline, b.track(TrackKind::Sticker), std::move(odd)));
  FakeEncoder enc;
  auto n = export_frames(shared_renderer(), b.project, enc, 16, 16, {30, 1}, {});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), RenderError::Kind::Model);
  EXPECT_EQ(enc.finished, 0);
}

TEST(ExportLoop, PaletteVideoReachesTheEncoderInItsOwnColoursAfterAPreview) {
  // Dithered, with a palette of its own in every picture: each pixel differs from its
  // neighbours, each picture's colours from the one before.
  TempDir dir;
  constexpr std::uint32_t w = 64, h = 36;
  constexpr std::int64_t frames = 6;
  const std::string path = testing::make_media(
      dir, "palettes.avi",
      "-f lavfi -i testsrc2=s=64x36:r=30:d=0.2 -filter_complex "
      "'split[a][b];[a]palettegen=stats_mode=single:max_colors=64[p];[b][p]paletteuse=new=1' "
      "-c:v rawvideo -pix_fmt pal8");
  ASSERT_FALSE(path.empty());
  const std::string rgb = dir.file("expected.rgb");
  // The reference pictures are ffmpeg's own rgb24 decode of the same file: 3 bytes per pixel, six
  // pictures back to back.
  run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 '" + rgb + "' 2>&1");
  std::ifstream in(rgb, std::ios::binary);
  const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t pixels = std::size_t{w} * h;
  // 64 * 36 pixels * 3 bytes * 6 pictures = 41472 bytes.
  ASSERT_EQ(expected.size(), pixels * 3 * frames);

  ProjectBuilder b = small_project(w, h);
  b.put(b.track(TrackKind::Video), b.media_clip(b.media(path, w, h), 0, frames), 0, frames);
  // A preview of the last picture first: the export then goes back to the first.
  ASSERT_TRUE(render_frame(shared_renderer(), b.project, RationalTime{frames - 1, {30, 1}}));
  FakeEncoder enc;
  ASSERT_TRUE(export_frames(shared_renderer(), b.project, enc, w, h, {30, 1}, {}));
  ASSERT_EQ(enc.pictures.size(), std::size_t{frames});
  for (std::size_t i = 0; i < enc.pictures.size(); ++i) {
    const std::vector<std::uint8_t>& got = enc.pictures[i];
    ASSERT_EQ(got.size(), pixels * 4);
    std::size_t off = 0;
    int worst = 0;
    // For each pixel the largest of the red, green and blue differences counts. The pixel is off
    // if that exceeds 1, and worst is kept for the failure message. Alpha is not compared.
    for (std::size_t p = 0; p < pixels; ++p) {
      int most = 0;
      for (std::size_t c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int{got[p * 4 + c]} - int{expected[(i * pixels + p) * 3 + c]}));
      off += most > 1;
      worst = std::max(worst, most);
    }
    EXPECT_EQ(off, 0u) << "picture " << i << ": off by up to " << worst;
  }
}

// Five ticks of red at 64 x 36 must give an MP4 with a single video stream of five frames at 30/1.
TEST(ExportFile, ShortProjectReadsBackWithFfprobe) {
  TempDir dir;
  ProjectBuilder b = small_project(64, 36);
  const auto t = b.track(TrackKind::Sticker);
  b.put(t, ProjectBuilder::solid({255, 0, 0, 255}), 0, 5);
  const std::string path = dir.file("out.mp4");
  auto n = export_project(shared_renderer(), b.project, path);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 5u);
  EXPECT_EQ(probe_streams(path), "video,64,36,30/1,5\n");  // no audio stream: nothing is heard

  // A requested odd size is encoded even and, equal to the output size, rendered unscaled.
  const std::string odd = dir.file("odd.mp4");
  // 65 x 37 is requested at 25/1, and export_side turns it into 64 x 36.
  n = export_with_progress(shared_renderer(), b.project, odd, 65, 37, {25, 1}, {});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 4u);  // 5 frames at 30/1 are 4.17 at 25/1
  EXPECT_EQ(probe_streams(odd), "video,64,36,25/1,4\n");
}

TEST(ExportFile, StoppingAtTheLastReportKeepsTheOldFile) {
  TempDir dir;
  ProjectBuilder b = small_project(16, 16);
  b.put(b.track(TrackKind::Sticker), ProjectBuilder::solid({255, 0, 0, 255}), 0, 3);
  const std::string path = dir.file("out.mp4");
  { std::ofstream(path) << "old export"; }
  auto n = export_with_progress(shared_renderer(), b.project, path, 16, 16, {30, 1},
                                [](std::uint64_t d, std::uint64_t t) { return d < t; });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "export cancelled");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old export");
  // The directory holds only the old file, so nothing written along the way is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ExportFile, HeardClipGivesAnAudioStream) {
  TempDir dir;
  const std::string wav = dir.file("tone.wav");
  // One second of 440 Hz tone in two channels at 48000 Hz. As media it is given ticks of 1/1000 s
  // and a length of 1000.
  run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 '" + wav + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(wav));
  ProjectBuilder b = small_project(64, 36);
  const auto tone = b.media(wav, 0, 0, /*has_audio=*/true, false, {1000, 1}, 1000);
  const auto music = b.track(TrackKind::Audio);
  b.put(music, b.media_clip(tone, 0, 200), 0, 6);  // outlasts every picture clip
  const std::string path = dir.file("sound.mp4");
  auto n = export_project(shared_renderer(), b.project, path);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 6u);
  const std::string streams = probe_streams(path);
  // rfind at 0 checks that the probe output begins with the video line; the audio line must follow
  // after a newline.
  EXPECT_EQ(streams.rfind("video,64,36,30/1,6\n", 0), 0u) << streams;
  EXPECT_NE(streams.find("\naudio,"), std::string::npos) << streams;
  // Not silence: the tone is mixed in.
  const std::string level = run("ffmpeg -v info -i '" + path + "' -map 0:a -af volumedetect -f null - 2>&1 | grep max_volume");
  const auto at = level.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << level;
  // 12 is the length of "max_volume: ", so the number right after it is parsed as the peak in dB.
  EXPECT_GT(std::stod(level.substr(at + 12)), -30.0) << level;  // the tone peaks near -18 dB
}

// Peak level in dB of the exported sound between two times, as ffmpeg measures it.
double peak_db(const std::string& path, double from, double to) {
  // atrim cuts the audio to the from..to seconds before volumedetect measures the peak.
  const std::string level = run("ffmpeg -v info -i '" + path + "' -map 0:a -af atrim=" + std::to_string(from) + ":" +
                                std::to_string(to) + ",volumedetect -f null - 2>&1 | grep max_volume");
  const auto at = level.find("max_volume: ");
  // A missing measurement returns 0 dB, so a check for silence fails rather than passing by
  // accident.
  return at == std::string::npos ? 0.0 : std::stod(level.substr(at + 12));
}

TEST(ExportFile, SoundStartsWhereItsClipStartsAndFollowsItsSourceRange) {
  TempDir dir;
  // One second of silence, then one second of tone: a clip whose source starts at 1 s hears
  // the tone at once.
  const std::string wav = dir.file("late.wav");
  // Silence and tone are concatenated into one two-second stereo file.
  run("ffmpeg -v error -y -f lavfi -i anullsrc=r=48000:cl=stereo:d=1 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=1 -filter_complex '[1]aformat=channel_layouts=stereo[s];"
      "[0][s]concat=n=2:v=0:a=1' '" + wav + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(wav));
  ProjectBuilder b = small_project(16, 16);
  const auto tone = b.media(wav, 0, 0, /*has_audio=*/true, false, {1000, 1}, 2000);
  // The source starts at 1000 ticks of 1/1000 s and lasts 500. It is placed at timeline tick 30
  // for 15 ticks, so the export runs 45 frames.
  b.put(b.track(TrackKind::Audio), b.media_clip(tone, 1000, 500), 30, 15);  // 1 s to 1.5 s
  const std::string path = dir.file("late.mp4");
  auto n = export_project(shared_renderer(), b.project, path);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 45u);
  EXPECT_LT(peak_db(path, 0.0, 0.9), -60.0);
  EXPECT_GT(peak_db(path, 1.1, 1.4), -30.0);
}

TEST(ExportFile, MissingAudioFileFailsTheExport) {
  TempDir dir;
  ProjectBuilder b = small_project(16, 16);
  // The media points to a WAV that is never created.
  const auto gone = b.media(dir.file("gone.wav"), 0, 0, true, false, {1000, 1}, 1000);
  b.put(b.track(TrackKind::Audio), b.media_clip(gone, 0, 100), 0, 3);
  auto n = export_project(shared_renderer(), b.project, dir.file("out.mp4"));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), RenderError::Kind::Decode);
  // The message must start with the decode wording and the failing path, whatever reason follows.
  EXPECT_EQ(n.error().message().rfind("decode error: decode failed: open audio source " + dir.file("gone.wav") + ": ", 0),
            0u)
      << n.error().message();
}

TEST(ExportFile, EncoderRefusalComesBackWrapped) {
  TempDir dir;
  ProjectBuilder b = small_project(16, 16);
  // An unknown extension makes the encoder refuse the output, and the error keeps its Encode kind.
  auto n = export_project(shared_renderer(), b.project, dir.file("out.unknown-extension"));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), RenderError::Kind::Encode);
  EXPECT_EQ(n.error().message().rfind("encode error: ", 0), 0u) << n.error().message();
}

}  // namespace
}  // namespace pelorin::render
