// Seeks in a transport stream joined from parts stamped on one clock (`cat` of one muxer's
// recordings): each lands on the frame asked for, in whichever part, and costs what a seek in a
// file of one part costs rather than decoding from the file's start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testing.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;
using pelorin::models::Rational;

namespace {

constexpr int kParts = 4;
constexpr int kFramesPerPart = 50;  // 2 s at 25 fps
constexpr int kKeyInterval = 10;
constexpr Rational k25{25, 1};

class JoinedSeekTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fx::TempDir();
    std::vector<char> joined;
    for (int part = 0; part < kParts && ok_; ++part) {
      const std::string file = dir_->file("part" + std::to_string(part) + ".ts");
      // Each part its own hue, so that a picture of one part is told from the same picture of
      // another.
      ok_ = fx::make_media("-f lavfi -i testsrc=size=160x120:rate=25:d=2,hue=h=" + std::to_string(part * 90) +
                               " -f lavfi -i sine=d=2 -c:v libx264 -g " + std::to_string(kKeyInterval) +
                               " -keyint_min " + std::to_string(kKeyInterval) +
                               " -sc_threshold 0 -pix_fmt yuv420p -c:a mp2 -f mpegts",
                           file);
      const auto bytes = fx::read_bytes(file);
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    if (!ok_) return;
    fx::write_bytes(dir_->file("joined.ts"), joined);
    auto pictures = fx::decode_every_picture(dir_->file("joined.ts"));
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
    ASSERT_EQ(reference_->size(), static_cast<std::size_t>(kParts * kFramesPerPart));
  }

  static inline fx::TempDir* dir_ = nullptr;
  static inline std::vector<std::vector<std::uint8_t>>* reference_ = nullptr;
  static inline bool ok_ = true;
};

}  // namespace

TEST_F(JoinedSeekTest, SeeksLandOnTheFrameAskedForInAnyPartAndDecodeFromTheKeyPictureBefore) {
  // Frames in every part, at and around its first picture and its key pictures, forwards and
  // back.
  for (const int frame : {175, 3, 60, 149, 100, 199, 51, 50, 49, 128, 0, 150}) {
    auto decoder = dec::open_video_decoder(dir_->file("joined.ts"), dec::OutputMode::Cpu);
    ASSERT_TRUE(decoder);
    auto f = (*decoder)->frame_at({frame, k25});
    ASSERT_TRUE(f && *f) << frame;
    EXPECT_TRUE(fx::picture_bytes(**f) == (*reference_)[static_cast<std::size_t>(frame)]) << frame;
    // From the key picture at or before the frame (and the pictures the decoder holds back),
    // never from the file's start.
    EXPECT_LE(dec::test_hooks::pictures_decoded(**decoder), static_cast<std::uint64_t>(kKeyInterval + 4)) << frame;
  }
}

TEST_F(JoinedSeekTest, EachFileIsReadThroughForItsJoinsOnceWhateverTheFilesOpenedBetween) {
  // More files than the process once kept the joins of.
  std::vector<std::string> files;
  const auto bytes = fx::read_bytes(dir_->file("part0.ts"));
  for (int i = 0; i < 100; ++i) {
    files.push_back(dir_->file("copy" + std::to_string(i) + ".ts"));
    fx::write_bytes(files.back(), bytes);
  }
  const std::uint64_t before = dec::test_hooks::join_scans();
  for (const auto& file : files) ASSERT_TRUE(dec::open_video_decoder(file, dec::OutputMode::Cpu)) << file;
  EXPECT_EQ(dec::test_hooks::join_scans(), before + files.size());
  for (const auto& file : files) ASSERT_TRUE(dec::open_video_decoder(file, dec::OutputMode::Cpu)) << file;
  EXPECT_EQ(dec::test_hooks::join_scans(), before + files.size());
}
