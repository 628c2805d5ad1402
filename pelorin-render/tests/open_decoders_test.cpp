// What the renderer holds open for a project of many media files, and what a frame asked for
// again costs: decoders stay bounded by what one frame shows, one closed and opened again
// gives the same pictures, and the picture a decoder delivered is drawn again without a seek.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "export_steps.hpp"
#include "frame_pass.hpp"
#include "pelorin/core/events.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/render/renderer.hpp"
#include "project_fixture.hpp"
#include "renderer_fixture.hpp"
#include "renderer_state.hpp"

namespace pelorin::render {
namespace {

using models::RationalTime;
using models::TrackKind;
using testing::ProjectBuilder;
using testing::run;
using testing::small_canvas;
using testing::TempDir;

constexpr std::int64_t kClipFrames = 10;

// Events of one kind seen while it lives; `about` narrows them to those naming a path.
struct EventCount {
  events::ScopedCapture capture;
  std::size_t operator()(std::string_view message, const std::string& about = {}) const {
    std::size_t n = 0;
    for (const auto& r : capture.records())
      n += r.message == message && (about.empty() || r.fields.find(about) != std::string::npos);
    return n;
  }
};

// Clips of kClipFrames frames placed end to end, each from a file of its own whose every frame
// differs from the others.
struct ManyFiles {
  TempDir dir;
  ProjectBuilder b = small_canvas(32, 32);
  std::vector<std::string> paths;

  explicit ManyFiles(int files) {
    const auto track = b.track(TrackKind::Video);
    for (int i = 0; i < files; ++i) {
      const std::string path = dir.file("clip" + std::to_string(i) + ".mp4");
      // Bars that move with the frame number N, in a colour of the file's own.
      run("ffmpeg -v error -y -f lavfi -i color=c=black:s=32x32:r=30 -vf \"geq=lum='mod(X*8+N*24,256)':cb=" +
          std::to_string(64 + i * 9) + ":cr=128\" -frames:v " + std::to_string(kClipFrames) +
          " -g 4 -c:v libx264 -pix_fmt yuv420p '" + path + "' 2>&1");
      if (!std::filesystem::exists(path)) return;
      paths.push_back(path);
      const auto media = b.media(path, 32, 32, false, false, {30, 1}, kClipFrames);
      b.put(track, b.media_clip(media, 0, kClipFrames), i * kClipFrames, kClipFrames);
    }
  }
  bool ok(int files) const { return paths.size() == static_cast<std::size_t>(files); }
};

std::vector<std::uint8_t> drawn(Renderer& r, const ProjectBuilder& b, std::int64_t tick) {
  auto image = render_frame(r, b.project, RationalTime{tick, b.rate()});
  EXPECT_TRUE(image) << image.error().message();
  return image ? std::move(image->pixels) : std::vector<std::uint8_t>{};
}

// Counts the pictures an export hands over and the decoders open at each.
struct CountingEncoder final : encoder::VideoEncoder {
  Renderer* renderer = nullptr;
  std::size_t pictures = 0;
  std::size_t most_open = 0;
  encoder::EncodeResult note() {
    ++pictures;
    most_open = std::max(most_open, state_of(*renderer).decoders.size());
    return {};
  }
  encoder::EncodeResult write_video(const core::Frame&) override { return note(); }
  encoder::EncodeResult write_video_nv12(const encoder::Nv12Rows&, RationalTime) override { return note(); }
  encoder::EncodeResult write_video_overlaid(const encoder::Nv12Rows&, const core::RgbaRows&,
                                             std::span<const encoder::PictureRect>, RationalTime) override {
    return note();
  }
  encoder::EncodeResult write_audio(std::span<const float>, RationalTime) override { return {}; }
  encoder::EncodeResult finish() override { return {}; }
};

TEST(OpenDecoders, AFrameOfEachOfManyFilesAndAnExportKeepFewOpen) {
  constexpr int kFiles = 12;
  ManyFiles f(kFiles);
  ASSERT_TRUE(f.ok(kFiles));
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  Renderer& r = *made;
  EventCount opened;
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_FALSE(drawn(r, f.b, i * kClipFrames + 5).empty());
    EXPECT_LE(state_of(r).decoders.size(), 1 + kSpareDecoders) << "after clip " << i;
  }
  EXPECT_EQ(opened("opened video decoder"), static_cast<std::size_t>(kFiles));

  CountingEncoder enc;
  enc.renderer = &r;
  ASSERT_TRUE(export_frames(r, f.b.project, enc, 32, 32, {30, 1}, {}));
  EXPECT_EQ(enc.pictures, static_cast<std::size_t>(kFiles * kClipFrames));
  // Each clip's decoder closes once its last frame is drawn.
  EXPECT_EQ(enc.most_open, 1u);
  EXPECT_EQ(state_of(r).decoders.size(), 1u);
}

// Frames of the first clip forwards, a jump ahead and a seek back, drawn once with the decoder
// opened for them and once more after it was closed to make room for others.
TEST(OpenDecoders, ADecoderOpenedAgainGivesTheSamePictures) {
  constexpr int kFiles = 2 + static_cast<int>(kSpareDecoders);
  ManyFiles f(kFiles);
  ASSERT_TRUE(f.ok(kFiles));
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  Renderer& r = *made;
  const std::vector<std::int64_t> ticks = {0, 1, 2, 3, 8, 2, 3, 9, 5};
  std::vector<std::vector<std::uint8_t>> first;
  for (std::int64_t t : ticks) first.push_back(drawn(r, f.b, t));
  ASSERT_NE(first[0], first[1]);
  for (int i = 1; i < kFiles; ++i) ASSERT_FALSE(drawn(r, f.b, i * kClipFrames).empty());

  EventCount opened;
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(drawn(r, f.b, ticks[i]), first[i]) << "tick " << ticks[i];
  EXPECT_EQ(opened("opened video decoder", f.paths[0]), 1u);
}

// A moving picture under a solid that an edit moves: the preview loop of a paused frame.
struct EditedFrame {
  TempDir dir;
  ProjectBuilder b = small_canvas(64, 36);
  models::ClipId solid;
  bool ok = false;

  EditedFrame() {
    const std::string mp4 = dir.file("moving.mp4");
    // Key frames 30 frames apart, as a camera writes them: a seek decodes from far back.
    run("ffmpeg -v error -y -f lavfi -i testsrc2=s=64x36:r=30 -frames:v 40 -g 30 -c:v libx264 -pix_fmt yuv420p '" +
        mp4 + "' 2>&1");
    if (!std::filesystem::exists(mp4)) return;
    const auto video = b.media(mp4, 64, 36, false, false, {30, 1}, 40);
    b.put(b.track(TrackKind::Video), b.media_clip(video, 0, 40), 0, 40);
    auto square = ProjectBuilder::solid({200, 40, 90, 255});
    square.transform.scale = models::ScalarParam::constant(0.25f);
    solid = b.put(b.track(TrackKind::Sticker), std::move(square), 0, 40);
    ok = true;
  }

  void move_solid(float x) {
    if (models::Clip* clip = models::find_clip(b.project.timeline, solid))
      clip->transform.position = models::Vec2Param::constant({x, 0.0f});
  }
};

std::vector<std::uint8_t> previewed(Renderer& r, const ProjectBuilder& b, std::int64_t tick) {
  const RationalTime at{tick, b.rate()};
  auto scene = build_scene(b.project, at);
  EXPECT_TRUE(scene);
  if (!scene) return {};
  compositor::ImageSink sink;
  auto done = render_scene_ahead(r, b.project, *scene, at, sink);
  EXPECT_TRUE(done) << done.error().message();
  return done && sink.image ? std::move(sink.image->pixels) : std::vector<std::uint8_t>{};
}

// The frame after an edit is the one a renderer of its own draws, and costs no seek: whether
// the frame was asked for once, or reached by playing (when the frame after it has been
// rendered ahead, and its decoder is past it).
TEST(SameFrameAgain, AnEditedFrameIsDrawnAgainWithoutASeek) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> before;  // requests before the paused frame
  };
  const Case cases[] = {{"asked once", {}}, {"reached by playing", {30, 31, 32, 33}}};
  constexpr std::int64_t kPaused = 34;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditedFrame f;
    ASSERT_TRUE(f.ok);
    auto made = new_renderer();
    ASSERT_TRUE(made) << made.error().message();
    Renderer& r = *made;
    for (std::int64_t t : c.before) ASSERT_FALSE(previewed(r, f.b, t).empty());
    const std::vector<std::uint8_t> unedited = previewed(r, f.b, kPaused);
    ASSERT_FALSE(unedited.empty());

    EventCount seeks;
    f.move_solid(0.3f);
    const std::vector<std::uint8_t> edited = previewed(r, f.b, kPaused);
    EXPECT_NE(edited, unedited);
    f.move_solid(0.0f);
    EXPECT_EQ(previewed(r, f.b, kPaused), unedited);
    EXPECT_EQ(seeks("video seek"), 0u);

    f.move_solid(0.3f);
    auto other = new_renderer();
    ASSERT_TRUE(other) << other.error().message();
    EXPECT_EQ(edited, drawn(*other, f.b, kPaused));
  }
}

}  // namespace
}  // namespace pelorin::render
