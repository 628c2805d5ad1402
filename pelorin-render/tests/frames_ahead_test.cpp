// Frames asked for one after another: the next frame's pass renders while the caller works,
// and what the caller gets is exactly what a pass on its own draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "frame_pass.hpp"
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
using testing::shared_renderer;
using testing::small_canvas;
using testing::TempDir;

constexpr std::int64_t kFrames = 12;

// A moving picture (every source frame differs) under a solid that is moved by editing.
struct Fixture {
  TempDir dir;
  ProjectBuilder b = small_canvas(64, 36);
  models::ClipId solid;
  bool ok = false;

  Fixture() {
    const std::string mp4 = dir.file("moving.mp4");
    // Grey bars that move with the frame number N.
    run("ffmpeg -v error -y -f lavfi -i color=c=black:s=64x36:r=30 -vf \"geq=lum='mod(X*8+N*24,256)':cb=128:cr=128\" "
        "-frames:v " + std::to_string(kFrames) + " -c:v libx264 -pix_fmt yuv420p '" + mp4 + "' 2>&1");
    if (!std::filesystem::exists(mp4)) return;
    const auto video = b.media(mp4, 64, 36, false, false, {30, 1}, kFrames);
    b.put(b.track(TrackKind::Video), b.media_clip(video, 0, kFrames), 0, kFrames);
    auto square = ProjectBuilder::solid({200, 40, 90, 255});
    square.transform.scale = models::ScalarParam::constant(0.25f);
    solid = b.put(b.track(TrackKind::Sticker), std::move(square), 0, kFrames);
    ok = true;
  }

  // A clip of a file that is not there, from `tick` for four frames: those frames fail.
  void fail_from(std::int64_t tick) {
    const auto absent = b.media(dir.file("absent.mp4"), 64, 36);
    b.put(b.track(TrackKind::Video), b.media_clip(absent, 0, 4), tick, 4);
  }

  void move_solid(float x) {
    if (models::Clip* clip = models::find_clip(b.project.timeline, solid))
      clip->transform.position = models::Vec2Param::constant({x, 0.0f});
  }
};

RationalTime at(const ProjectBuilder& b, std::int64_t tick) { return RationalTime{tick, b.rate()}; }

// A pass of its own, which drops any frame rendered ahead.
std::vector<std::uint8_t> alone(const ProjectBuilder& b, std::int64_t tick) {
  auto image = render_frame(shared_renderer(), b.project, at(b, tick));
  EXPECT_TRUE(image) << image.error().message();
  return image ? image->pixels : std::vector<std::uint8_t>{};
}

std::expected<std::vector<std::uint8_t>, RenderError> ahead(const ProjectBuilder& b, std::int64_t tick) {
  auto scene = build_scene(b.project, at(b, tick));
  if (!scene) return std::unexpected(RenderError{std::move(scene.error())});
  compositor::ImageSink sink;
  auto done = render_scene_ahead(shared_renderer(), b.project, *scene, at(b, tick), sink);
  if (!done) return std::unexpected(std::move(done.error()));
  return sink.image ? sink.image->pixels : std::vector<std::uint8_t>{};
}

bool pass_ahead() {
  const auto& state = state_of(shared_renderer());
  return state.ahead && state.ahead->pending;
}

TEST(FramesAhead, EveryOrderOfRequestsGetsThePicturesOfPassesOnTheirOwn) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  std::map<std::int64_t, std::vector<std::uint8_t>> expected;
  for (std::int64_t t = 0; t < kFrames; ++t) expected[t] = alone(f.b, t);
  ASSERT_NE(expected[0], expected[1]);

  const std::vector<std::vector<std::int64_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6},     // playing
      {0, 1, 2, 7, 8, 9},        // a jump forward while playing
      {4, 5, 6, 2, 3, 4},        // a jump back
      {3, 4, 5, 5, 5, 6, 7},     // paused, then playing again
      {8, 9, 10, 11, 11},        // the last frame: nothing after it
      {11, 10, 9, 8},            // backwards
      {0, 2, 4, 6, 8},           // every other frame
  };
  for (const auto& order : orders) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto got = ahead(f.b, order[i]);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, expected[order[i]]) << "frame " << order[i] << ", request " << i;
    }
  }
}

TEST(FramesAhead, TheNextPassIsSubmittedOnlyOnceItsSceneWasForeseen) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  (void)alone(f.b, 0);
  ASSERT_TRUE(ahead(f.b, 0));
  EXPECT_FALSE(pass_ahead());  // one request says nothing of the next
  ASSERT_TRUE(ahead(f.b, 1));
  EXPECT_TRUE(pass_ahead());
  ASSERT_TRUE(ahead(f.b, 2));
  EXPECT_TRUE(pass_ahead());
  ASSERT_TRUE(ahead(f.b, 9));  // a jump: no pass ahead until frames follow again
  EXPECT_FALSE(pass_ahead());
  ASSERT_TRUE(ahead(f.b, 10));
  EXPECT_TRUE(pass_ahead());

  const std::int64_t end = models::rescale_time(models::timeline_duration(f.b.project.timeline), f.b.rate()).value;
  ASSERT_TRUE(ahead(f.b, end - 2));
  ASSERT_TRUE(ahead(f.b, end - 1));
  EXPECT_FALSE(state_of(shared_renderer()).ahead);  // nothing comes after the last frame
}

TEST(FramesAhead, AnEditBetweenRequestsIsShown) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  const std::vector<std::uint8_t> unedited = alone(f.b, 2);
  ASSERT_TRUE(ahead(f.b, 0));
  ASSERT_TRUE(ahead(f.b, 1));
  ASSERT_TRUE(pass_ahead());
  f.move_solid(0.3f);
  auto got = ahead(f.b, 2);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_NE(*got, unedited);
  EXPECT_EQ(*got, alone(f.b, 2));
}

TEST(FramesAhead, OtherPassesAndFontsDropThePassAhead) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  Renderer& r = shared_renderer();
  ASSERT_TRUE(ahead(f.b, 0));
  ASSERT_TRUE(ahead(f.b, 1));
  ASSERT_TRUE(pass_ahead());
  {
    // Two passes in flight, as an export keeps them: both read-back buffers are free.
    auto first = submit_scene(r, f.b.project, *build_scene(f.b.project, at(f.b, 3)));
    ASSERT_TRUE(first) << first.error().message();
    auto second = submit_scene(r, f.b.project, *build_scene(f.b.project, at(f.b, 4)));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_FALSE(state_of(r).ahead);
    ASSERT_TRUE(map_frame(r, *first));
    ASSERT_TRUE(map_frame(r, *second));
  }

  ASSERT_TRUE(ahead(f.b, 5));
  ASSERT_TRUE(ahead(f.b, 6));
  ASSERT_TRUE(pass_ahead());
  (void)r.load_font({});
  EXPECT_FALSE(state_of(r).ahead);
}

TEST(FramesAhead, AFrameThatFailsAheadFailsWhenAskedForAndNotBefore) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  f.fail_from(3);
  ASSERT_TRUE(ahead(f.b, 1));
  auto second = ahead(f.b, 2);  // frame 3 is tried ahead and fails
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, alone(f.b, 2));
  ASSERT_TRUE(ahead(f.b, 1));
  ASSERT_TRUE(ahead(f.b, 2));
  auto third = ahead(f.b, 3);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind(), RenderError::Kind::Decode);
}

// A sink that refuses the picture, as one whose memory runs out does.
struct RefusingSink final : compositor::FrameSink {
  std::span<std::uint8_t> prepare_rgba(std::uint32_t, std::uint32_t) override {
    ++asked;
    return {};
  }
  int asked = 0;
};

TEST(FramesAhead, ASinkThatRefusesThePictureIsAskedOnceWhenTheNextFrameFails) {
  Fixture f;
  ASSERT_TRUE(f.ok);
  f.fail_from(3);
  ASSERT_TRUE(ahead(f.b, 1));
  auto scene = build_scene(f.b.project, at(f.b, 2));
  ASSERT_TRUE(scene);
  RefusingSink sink;
  // Frame 3 fails ahead; frame 2's own picture was read, so its failure is the sink's alone.
  auto done = render_scene_ahead(shared_renderer(), f.b.project, *scene, at(f.b, 2), sink);
  EXPECT_FALSE(done);
  EXPECT_EQ(sink.asked, 1);
}

}  // namespace
}  // namespace pelorin::render
