// Which frame answers a requested time, read off the picture: every frame carries its number
// as eight bright or dark blocks, so each answer is identified exactly. Containers that round
// their stamps (Matroska and WebM count milliseconds) must give the same frames as those that
// do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pelorin/decoder/video_decoder.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {

constexpr int kFrames = 40;
constexpr int kBlock = 8;  // block width in pixels; bit b of the number lights block b

// Frame n of the lavfi source shows n in binary, least significant bit on the left.
std::string numbered_source(const std::string& rate, int frames) {
  return "-f lavfi -i \"color=c=black:size=64x16:rate=" + rate +
         ",format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/" + std::to_string(kBlock) +
         ")))\\,235\\,16)',format=yuv420p\" -frames:v " + std::to_string(frames) + " ";
}

int frame_number(const core::Frame& frame) {
  const auto* planes = frame.planes();
  if (planes == nullptr || planes->empty()) return -1;
  const core::Plane& luma = (*planes)[0];
  int n = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const std::size_t at = 8 * luma.stride + static_cast<std::size_t>(bit * kBlock + kBlock / 2);
    if (at >= luma.data.size()) return -1;
    if (luma.data[at] > 128) n |= 1 << bit;
  }
  return n;
}

struct Case {
  const char* name;
  const char* file;
  const char* codec;
  const char* rate;
  Rational fps;
  int frames = kFrames;
};

constexpr const char* kH264 = "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p";
// AVI stores no presentation times, only the order of decoding: the pictures of encoders that
// reorder must still come out at their own times.
constexpr const char* kH264NoReorder = "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p";
constexpr const char* kH264Default = "-c:v libx264 -g 12 -pix_fmt yuv420p";
constexpr const char* kH264Pyramid = "-c:v libx264 -g 12 -bf 3 -x264-params b-pyramid=normal -pix_fmt yuv420p";
constexpr const char* kMpeg4 = "-c:v mpeg4 -g 12 -bf 2 -pix_fmt yuv420p";
// Small pictures share the packets of a program stream: only the first picture starting in a
// packet is stamped, so most reference pictures, key pictures among them, carry no time.
constexpr const char* kMpeg1Program = "-c:v mpeg1video -b:v 1150k -g 12 -bf 2 -pix_fmt yuv420p -f mpeg";
constexpr const char* kMpeg2Vob = "-c:v mpeg2video -g 12 -bf 2 -pix_fmt yuv420p -f vob";
// 150 such pictures fill three packets, the later two stamped on a B picture: after a seek into
// either, the demuxer stamps the tail of the picture before with it and counts every later
// picture's time on from there.
constexpr const char* kVp9 = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 12 -pix_fmt yuv420p";

const Case kCases[] = {
    {"mkv_h264_24", "a24.mkv", kH264, "24", {24, 1}},
    {"mkv_h264_25", "a25.mkv", kH264, "25", {25, 1}},
    {"mkv_h264_2997", "a2997.mkv", kH264, "30000/1001", {30000, 1001}},
    {"mkv_h264_30", "a30.mkv", kH264, "30", {30, 1}},
    {"mkv_h264_60", "a60.mkv", kH264, "60", {60, 1}},
    {"mkv_vp9_24", "b24.mkv", kVp9, "24", {24, 1}},
    {"mkv_vp9_2997", "b2997.mkv", kVp9, "30000/1001", {30000, 1001}},
    {"mkv_vp9_30", "b30.mkv", kVp9, "30", {30, 1}},
    {"webm_vp9_24", "c24.webm", kVp9, "24", {24, 1}},
    {"webm_vp9_25", "c25.webm", kVp9, "25", {25, 1}},
    {"webm_vp9_2997", "c2997.webm", kVp9, "30000/1001", {30000, 1001}},
    {"webm_vp9_30", "c30.webm", kVp9, "30", {30, 1}},
    {"webm_vp9_60", "c60.webm", kVp9, "60", {60, 1}},
    // Containers with exact stamps answer as they always have.
    {"mp4_h264_2997", "d2997.mp4", kH264, "30000/1001", {30000, 1001}},
    {"mp4_h264_30", "d30.mp4", kH264, "30", {30, 1}},
    {"ts_h264_25", "e25.ts", kH264, "25", {25, 1}},
    {"avi_h264_24", "f24.avi", kH264NoReorder, "24", {24, 1}},
    {"avi_h264_bframes_25", "g25.avi", kH264Default, "25", {25, 1}},
    {"avi_h264_pyramid_2997", "g2997.avi", kH264Pyramid, "30000/1001", {30000, 1001}},
    {"avi_mpeg4_bframes_24", "h24.avi", kMpeg4, "24", {24, 1}},
    {"mpg_mpeg1_2997", "i2997.mpg", kMpeg1Program, "30000/1001", {30000, 1001}},
    {"vob_mpeg2_25", "j25.vob", kMpeg2Vob, "25", {25, 1}},
    {"vob_mpeg2_three_packets_25", "k25.vob", kMpeg2Vob, "25", {25, 1}, 150},
};

class FrameNumbersTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { dir_ = new fx::TempDir(); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static inline fx::TempDir* dir_ = nullptr;
};

std::vector<int> forwards(int frames) {
  std::vector<int> order(static_cast<std::size_t>(frames));
  std::iota(order.begin(), order.end(), 0);
  return order;
}

}  // namespace

TEST_P(FrameNumbersTest, EachFrameTimeGivesThatFrameForwardsBackwardsAndInRandomOrder) {
  const Case& c = GetParam();
  const std::string path = dir_->file(c.file);
  if (!fx::make_media(numbered_source(c.rate, c.frames) + c.codec, path)) GTEST_SKIP() << "ffmpeg could not make " << c.file;

  std::vector<int> backwards = forwards(c.frames);
  std::reverse(backwards.begin(), backwards.end());
  std::vector<int> shuffled = forwards(c.frames);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // Every second frame: steps of two frames, forwards within the window.
  std::vector<int> skipping;
  for (int n = 0; n < c.frames; n += 2) skipping.push_back(n);

  for (const auto& [order_name, order] : {std::pair{"forwards", forwards(c.frames)}, std::pair{"backwards", backwards},
                                          std::pair{"random", shuffled}, std::pair{"every second", skipping}}) {
    auto decoder = dec::open_video_decoder(path, dec::OutputMode::Cpu);
    ASSERT_TRUE(decoder) << core::format_decode_error(decoder.error());
    for (int n : order) {
      // Frame n at the stream's own rate, and the same instant in 100 ns ticks (truncated).
      const RationalTime at_rate{n, c.fps};
      const RationalTime in_ticks{std::int64_t{n} * c.fps.den * 10000000 / c.fps.num, dec::kHundredNanoseconds};
      for (const RationalTime& target : {at_rate, in_ticks}) {
        auto frame = (*decoder)->frame_at(target);
        ASSERT_TRUE(frame) << core::format_decode_error(frame.error());
        ASSERT_TRUE(*frame) << order_name << ": end of stream at frame " << n;
        EXPECT_EQ(frame_number(**frame), n) << order_name << ", target rate " << target.rate.num;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameNumbersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
