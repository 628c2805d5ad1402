// Raw H.264 and HEVC streams, whose packets carry no times: what a packet's first picture slice
// allows, where decoding can start afresh, and frames for requested times at a bounded cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder_testing.hpp"
#include "pelorin/decoder/media_probe.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "timing/untimed_pictures.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {

TEST(RawStreamPictures, TheFirstPictureSliceTellsWhereDecodingCanStart) {
  struct Case {
    const char* name;
    AVCodecID codec;
    std::vector<std::uint8_t> bytes;
    dec::PictureKind kind;
  };
  const std::vector<Case> cases = {
      // H.264: the NAL header's low five bits.
      {"h264 sps pps idr", AV_CODEC_ID_H264, {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 0x88},
       dec::PictureKind::FreshStart},
      {"h264 sei then p", AV_CODEC_ID_H264, {0, 0, 1, 0x06, 5, 0, 0, 1, 0x41, 0x9a}, dec::PictureKind::Picture},
      {"h264 non-idr i", AV_CODEC_ID_H264, {0, 0, 1, 0x21, 0x9a}, dec::PictureKind::Picture},
      {"h264 parameter sets only", AV_CODEC_ID_H264, {0, 0, 1, 0x67, 1, 0, 0, 1, 0x68}, dec::PictureKind::None},
      {"h264 start code cut short", AV_CODEC_ID_H264, {0x65, 0, 0, 1}, dec::PictureKind::None},
      // HEVC: six bits after the forbidden bit.
      {"hevc vps sps pps idr_w_radl", AV_CODEC_ID_HEVC,
       {0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1},
       dec::PictureKind::FreshStart},
      {"hevc idr_n_lp", AV_CODEC_ID_HEVC, {0, 0, 1, 0x28, 1}, dec::PictureKind::FreshStart},
      {"hevc cra", AV_CODEC_ID_HEVC, {0, 0, 1, 0x2a, 1}, dec::PictureKind::FreshStart},
      {"hevc bla_w_lp", AV_CODEC_ID_HEVC, {0, 0, 1, 0x20, 1}, dec::PictureKind::CleanBreak},
      {"hevc bla_n_lp", AV_CODEC_ID_HEVC, {0, 0, 1, 0x24, 1}, dec::PictureKind::CleanBreak},
      {"hevc idr_w_radl", AV_CODEC_ID_HEVC, {0, 0, 1, 0x26, 1}, dec::PictureKind::FreshStart},
      {"hevc rasl_n", AV_CODEC_ID_HEVC, {0, 0, 1, 0x10, 1}, dec::PictureKind::DroppedAtStart},
      {"hevc rasl_r", AV_CODEC_ID_HEVC, {0, 0, 1, 0x12, 1}, dec::PictureKind::DroppedAtStart},
      {"hevc radl_n", AV_CODEC_ID_HEVC, {0, 0, 1, 0x0c, 1}, dec::PictureKind::KeptLeading},
      {"hevc trail_r after sei", AV_CODEC_ID_HEVC, {0, 0, 1, 0x4e, 1, 5, 0, 0, 1, 0x02, 1}, dec::PictureKind::Picture},
      {"hevc access unit delimiter only", AV_CODEC_ID_HEVC, {0, 0, 1, 0x46, 1}, dec::PictureKind::None},
      {"another codec", AV_CODEC_ID_VP9, {0, 0, 1, 0x65}, dec::PictureKind::None},
      {"empty", AV_CODEC_ID_H264, {}, dec::PictureKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(dec::classify_picture(c.codec, c.bytes), c.kind) << c.name;
}

TEST(RawStreamPictures, ASeekStartsAtTheLastStartAtOrBeforeItsPicture) {
  const dec::UntimedPictures pictures{40, {{0, 0}, {900, 12}, {1700, 28}}};
  struct Case {
    std::int64_t place;
    std::optional<std::int64_t> byte;
  };
  for (const Case& c : std::vector<Case>{{-1, std::nullopt}, {0, 0}, {11, 0}, {12, 900}, {27, 900}, {28, 1700},
                                         {1000, 1700}}) {
    const auto start = dec::start_before(pictures, c.place);
    ASSERT_EQ(start.has_value(), c.byte.has_value()) << c.place;
    if (start) {
      EXPECT_EQ(start->byte, *c.byte) << c.place;
    }
  }
  EXPECT_FALSE(dec::start_before(dec::UntimedPictures{}, 5));
}

std::vector<std::uint8_t> pixels(const core::Frame& frame) {
  if (frame.planes() == nullptr) return {};
  auto bytes = (*frame.planes())[0].data;
  bytes.insert(bytes.end(), (*frame.planes())[1].data.begin(), (*frame.planes())[1].data.end());
  return bytes;
}

struct RawCase {
  const char* name;
  const char* extension;
  std::string encode;
};

// 60 pictures at 30 fps, B-frames, a fresh start every 10 pictures; the open HEVC groups begin
// with CRA pictures whose leading pictures a decoder starting there drops.
const std::vector<RawCase> kRawCases = {
    {"h264 idr", "h264", "-c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 -bf 2 -f h264"},
    {"hevc cra", "hevc", "-c:v libx265 -x265-params log-level=none:keyint=10:min-keyint=10:scenecut=0 -f hevc"},
    {"hevc closed", "h265",
     "-c:v libx265 -x265-params log-level=none:keyint=10:min-keyint=10:scenecut=0:open-gop=0 -f hevc"},
};

// Each frame of the stream at `path`, asked for backwards from the end so that each request is
// a seek, is the picture decoded from the start, and each seek decodes from the last fresh start
// before it; the stream holds `length` pictures once decoded from the start.
void expect_seeks_show_the_pictures_decoded_from_the_start(const std::string& path, const char* name,
                                                           std::size_t length) {
  auto probed = dec::probe_media(path);
  ASSERT_TRUE(probed) << name;
  EXPECT_EQ(probed->length, static_cast<std::int64_t>(length)) << name;
  EXPECT_EQ(probed->frame_rate, (Rational{30, 1})) << name;

  std::vector<std::vector<std::uint8_t>> reference;
  {
    auto decoder = dec::open_video_decoder(path, dec::OutputMode::Cpu);
    ASSERT_TRUE(decoder) << name;
    while (reference.size() < 100) {
      auto f = (*decoder)->next_frame();
      ASSERT_TRUE(f) << name;
      if (!*f) break;
      EXPECT_EQ((**f).timestamp.value, (static_cast<std::int64_t>(reference.size()) * 20000000 + 30) / 60) << name;
      reference.push_back(pixels(**f));
    }
  }
  ASSERT_EQ(reference.size(), length) << name;

  auto decoder = dec::open_video_decoder(path, dec::OutputMode::Cpu);
  ASSERT_TRUE(decoder) << name;
  for (int n = static_cast<int>(length) - 1; n >= 0; n -= 7) {
    dec::test_hooks::set_costs_ms(**decoder, 0.0, 1000.0);
    const std::uint64_t before = dec::test_hooks::pictures_decoded(**decoder);
    auto f = (*decoder)->frame_at({n, Rational{30, 1}});
    ASSERT_TRUE(f && *f) << name << " " << n;
    EXPECT_EQ(pixels(**f), reference[static_cast<std::size_t>(n)]) << name << " " << n;
    // The group up to the picture and the one after it that shows it is the last before the time.
    EXPECT_LE(dec::test_hooks::pictures_decoded(**decoder) - before, 11u) << name << " " << n;
  }
}

TEST(RawStreamSeek, EveryFrameIsTheOneDecodedFromTheStartAndASeekDecodesAboutOneGroup) {
  for (const RawCase& c : kRawCases) {
    fx::TempDir dir;
    const std::string path = dir.file(std::string("clip.") + c.extension);
    if (!fx::make_media("-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 60 -pix_fmt yuv420p " + c.encode, path))
      GTEST_SKIP() << "ffmpeg could not make the test media";
    expect_seeks_show_the_pictures_decoded_from_the_start(path, c.name, 60);
  }
}

TEST(RawStreamSeek, ASplicedStreamShowsNoneOfThePicturesLeadingItsBreak) {
  // An open HEVC stream whose second CRA picture is turned into a BLA picture, as a splice
  // leaves it: the pictures leading the BLA refer to pictures across the splice, so a decoder
  // drops them even reading from the start.
  fx::TempDir dir;
  const std::string plain = dir.file("open.hevc");
  if (!fx::make_media("-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 60 -pix_fmt yuv420p " + kRawCases[1].encode,
                      plain))
    GTEST_SKIP() << "ffmpeg could not make the test media";
  std::ifstream in(plain, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int cras = 0;
  std::size_t leading = 0;
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int type = (static_cast<std::uint8_t>(bytes[i + 3]) >> 1) & 0x3F;
    if (type == 21 && ++cras == 2) bytes[i + 3] = static_cast<char>((16 << 1) | (bytes[i + 3] & 1));  // BLA_W_LP
    if (cras == 2 && (type == 8 || type == 9)) ++leading;                                             // RASL
    if (cras == 2 && type <= 21 && type != 8 && type != 9 && type != 21) break;
  }
  ASSERT_EQ(cras, 2);
  ASSERT_GT(leading, 0u);
  const std::string path = dir.file("spliced.hevc");
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  expect_seeks_show_the_pictures_decoded_from_the_start(path, "spliced", 60 - leading);
}

}  // namespace
