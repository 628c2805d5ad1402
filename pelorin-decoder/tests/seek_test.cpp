// Frames for requested times on a real file: forward decoding within the window, seeks
// beyond it, the learnt costs, and frame_near's cheaper answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testing.hpp"
#include "pelorin/decoder/frame_pool.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {

constexpr Rational k30{30, 1};

class VideoSeekTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fx::TempDir();
    // Key frames every 10 frames, 60 frames at 30 fps, with B-frames.
    ok_ = fx::make_media(
        "-f lavfi -i testsrc=size=64x48:rate=30 -t 2 -c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 "
        "-pix_fmt yuv420p",
        dir_->file("clip.mp4"));
    if (!ok_) return;
    auto pictures = fx::decode_every_picture(dir_->file("clip.mp4"));
    if (!pictures) {
      ok_ = false;
      return;
    }
    reference_ = new std::vector<std::vector<std::uint8_t>>(std::move(*pictures));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete reference_;
    dir_ = nullptr;
    reference_ = nullptr;
  }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "ffmpeg could not make the test media";
    ASSERT_EQ(reference_->size(), 60u);
  }
  static std::unique_ptr<dec::VideoDecoder> open(dec::OutputMode mode = dec::OutputMode::Cpu) {
    auto decoder = dec::open_video_decoder(dir_->file("clip.mp4"), mode);
    EXPECT_TRUE(decoder);
    return decoder ? std::move(*decoder) : nullptr;
  }
  // The frame has the pixels of frame n of a plain decode from the start.
  static bool same_as(const core::Frame& frame, int n) {
    return n >= 0 && static_cast<std::size_t>(n) < reference_->size() &&
           fx::picture_bytes(frame) == (*reference_)[static_cast<std::size_t>(n)];
  }
  static std::int64_t frame_time(int n) { return (std::int64_t{n} * 20000000 + 30) / 60; }

  static inline fx::TempDir* dir_ = nullptr;
  static inline std::vector<std::vector<std::uint8_t>>* reference_ = nullptr;
  static inline bool ok_ = false;
};

}  // namespace

TEST_F(VideoSeekTest, FrameAtGivesTheFrameShownAtTheTargetInAnyOrder) {
  auto decoder = open();
  ASSERT_TRUE(decoder);
  struct Case {
    RationalTime target;
    int frame;
  };
  const Case cases[] = {
      {{45, k30}, 45},
      {{10, k30}, 10},  // backwards
      {{59, k30}, 59},
      {{0, k30}, 0},
      {{31, k30}, 31},
      {{32, k30}, 32},  // next frame, forward
      {{1005, Rational{1000, 1}}, 30},  // between frames 30 and 31: the earlier one
      {{1020, Rational{1000, 1}}, 31},  // within half a frame of frame 31
      {{10000001, Rational{10000000, 1}}, 30},  // one tick after frame 30
      {{20, k30}, 20},
      {{20, k30}, 20},  // the same time again
      {{2, Rational{3, 1}}, 20},
  };
  for (const auto& c : cases) {
    auto f = decoder->frame_at(c.target);
    ASSERT_TRUE(f && *f) << c.target.value;
    EXPECT_TRUE(same_as(**f, c.frame)) << c.target.value << "/" << c.target.rate.num;
    EXPECT_NEAR(static_cast<double>((*f)->timestamp.value), static_cast<double>(frame_time(c.frame)), 1.0);
    EXPECT_EQ(decoder->last_position(), (*f)->timestamp);
  }
}

TEST_F(VideoSeekTest, CostsMoveWithTheRoadTaken) {
  auto decoder = open();
  ASSERT_TRUE(decoder);
  // No position yet: a seek, measured into the seek cost.
  auto f = decoder->frame_at({15, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_NE(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);

  // Within the window: forward.
  dec::test_hooks::set_costs_ms(*decoder, 300.0, 10.0);
  f = decoder->frame_at({35, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 35));
  EXPECT_EQ(decoder->seek_cost_ms(), 300.0);
  EXPECT_NE(decoder->frame_cost_ms(), 10.0);

  // The same time again: the frame is still held, neither sought nor decoded again.
  dec::test_hooks::set_costs_ms(*decoder, 300.0, 10.0);
  const std::uint64_t decoded = dec::test_hooks::pictures_decoded(*decoder);
  f = decoder->frame_at({35, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 35));
  EXPECT_EQ(dec::test_hooks::pictures_decoded(*decoder), decoded);
  EXPECT_EQ(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);

  // Before the frames held: a seek.
  dec::test_hooks::set_costs_ms(*decoder, 300.0, 10.0);
  f = decoder->frame_at({34, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 34));
  EXPECT_NE(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);

  // Beyond the window (1 s at the initial costs): a seek.
  ASSERT_TRUE(decoder->seek({0, k30}));
  f = decoder->next_frame();
  ASSERT_TRUE(f && *f);
  dec::test_hooks::set_costs_ms(*decoder, 300.0, 10.0);
  f = decoder->frame_at({33, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 33));
  EXPECT_NE(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);
}

TEST_F(VideoSeekTest, PastTheEndTheLastFrameStays) {
  auto decoder = open();
  ASSERT_TRUE(decoder);
  for (RationalTime t : {RationalTime{5, Rational{1, 1}}, RationalTime{INT64_MAX, Rational{1, 1}}}) {
    auto f = decoder->frame_at(t);
    ASSERT_TRUE(f && *f);
    EXPECT_TRUE(same_as(**f, 59));
  }
  // A time before the start gives the first frame.
  auto f = decoder->frame_at({-10, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 0));
}

TEST_F(VideoSeekTest, FrameNearGivesTheFirstFrameOfTheSeek) {
  auto decoder = open();
  ASSERT_TRUE(decoder);
  auto f = decoder->frame_near({45, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 40));  // the key frame before 1.5 s
  EXPECT_NEAR(static_cast<double>((*f)->timestamp.value), static_cast<double>(frame_time(40)), 1.0);
  EXPECT_EQ(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);
  // Within the window it decodes forward up to the target like frame_at.
  f = decoder->frame_near({44, k30});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 44));
  EXPECT_NE(decoder->frame_cost_ms(), 10.0);
  // Twenty seconds ahead, past the end: the first frame of the seek, the last key frame.
  f = decoder->frame_near({20, Rational{1, 1}});
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_as(**f, 50));
  EXPECT_NEAR(static_cast<double>((*f)->timestamp.value), static_cast<double>(frame_time(50)), 1.0);
}

TEST_F(VideoSeekTest, SkippedGpuFramesReturnTheirSlots) {
  auto decoder = open(dec::OutputMode::Gpu);
  ASSERT_TRUE(decoder && decoder->hardware());
  auto f = decoder->frame_at({59, k30});
  ASSERT_TRUE(f && *f);
  ASSERT_NE((*f)->surface(), nullptr);
  ASSERT_TRUE(decoder->pool());
  EXPECT_EQ(decoder->pool()->slots_in_use(), 1u);
  EXPECT_LE(decoder->pool()->slot_count(), 2u);
  EXPECT_FALSE(decoder->zero_copy_failed());
}


TEST_F(VideoSeekTest, PlayingForwardDecodesEachPictureOnce) {
  // Times as projects at other rates ask for them: the frame nearest each project frame, as
  // media ticks, repeated where the project is faster; and 100 ns times every 10 ms (1 ms
  // after, so that none lies halfway between frames).
  struct Case {
    const char* name;
    std::vector<RationalTime> targets;
  };
  std::vector<Case> cases{{"30 fps", {}}, {"60 fps", {}}, {"24 fps", {}}, {"every 10 ms", {}}};
  for (std::int64_t j = 0; j < 60; ++j) cases[0].targets.push_back({j, k30});
  for (std::int64_t j = 0; j < 118; ++j) cases[1].targets.push_back({(j + 1) / 2, k30});
  for (std::int64_t j = 0; j < 48; ++j) cases[2].targets.push_back({(j * 30 + 12) / 24, k30});
  for (std::int64_t j = 0; j < 197; ++j) cases[3].targets.push_back({j * 100000 + 10000, Rational{10000000, 1}});
  for (const Case& c : cases) {
    auto decoder = open();
    ASSERT_TRUE(decoder);
    for (const RationalTime& target : c.targets) {
      auto f = decoder->frame_at(target);
      ASSERT_TRUE(f && *f) << c.name;
      // The frame nearest the target.
      const int n = static_cast<int>((target.value * target.rate.den * 30 * 2 + target.rate.num) / (2 * target.rate.num));
      EXPECT_TRUE(same_as(**f, n)) << c.name << " at " << target.value;
    }
    EXPECT_EQ(dec::test_hooks::pictures_decoded(*decoder), 60u) << c.name;
  }
}

TEST(VideoSeekGap, TheEarlierFrameStaysThroughAGapWithoutBeingDecodedAgain) {
  fx::TempDir dir;
  // Matroska states the rate of its first frames, where an MP4's average would count the gap.
  const std::string path = dir.file("gap.mkv");
  // Frames at 30 fps up to 0.2 s, then from 10.5 s: a gap longer than any forward window.
  if (!fx::make_media("-f lavfi -i testsrc=size=64x48:rate=30 -t 11 -vf \"select='lt(t,0.2)+gte(t,10.5)'\" "
                      "-fps_mode passthrough -c:v libx264 -g 10 -pix_fmt yuv420p",
                      path))
    GTEST_SKIP() << "ffmpeg could not make the test media";
  auto decoder = dec::open_video_decoder(path, dec::OutputMode::Cpu);
  ASSERT_TRUE(decoder);
  for (std::int64_t j = 0; j < 330; ++j) {
    auto f = (*decoder)->frame_at({j, k30});
    ASSERT_TRUE(f && *f) << j;
    const std::int64_t shown = j >= 6 && j < 315 ? 5 : j;
    // Stamped in whole milliseconds.
    EXPECT_NEAR(static_cast<double>((*f)->timestamp.value), static_cast<double>(shown * 10000000 / 30), 5000.0) << j;
  }
  EXPECT_EQ(dec::test_hooks::pictures_decoded(**decoder), 21u);
}
