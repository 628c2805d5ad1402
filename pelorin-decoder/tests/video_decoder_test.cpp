// The video decoder on small files made with ffmpeg: stream description, frames and their
// timestamps, NV12 contents, both delivery roads, refusals and hostile files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pelorin/core/events.hpp"
#include "decoder_testing.hpp"
#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/decoder/frame_pool.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace ev = pelorin::events;
namespace fx = video_fixtures;
using pelorin::models::Rational;
using pelorin::models::RationalTime;

namespace {

// Leading and trailing spaces let this be pasted between other option strings. -g 10 with
// keyint_min 10 and sc_threshold 0 places a key frame every 10 frames and nowhere else, so a seek
// to frame 15 must start decoding at frame 10.
const std::string kX264 = " -c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 -pix_fmt yuv420p ";

// Builds every test file once for the whole suite in one shared temporary directory; ok_ records
// whether ffmpeg made them all, and SetUp skips each test when it did not, so a machine without
// the encoders reports skips instead of failures.
class VideoDecoderTest : public ::testing::Test {
 protected:
  // The files are made with one chain of && calls, which stops at the first failed make_media and
  // leaves ok_ false. Order matters inside the chain: rot_a.mp4 and rot_b.mp4 copy clip.mp4, so
  // clip.mp4 must already exist, and the derived files written after the chain read large.ts,
  // small.ts, front.mp4 and clip.mp4.
  static void SetUpTestSuite() {
    // A raw pointer because the directory must live across all tests of the suite;
    // TearDownTestSuite deletes it and resets it to null.
    dir_ = new fx::TempDir();
    const auto& d = *dir_;
    ok_ = fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 2" + kX264, d.file("clip.mp4")) &&
          fx::make_media("-f lavfi -i color=c=red:size=64x48:rate=30 -t 0.5" + kX264, d.file("red.mp4")) &&
          fx::make_media("-f lavfi -i color=c=blue:size=64x48:rate=30 -t 0.5" + kX264, d.file("blue.mp4")) &&
          fx::make_media("-f lavfi -i color=c=white:size=64x48:rate=30 -t 0.5" + kX264, d.file("white.mp4")) &&
          fx::make_media("-i '" + d.file("clip.mp4") + "' -c copy -metadata:s:v:0 rotate=90", d.file("rot_a.mp4")) &&
          fx::make_media("-i '" + d.file("clip.mp4") + "' -c copy -metadata:s:v:0 rotate=270", d.file("rot_b.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x50:rate=30 -t 0.5" + kX264, d.file("crop.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.5 -vf scale=63:47 -c:v ffv1 -pix_fmt yuv444p",
                         d.file("odd.mkv")) &&
          fx::make_media("-f lavfi -i color=c=red:size=64x48:rate=30 -t 0.5 -c:v mjpeg -pix_fmt yuvj420p",
                         d.file("full.avi")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 1" + kX264, d.file("clip.ts")) &&
          fx::make_media("-f lavfi -i sine=frequency=440:duration=1 -c:a aac", d.file("audio.m4a")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 2" + kX264 + "-movflags +faststart",
                         d.file("front.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.5" + kX264, d.file("large.ts")) &&
          fx::make_media("-f lavfi -i testsrc2=size=32x24:rate=30 -t 0.5" + kX264 + "-output_ts_offset 0.5",
                         d.file("small.ts")) &&
          fx::make_media("-f lavfi -i color=size=16400x2:d=0.04 -c:v ffv1 -pix_fmt yuv444p", d.file("wide.mkv")) &&
          fx::make_media("-f lavfi -i color=c=red:size=64x48:rate=30 -t 0.5 -c:v libx264 -pix_fmt yuv420p10le",
                         d.file("ten.mp4")) &&
          fx::make_media("-f lavfi -i color=c=red:size=64x48:rate=30 -t 0.5 -c:v ffv1 -pix_fmt gbrp",
                         d.file("rgb.mkv")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.2" + kX264 +
                             "-color_primaries bt709 -color_trc bt709 -colorspace bt709",
                         d.file("tags709.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.2" + kX264 +
                             "-color_primaries bt470bg -color_trc smpte170m -colorspace bt470bg",
                         d.file("tags601.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.2" + kX264 +
                             "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range pc",
                         d.file("tagspq.mp4")) &&
          fx::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.2" + kX264 +
                             "-color_primaries smpte170m -color_trc arib-std-b67 -colorspace smpte240m",
                         d.file("tagshlg.mp4"));
    // The derived files below need their sources from the chain; when any is missing nothing more
    // is written and every test is skipped anyway.
    if (!ok_) return;
    std::vector<char> garbage(4096);
    // A fixed seed makes the garbage bytes the same on every run; each byte takes the generator's
    // state shifted right by 16 rather than its low bits.
    unsigned state = 12345;
    for (auto& b : garbage) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    fx::write_bytes(d.file("garbage.bin"), garbage);
    // A playlist and an ffconcat list, both naming real media beside them; RefusalsCarryTheirTexts
    // expects the decoder to refuse both as unrecognised containers rather than follow the names
    // inside.
    const std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.ts\n#EXT-X-ENDLIST\n";
    fx::write_bytes(d.file("list.m3u8"), std::vector<char>(list.begin(), list.end()));
    const std::string concat = "ffconcat version 1.0\nfile clip.mp4\n";
    fx::write_bytes(d.file("list.ffconcat"), std::vector<char>(concat.begin(), concat.end()));
    // Two transport streams joined byte for byte: 64x48 pictures, then 32x24 ones whose
    // -output_ts_offset 0.5 puts their times after the first file's half second, so one file
    // carries a size change mid-stream.
    auto sizes = fx::read_bytes(d.file("large.ts"));
    auto small = fx::read_bytes(d.file("small.ts"));
    sizes.insert(sizes.end(), small.begin(), small.end());
    fx::write_bytes(d.file("sizes.ts"), sizes);
    auto front = fx::read_bytes(d.file("front.mp4"));
    // The first half of front.mp4, which +faststart wrote with its index ahead of the data, so the
    // index survives and the data it points to is cut off.
    fx::write_bytes(d.file("truncated.mp4"), std::vector<char>(front.begin(), front.begin() + front.size() / 2));
    auto damaged = front;
    // 2000 bytes from a third of the way in are overwritten with a pattern; the second bound keeps
    // the loop inside a file shorter than that span.
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 2000 && i < damaged.size(); ++i)
      damaged[i] = static_cast<char>(i * 7);
    fx::write_bytes(d.file("damaged.mp4"), damaged);
    auto tail_cut = fx::read_bytes(d.file("clip.mp4"));
    // clip.mp4 was written without +faststart, so by ffmpeg's default its index follows the data
    // and halving the file leaves the data without it.
    fx::write_bytes(d.file("no_index.mp4"), std::vector<char>(tail_cut.begin(), tail_cut.begin() + tail_cut.size() / 2));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Runs before each test; GTEST_SKIP here ends the test before its body runs.
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "ffmpeg could not make the test media";
  }
  static std::string file(const std::string& name) { return dir_->file(name); }

  // Returns null on failure after recording a non-fatal failure with the formatted error, so
  // callers only need ASSERT_TRUE(decoder) to stop.
  static std::unique_ptr<dec::VideoDecoder> open(const std::string& name, dec::OutputMode mode = dec::OutputMode::Cpu) {
    auto decoder = dec::open_video_decoder(file(name), mode);
    EXPECT_TRUE(decoder.has_value()) << (decoder ? "" : core::format_decode_error(decoder.error()));
    return decoder ? std::move(*decoder) : nullptr;
  }

  // Every frame to the end of the stream (or the first error).
  static std::vector<core::Frame> decode_all(dec::VideoSource& source, std::optional<core::DecodeError>* error = nullptr) {
    // next_frame yields an error, an empty optional at end of stream, or a frame. The loop stops
    // at the first of the first two, stores an error only when asked, and caps at 10000 frames so
    // a decoder that never ends cannot hang the test.
    std::vector<core::Frame> frames;
    for (int i = 0; i < 10000; ++i) {
      auto f = source.next_frame();
      if (!f) {
        if (error) *error = f.error();
        break;
      }
      if (!*f) break;
      frames.push_back(std::move(**f));
    }
    return frames;
  }

  // Static inline members shared by every test of the suite, set once in SetUpTestSuite.
  static inline fx::TempDir* dir_ = nullptr;
  static inline bool ok_ = false;
};

// Written as 2n * 10^7 / 60 so that adding 30, half of 60, rounds to nearest: n = 1 gives 20000030
// / 60 = 333333 for 333333.3, n = 2 gives 666667 for 666666.7. Integer division truncates toward
// zero, so this rounding holds only for n of 0 or more.
std::int64_t frame_time(int n) {
  // n / 30 s in 100 ns ticks, rounded to the nearest.
  return (std::int64_t{n} * 10000000 * 2 + 30) / 60;
}

struct Yuv {
  int y, u, v;
};

// The NV12 sample at (x, y) of CPU planes.
Yuv sample_at(const core::Frame& frame, std::uint32_t x, std::uint32_t y) {
  // NV12 keeps full-size luma in plane 0 and interleaved U,V pairs at half size both ways in plane
  // 1, so chroma row y / 2 and byte (x / 2) * 2 hold U with V after it; for (63, 47) that is
  // chroma row 23, bytes 62 and 63. The frame must carry CPU planes: planes() is dereferenced
  // unchecked.
  const auto& planes = *frame.planes();
  const auto& luma = planes[0];
  const auto& chroma = planes[1];
  return {luma.data[y * luma.stride + x], chroma.data[(y / 2) * chroma.stride + (x / 2) * 2],
          chroma.data[(y / 2) * chroma.stride + (x / 2) * 2 + 1]};
}

}  // namespace

// The duration may be 400000 ticks, 0.04 s, off the clip's 2 s. The seek and frame costs are fixed
// figures compared exactly, and no position is known before a frame is read.
TEST_F(VideoDecoderTest, DescribesTheStream) {
  auto decoder = open("clip.mp4");
  ASSERT_TRUE(decoder);
  const auto& info = decoder->info();
  EXPECT_EQ(info.coded_width, 64u);
  EXPECT_EQ(info.coded_height, 48u);
  EXPECT_EQ(info.visible_width, 64u);
  EXPECT_EQ(info.visible_height, 48u);
  EXPECT_EQ(info.display_width, 64u);
  EXPECT_EQ(info.frame_rate, (Rational{30, 1}));
  // A time base of 10^7 per second: every time the decoder reports is in 100 ns ticks.
  EXPECT_EQ(info.time_base, (Rational{10000000, 1}));
  ASSERT_TRUE(info.duration);
  EXPECT_EQ(info.duration->rate, (Rational{10000000, 1}));
  EXPECT_NEAR(static_cast<double>(info.duration->value), 20000000.0, 400000.0);
  EXPECT_EQ(info.orientation, core::Orientation::Deg0);
  // No colour tags at standard definition: the BT.601 matrix, studio range.
  EXPECT_EQ(info.color, (core::ColorSpace{false, core::ColorTransfer::Bt709, core::ColorMatrix::Bt601,
                                         core::ColorPrimaries::Bt709}));
  EXPECT_FALSE(info.ten_bit);
  EXPECT_EQ(decoder->visible(), (core::VisibleRect{0, 0, 64, 48}));
  EXPECT_FALSE(decoder->last_position());
  EXPECT_EQ(decoder->seek_cost_ms(), 300.0);
  EXPECT_EQ(decoder->frame_cost_ms(), 10.0);
}

// 2 s at 30 frames per second gives 60 frames, each within one tick of n / 30 s. Luma holds 64 x
// 48 bytes and chroma 24 rows of 64 bytes, 32 U,V pairs per row.
TEST_F(VideoDecoderTest, DeliversEveryFrameInOrderThenEndOfStreamUntilASeek) {
  auto decoder = open("clip.mp4");
  ASSERT_TRUE(decoder);
  auto frames = decode_all(*decoder);
  ASSERT_EQ(frames.size(), 60u);
  for (int n = 0; n < 60; ++n) {
    const auto& f = frames[static_cast<std::size_t>(n)];
    EXPECT_EQ(f.timestamp.rate, (Rational{10000000, 1}));
    EXPECT_NEAR(static_cast<double>(f.timestamp.value), static_cast<double>(frame_time(n)), 1.0) << n;
    EXPECT_EQ(f.format, core::PixelFormat::Nv12);
    EXPECT_EQ(f.coded_width, 64u);
    EXPECT_EQ(f.coded_height, 48u);
    EXPECT_EQ(f.visible, (core::VisibleRect{0, 0, 64, 48}));
    ASSERT_NE(f.planes(), nullptr);
    ASSERT_EQ(f.planes()->size(), 2u);
    EXPECT_EQ((*f.planes())[0].stride, 64u);
    EXPECT_EQ((*f.planes())[0].rows, 48u);
    EXPECT_EQ((*f.planes())[0].data.size(), 64u * 48u);
    EXPECT_EQ((*f.planes())[1].rows, 24u);
    EXPECT_EQ((*f.planes())[1].data.size(), 64u * 24u);
  }
  EXPECT_EQ(decoder->last_position(), frames.back().timestamp);
  EXPECT_TRUE(decoder->end_of_stream());
  // End of stream is sticky: repeated calls keep returning an empty optional without an error
  // until a seek.
  for (int i = 0; i < 3; ++i) {
    auto again = decoder->next_frame();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
  // The seek clears both the end-of-stream flag and the last position, and the next frame starts
  // again at tick 0.
  ASSERT_TRUE(decoder->seek(RationalTime{0, Rational{1, 1}}));
  EXPECT_FALSE(decoder->end_of_stream());
  EXPECT_FALSE(decoder->last_position());
  auto first = decoder->next_frame();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->timestamp.value, 0);
}

TEST_F(VideoDecoderTest, SolidColoursComeOutAsStudioRangeNv12) {
  struct Case {
    const char* file;
    Yuv expected;  // BT.601 studio range
  };
  // Expected values of each solid colour under the BT.601 matrix at studio range; each file is
  // sampled at a corner, the centre and the opposite corner, within 3 levels.
  const Case cases[] = {{"red.mp4", {81, 90, 240}}, {"blue.mp4", {41, 240, 110}}, {"white.mp4", {235, 128, 128}}};
  for (const auto& c : cases) {
    auto decoder = open(c.file);
    ASSERT_TRUE(decoder);
    auto frame = decoder->next_frame();
    ASSERT_TRUE(frame && *frame) << c.file;
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{32u, 24u}, std::pair{63u, 47u}}) {
      const Yuv got = sample_at(**frame, x, y);
      EXPECT_NEAR(got.y, c.expected.y, 3) << c.file << " at " << x << "," << y;
      EXPECT_NEAR(got.u, c.expected.u, 3) << c.file;
      EXPECT_NEAR(got.v, c.expected.v, 3) << c.file;
    }
  }
}

// The description does not flag the ten-bit source, and its frames come out as 8-bit NV12 at
// studio range with the same red levels as red.mp4.
TEST_F(VideoDecoderTest, DeepSourcesComeOutAsNv12AndRgbOnesAsRgba) {
  // Ten-bit YUV comes out as 8-bit NV12 with the same levels.
  auto ten = open("ten.mp4");
  ASSERT_TRUE(ten);
  EXPECT_FALSE(ten->info().ten_bit);
  auto deep = ten->next_frame();
  ASSERT_TRUE(deep && *deep);
  EXPECT_EQ((*deep)->format, core::PixelFormat::Nv12);
  EXPECT_FALSE((*deep)->color.full_range);
  const Yuv got = sample_at(**deep, 32, 24);
  EXPECT_NEAR(got.y, 81, 3);
  EXPECT_NEAR(got.u, 90, 3);
  EXPECT_NEAR(got.v, 240, 3);
  // RGB keeps each pixel's colour, in either mode: one opaque RGBA plane holding exactly the
  // red ffmpeg decodes the file to (253: lavfi's red passes through studio-range YUV first).
  for (auto mode : {dec::OutputMode::Gpu, dec::OutputMode::Cpu}) {
    auto rgb = open("rgb.mkv", mode);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->info().color.matrix, core::ColorMatrix::Bt601);
    EXPECT_TRUE(rgb->info().color.full_range);
    auto frame = rgb->next_frame();
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->format, core::PixelFormat::Rgba8);
    const auto* planes = (*frame)->planes();
    ASSERT_TRUE(planes != nullptr && planes->size() == 1);
    const core::Plane& plane = planes->front();
    // The RGBA plane must be exactly four bytes per coded pixel wide, so the pixel at row 24,
    // column 32 starts at 24 * stride + 32 * 4.
    ASSERT_EQ(plane.stride, std::uint64_t{(*frame)->coded_width} * 4);
    ASSERT_GE(plane.data.size(), plane.stride * (*frame)->coded_height);
    const std::uint8_t* red = plane.data.data() + 24 * plane.stride + 32 * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(red, red + 4)), (std::vector<std::uint8_t>{253, 0, 0, 255}));
    // Checked in both modes: the RGB road must not be reported as a failed zero-copy switch.
    EXPECT_FALSE(rgb->zero_copy_failed());
  }
}

// The frame and the stream description must both carry the expected colour; the cases also fix how
// tags map, such as the smpte170m transfer read as Bt709 and the smpte240m matrix as Unknown.
TEST_F(VideoDecoderTest, StatedColourDescriptions) {
  using P = core::ColorPrimaries;
  using T = core::ColorTransfer;
  using M = core::ColorMatrix;
  struct Case {
    const char* file;
    core::ColorSpace expected;
  };
  const Case cases[] = {
      {"tags709.mp4", {false, T::Bt709, M::Bt709, P::Bt709}},
      {"tags601.mp4", {false, T::Bt709, M::Bt601, P::Bt470Bg}},
      {"tagspq.mp4", {true, T::Pq, M::Bt2020, P::Bt2020}},
      {"tagshlg.mp4", {false, T::Hlg, M::Unknown, P::Bt601}},
  };
  for (const auto& c : cases) {
    auto decoder = open(c.file);
    ASSERT_TRUE(decoder);
    auto frame = decoder->next_frame();
    ASSERT_TRUE(frame && *frame) << c.file;
    EXPECT_EQ((*frame)->color, c.expected) << c.file;
    EXPECT_EQ(decoder->info().color, c.expected) << c.file;
  }
}

// An MJPEG stream in yuvj420p is full range: the flag is set on frame and description, and levels
// are passed on unscaled, with a tolerance of 4.
TEST_F(VideoDecoderTest, FullRangeStreamsSayFullRangeAndKeepTheirLevels) {
  auto decoder = open("full.avi");
  ASSERT_TRUE(decoder);
  auto frame = decoder->next_frame();
  ASSERT_TRUE(frame && *frame);
  EXPECT_TRUE((*frame)->color.full_range);
  EXPECT_TRUE(decoder->info().color.full_range);
  // Full-range red: Y 76, Cb 85, Cr 255; not squeezed into studio range.
  const Yuv got = sample_at(**frame, 32, 24);
  EXPECT_NEAR(got.y, 76, 4);
  EXPECT_NEAR(got.u, 85, 4);
  EXPECT_NEAR(got.v, 255, 4);
}

// rotate=90 metadata must come out as Deg270 and rotate=270 as Deg90, on both description and
// frame; untagged clip.mp4 stays Deg0.
TEST_F(VideoDecoderTest, DisplayRotationIsClockwise) {
  // The first file's matrix turns the picture 90 degrees counter-clockwise for display.
  struct Case {
    const char* file;
    core::Orientation expected;
  };
  for (const auto& c : {Case{"rot_a.mp4", core::Orientation::Deg270}, Case{"rot_b.mp4", core::Orientation::Deg90},
                        Case{"clip.mp4", core::Orientation::Deg0}}) {
    auto decoder = open(c.file);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->info().orientation, c.expected) << c.file;
    auto frame = decoder->next_frame();
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->orientation, c.expected) << c.file;
    // Sizes stay those of the coded picture.
    EXPECT_EQ((*frame)->coded_width, 64u);
  }
}

// x264 codes whole macroblocks, so a 50-row picture has at least 50 coded rows; the visible
// rectangle keeps 50, the description's coded height matches the frame's, and chroma rows are
// (coded rows + 1) / 2.
TEST_F(VideoDecoderTest, CroppedCodedPictureKeepsItsVisibleRectangle) {
  auto decoder = open("crop.mp4");
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->info().visible_height, 50u);
  auto frame = decoder->next_frame();
  ASSERT_TRUE(frame && *frame);
  const auto& f = **frame;
  EXPECT_EQ(f.visible, (core::VisibleRect{0, 0, 64, 50}));
  EXPECT_GE(f.coded_height, 50u);
  EXPECT_EQ(decoder->info().coded_height, f.coded_height);
  EXPECT_EQ(decoder->info().visible_height, 50u);
  EXPECT_EQ((*f.planes())[0].rows, f.coded_height);
  EXPECT_EQ((*f.planes())[1].rows, (f.coded_height + 1) / 2);
}

// A 63x47 picture is padded to 64x48: column 63 repeats column 62 in rows 0 to 46, and row 47
// repeats row 46 across all 64 columns, the padded corner included.
TEST_F(VideoDecoderTest, OddSizesArePaddedToEvenByRepeatingTheEdge) {
  auto decoder = open("odd.mkv");
  ASSERT_TRUE(decoder);
  auto frame = decoder->next_frame();
  ASSERT_TRUE(frame && *frame);
  const auto& f = **frame;
  EXPECT_EQ(f.coded_width, 64u);
  EXPECT_EQ(f.coded_height, 48u);
  EXPECT_EQ(f.visible, (core::VisibleRect{0, 0, 63, 47}));
  const auto& luma = (*f.planes())[0];
  for (std::uint32_t y = 0; y < 47; ++y) EXPECT_EQ(luma.data[y * 64 + 63], luma.data[y * 64 + 62]) << y;
  for (std::uint32_t x = 0; x < 64; ++x) EXPECT_EQ(luma.data[47 * 64 + x], luma.data[46 * 64 + x]) << x;
}

// One second at 30 frames per second gives 30 frames, the first stamped at 0 however the stream's
// own clock starts.
TEST_F(VideoDecoderTest, TransportStreamTimesStartAtZero) {
  auto decoder = open("clip.ts");
  ASSERT_TRUE(decoder);
  auto frames = decode_all(*decoder);
  ASSERT_EQ(frames.size(), 30u);
  EXPECT_EQ(frames.front().timestamp.value, 0);
  EXPECT_NEAR(static_cast<double>(frames.back().timestamp.value), static_cast<double>(frame_time(29)), 1.0);
  // Seeking lands on a key frame and decodes up to the asked frame.
  for (int n : {15, 3, 27}) {
    auto f = decoder->frame_at(RationalTime{n, Rational{30, 1}});
    ASSERT_TRUE(f && *f) << n;
    EXPECT_NEAR(static_cast<double>((*f)->timestamp.value), static_cast<double>(frame_time(n)), 1.0) << n;
    EXPECT_EQ(*(*f)->planes(), *frames[static_cast<std::size_t>(n)].planes()) << n;
  }
}

// Both decoders read the same file in step, so frame n of each can be compared byte for byte.
TEST_F(VideoDecoderTest, GpuRoadHandsOutPoolSurfacesWithTheSamePixelsAsTheCpuRoad) {
  auto gpu = open("clip.mp4", dec::OutputMode::Gpu);
  auto cpu = open("clip.mp4", dec::OutputMode::Cpu);
  ASSERT_TRUE(gpu && cpu);
  ASSERT_TRUE(gpu->hardware()) << "the decode device should exist in this process";
  for (int n = 0; n < 12; ++n) {
    auto g = gpu->next_frame();
    auto c = cpu->next_frame();
    ASSERT_TRUE(g && *g && c && *c);
    const auto* surface = (*g)->surface();
    ASSERT_NE(surface, nullptr) << n;
    const auto* record = surface->d3d11_surface();
    ASSERT_NE(record, nullptr);
    // The fence value counts delivered frames, 1 for the first; waiting for it before reading the
    // shared texture ensures the decoder's writes have landed.
    EXPECT_EQ(record->fence_value, static_cast<std::uint64_t>(n + 1));
    EXPECT_EQ((*g)->timestamp, (*c)->timestamp);
    EXPECT_EQ((*g)->format, core::PixelFormat::Nv12);
    auto fence = dec::open_shared_fence(record->fence_handle);
    auto texture = dec::open_shared_texture(record->texture_handle);
    ASSERT_TRUE(fence && texture);
    (*fence)->wait_for(record->fence_value);
    const auto& planes = *(*c)->planes();
    auto y = (*texture)->plane(0, 0);
    auto uv = (*texture)->plane(0, 1);
    ASSERT_EQ(y.size(), planes[0].data.size());
    ASSERT_EQ(uv.size(), planes[1].data.size());
    EXPECT_TRUE(std::equal(y.begin(), y.end(), planes[0].data.begin())) << n;
    EXPECT_TRUE(std::equal(uv.begin(), uv.end(), planes[1].data.begin())) << n;
    // The frame is dropped here, so one slot is reused over and over.
  }
  // Each frame is released at the end of its iteration, so a single slot serves all 12 and none
  // stays leased.
  ASSERT_TRUE(gpu->pool());
  EXPECT_EQ(gpu->pool()->slot_count(), 1u);
  EXPECT_EQ(gpu->pool()->slots_in_use(), 0u);
  EXPECT_FALSE(gpu->zero_copy_failed());
}

// Holding one frame per pool slot leaves every slot leased, so the next frame cannot get a
// surface.
TEST_F(VideoDecoderTest, ExhaustedPoolSwitchesToCpuPlanesForGood) {
  auto decoder = open("clip.mp4", dec::OutputMode::Gpu);
  ASSERT_TRUE(decoder && decoder->hardware());
  std::vector<core::Frame> held;
  for (std::size_t i = 0; i < dec::kMaxPoolSlots; ++i) {
    auto f = decoder->next_frame();
    ASSERT_TRUE(f && *f);
    ASSERT_NE((*f)->surface(), nullptr);
    held.push_back(std::move(**f));
  }
  // Capture starts only after the pool is full, so the single expected record is the fallback
  // notice, logged once although two frames follow it.
  ev::ScopedCapture capture;
  auto seventeenth = decoder->next_frame();
  ASSERT_TRUE(seventeenth && *seventeenth);
  EXPECT_NE((*seventeenth)->planes(), nullptr);
  EXPECT_TRUE(decoder->zero_copy_failed());
  // Slots freed later do not restore surfaces: once it has fallen back, the decoder keeps
  // delivering CPU planes.
  held.clear();  // free slots do not bring the road back
  auto next = decoder->next_frame();
  ASSERT_TRUE(next && *next);
  EXPECT_NE((*next)->planes(), nullptr);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "pelorin_decoder::wmf");
  EXPECT_EQ(records[0].level, ev::Level::Info);
  EXPECT_EQ(records[0].message, "zero-copy GPU output unavailable; delivering CPU planes");
  EXPECT_EQ(records[0].fields, "error=decode failed: GPU frame pool exhausted (frames not being released?)");
}

// The frame's lease keeps its slot and the pool alive after the decoder is destroyed; the shared
// texture still opens, and dropping the frame returns the slot.
TEST_F(VideoDecoderTest, LeasesOutliveTheirDecoder) {
  core::Frame kept;
  std::shared_ptr<dec::GpuFramePool> pool;
  {
    auto decoder = open("clip.mp4", dec::OutputMode::Gpu);
    ASSERT_TRUE(decoder);
    auto f = decoder->next_frame();
    ASSERT_TRUE(f && *f);
    kept = std::move(**f);
    pool = decoder->pool();
  }
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->slots_in_use(), 1u);
  const auto* record = kept.surface()->d3d11_surface();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(dec::open_shared_texture(record->texture_handle));
  kept = core::Frame{};
  EXPECT_EQ(pool->slots_in_use(), 0u);
}

// In CPU mode no pool is made and no fallback is logged; the only record is the open notice, whose
// fields still report hardware=true.
TEST_F(VideoDecoderTest, CpuModeNeverTriesTheGpuRoad) {
  ev::ScopedCapture capture;
  auto decoder = open("clip.mp4", dec::OutputMode::Cpu);
  ASSERT_TRUE(decoder);
  auto f = decoder->next_frame();
  ASSERT_TRUE(f && *f);
  EXPECT_NE((*f)->planes(), nullptr);
  EXPECT_FALSE(decoder->pool());
  EXPECT_FALSE(decoder->zero_copy_failed());
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "opened video decoder");
  EXPECT_EQ(records[0].level, ev::Level::Info);
  EXPECT_EQ(records[0].fields,
            "path=" + file("clip.mp4") + " hardware=true mode=Cpu width=64 height=48");
}

// The fault hook is global, so it is cleared straight after the open, before any assertion can end
// the test and leave it set for later tests.
TEST_F(VideoDecoderTest, FailingHardwarePathRetriesInSoftware) {
  ev::ScopedCapture capture;
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateTexture, dec::PlatformCode::OutOfMemory);
  auto decoder = dec::open_video_decoder(file("clip.mp4"), dec::OutputMode::Gpu);
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateTexture, std::nullopt);
  ASSERT_TRUE(decoder);
  EXPECT_FALSE((*decoder)->hardware());
  auto f = (*decoder)->next_frame();
  ASSERT_TRUE(f && *f);
  EXPECT_NE((*f)->planes(), nullptr);
  auto records = capture.records();
  // Three records in order: the hardware failure at Debug, the open on the software path
  // (hardware=false though Gpu was asked), then the notice that zero-copy output is unavailable.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, ev::Level::Debug);
  EXPECT_EQ(records[0].message, "hardware decode path failed; retrying in software");
  EXPECT_EQ(records[0].fields, "error=failed to open source: Not enough memory for the resource. (0xA0D30003)");
  EXPECT_EQ(records[1].message, "opened video decoder");
  EXPECT_NE(records[1].fields.find("hardware=false mode=Gpu"), std::string::npos);
  EXPECT_EQ(records[2].message, "zero-copy GPU output unavailable; delivering CPU planes");
  EXPECT_EQ(records[2].fields, "error=unsupported: decoder is on the software path");
}

// Each refusal is tried in both output modes and must format to exactly the text given.
TEST_F(VideoDecoderTest, RefusalsCarryTheirTexts) {
  struct Case {
    std::string path;
    std::string text;
  };
  const std::string missing = file("missing.mp4");
  const Case cases[] = {
      {missing,
       "failed to open source: byte-stream open failed (No such file or directory (0xFFFFFFFE)); URL open failed "
       "(No such file or directory (0xFFFFFFFE))"},
      {file("garbage.bin"), "unsupported: Media Foundation does not recognize this container format"},
      {file("list.m3u8"), "unsupported: Media Foundation does not recognize this container format"},
      {file("list.ffconcat"), "unsupported: Media Foundation does not recognize this container format"},
      {file("audio.m4a"), "failed to open source: Stream not found (0xADABAC08)"},
      {file("clip") + "\xff.mp4", "failed to open source: path is not valid UTF-8"},
      {file("clip") + "\xc0\xae.mp4", "failed to open source: path is not valid UTF-8"},
      {dir_->path().string(), "failed to open source: byte-stream open failed (Is a directory (0xFFFFFFEB)); URL open "
                              "failed (Is a directory (0xFFFFFFEB))"},
      {"/dev/zero", "failed to open source: byte-stream open failed (Invalid argument (0xFFFFFFEA)); URL open "
                    "failed (Invalid argument (0xFFFFFFEA))"},
  };
  for (const auto& c : cases) {
    for (auto mode : {dec::OutputMode::Gpu, dec::OutputMode::Cpu}) {
      auto decoder = dec::open_video_decoder(c.path, mode);
      ASSERT_FALSE(decoder) << c.path;
      EXPECT_EQ(core::format_decode_error(decoder.error()), c.text) << c.path;
    }
  }
}

// Only the error kind is checked: each string must be refused at open rather than fetched or
// interpreted as a protocol.
TEST_F(VideoDecoderTest, UrlsAreReadAsFileNames) {
  // Another protocol's URL is looked for as a local file of that name, and not found.
  const std::vector<std::string> urls = {"http://127.0.0.1:9/x.mp4", "concat:" + file("clip.mp4"),
                                         "subfile:,,start,0,end,0,,:" + file("clip.mp4")};
  for (const auto& url : urls) {
    auto decoder = dec::open_video_decoder(url, dec::OutputMode::Cpu);
    ASSERT_FALSE(decoder) << url;
    EXPECT_EQ(decoder.error().kind, core::DecodeErrorKind::Open) << url;
  }
}

// Opening may succeed or fail; when it fails the message must not be empty. Decoding must stop
// with at most the 60 frames of the source, each 64 wide.
TEST_F(VideoDecoderTest, HostileFilesEndInAnErrorOrEndOfStreamNeverACrash) {
  for (const char* name : {"truncated.mp4", "damaged.mp4", "no_index.mp4"}) {
    auto decoder = dec::open_video_decoder(file(name), dec::OutputMode::Gpu);
    if (!decoder) {
      EXPECT_NE(decoder.error().message, "") << name;
      continue;
    }
    std::optional<core::DecodeError> error;
    auto frames = decode_all(**decoder, &error);
    EXPECT_LE(frames.size(), 60u) << name;
    for (const auto& f : frames) EXPECT_EQ(f.coded_width, 64u) << name;
    // Seeking about in a damaged file stays safe too.
    for (std::int64_t t : {15, 0, 45, 200, -3}) (void)(*decoder)->frame_at(RationalTime{t, Rational{30, 1}});
  }
}

TEST_F(VideoDecoderTest, RandomlyCorruptedFilesNeverCrash) {
  // Bytes changed anywhere, headers included, in three containers.
  unsigned state = 777;
  // A fixed seed repeats the same corruptions on every run. Since C++17 the right side of an
  // assignment is evaluated first, so each byte's value is drawn before its position.
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const char* name : {"front.mp4", "odd.mkv", "clip.ts"}) {
    const auto original = fx::read_bytes(file(name));
    ASSERT_FALSE(original.empty());
    for (int variant = 0; variant < 12; ++variant) {
      auto bytes = original;
      for (int k = 0; k < 24; ++k) bytes[next() % bytes.size()] = static_cast<char>(next() >> 24);
      const std::string path = file(std::string("corrupt-") + std::to_string(variant) + "-" + name);
      fx::write_bytes(path, bytes);
      // 12 variants of 24 changed bytes per file, odd variants opened in GPU mode and even ones in
      // CPU mode.
      auto decoder = dec::open_video_decoder(path, variant % 2 ? dec::OutputMode::Gpu : dec::OutputMode::Cpu);
      if (!decoder) continue;
      auto frames = decode_all(**decoder);
      for (const auto& f : frames) {
        // Whatever the corruption, a delivered frame's visible rectangle must lie inside its coded
        // size, and its luma data must be exactly stride times rows bytes.
        EXPECT_LE(f.visible.x + f.visible.width, f.coded_width);
        EXPECT_LE(f.visible.y + f.visible.height, f.coded_height);
        if (const auto* planes = f.planes()) {
          EXPECT_EQ((*planes)[0].data.size(), (*planes)[0].stride * (*planes)[0].rows);
        }
      }
      (void)(*decoder)->frame_at(RationalTime{7, Rational{30, 1}});
      (void)(*decoder)->frame_near(RationalTime{1, Rational{1, 1}});
    }
  }
}

// A 16400-pixel-wide stream is refused at open rather than failing later on its frames.
TEST_F(VideoDecoderTest, PicturesBeyondTheSupportedSizeAreRefused) {
  auto decoder = dec::open_video_decoder(file("wide.mkv"), dec::OutputMode::Gpu);
  ASSERT_FALSE(decoder);
  EXPECT_EQ(core::format_decode_error(decoder.error()), "unsupported: the decoder cannot produce NV12 for this stream");
}

// Run in both modes: the description must follow the size of each frame as it arrives, while the
// duration stays the one known at open.
TEST_F(VideoDecoderTest, ASizeChangeMidStreamUpdatesTheDescriptionAndThePool) {
  for (auto mode : {dec::OutputMode::Gpu, dec::OutputMode::Cpu}) {
    auto decoder = open("sizes.ts", mode);
    ASSERT_TRUE(decoder);
    const auto duration = decoder->info().duration;
    std::vector<std::uint64_t> pools;
    int large = 0;
    int small = 0;
    for (;;) {
      auto f = decoder->next_frame();
      ASSERT_TRUE(f);
      if (!*f) break;
      const auto& frame = **f;
      EXPECT_EQ(frame.coded_width, decoder->info().coded_width);
      EXPECT_EQ(frame.visible.width, decoder->info().visible_width);
      if (frame.coded_width == 64) {
        ++large;
        EXPECT_EQ(small, 0) << "sizes come in file order";
        EXPECT_EQ(frame.visible, (core::VisibleRect{0, 0, 64, 48}));
      } else {
        ++small;
        EXPECT_EQ(frame.visible, (core::VisibleRect{0, 0, 32, 24}));
        // x264 codes 16-row macroblocks, so 24 visible rows take 32 coded rows and the luma plane
        // holds 32 x 32 bytes.
        EXPECT_EQ(frame.coded_height, 32u) << "whole macroblocks";
        if (frame.planes()) {
          EXPECT_EQ((*frame.planes())[0].data.size(), 32u * 32u);
        }
      }
      if (const auto* s = frame.surface()) {
        const auto* record = s->d3d11_surface();
        // A pool id is appended only when it differs from the last one, so the list counts runs of
        // pools, and a change of size must start exactly one new pool.
        if (pools.empty() || pools.back() != record->pool_id) pools.push_back(record->pool_id);
        auto texture = dec::open_shared_texture(record->texture_handle);
        ASSERT_TRUE(texture);
        EXPECT_EQ((*texture)->width(), frame.coded_width);
      }
    }
    // Each half-second part of sizes.ts holds 15 frames at 30 per second.
    EXPECT_EQ(large, 15);
    EXPECT_EQ(small, 15);
    EXPECT_EQ(decoder->info().duration, duration) << "a new description keeps the known duration";
    if (mode == dec::OutputMode::Gpu) {
      EXPECT_EQ(pools.size(), 2u) << "a new pool for the new size";
    }
  }
}

// The probe reports the audio length in 100 ns ticks, about 1 s within 0.03 s, and nothing for a
// file without sound, a missing file or garbage.
TEST_F(VideoDecoderTest, ProbesTheAudioStream) {
  auto audio = dec::probe_audio_stream(file("audio.m4a"));
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->rate, (Rational{10000000, 1}));
  EXPECT_NEAR(static_cast<double>(audio->value), 10000000.0, 300000.0);
  EXPECT_FALSE(dec::probe_audio_stream(file("clip.mp4")));
  EXPECT_FALSE(dec::probe_audio_stream(file("missing.mp4")));
  EXPECT_FALSE(dec::probe_audio_stream(file("garbage.bin")));
}

// The cases fix the rules: no aperture, a negative offset, or a width or height of 0 or less keeps
// the whole coded picture; an oversized aperture is clipped to the picture, 1920 - 8 = 1912 and
// 1088 - 4 = 1084; one clipped to nothing falls back to the whole picture.
TEST(VideoStreamDescription, VisibleRectangleFromTheDisplayAperture) {
  using A = dec::DisplayAperture;
  struct Case {
    std::optional<A> aperture;
    core::VisibleRect expected;
  };
  const Case cases[] = {
      {std::nullopt, {0, 0, 1920, 1088}},
      {A{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {A{-1, 0, 1920, 1080}, {0, 0, 1920, 1088}},
      {A{0, 0, 0, 1080}, {0, 0, 1920, 1088}},
      {A{0, 0, 1920, -5}, {0, 0, 1920, 1088}},
      {A{8, 4, 4000, 4000}, {8, 4, 1912, 1084}},
      {A{5000, 0, 10, 10}, {0, 0, 1920, 1088}},  // clipped to nothing
  };
  for (const auto& c : cases) EXPECT_EQ(dec::visible_rect_from_aperture(1920, 1088, c.aperture), c.expected);
}

TEST(VideoStreamDescription, DisplayWidthScalesTheVisibleWidthBySampleShape) {
  struct Case {
    std::uint32_t width, height;
    std::optional<Rational> sample_aspect;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1440, 1080, Rational{4, 3}, 1920},    // HDV
      {720, 480, Rational{32, 27}, 853},     // NTSC widescreen: 853.33
      {360, 240, Rational{32, 27}, 427},     // 426.67 rounds up, as ffprobe's 16:9 says
      {720, 576, Rational{64, 45}, 1024},    // PAL widescreen
      {720, 576, Rational{16, 15}, 768},
      {704, 480, Rational{10, 11}, 640},
      {1920, 1080, Rational{1, 1}, 1920},
      {1920, 1080, Rational{7, 7}, 1920},
      {1920, 1080, std::nullopt, 1920},
      {1920, 1080, Rational{0, 1}, 1920},    // unknown
      {1920, 1080, Rational{4, 0}, 1920},
      {1920, 1080, Rational{-4, 3}, 1920},
      {16384, 1080, Rational{2, 1}, 16384},  // would be wider than a picture may be
      {4096, 16384, Rational{4, 1}, 4096},   // would hold more pixels than a picture may
      {2048, 16384, Rational{2, 1}, 4096},   // as many pixels as a picture may hold
      {2, 2, Rational{1, 1000}, 2},          // would be no pixel wide
      {0, 0, Rational{4, 3}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec::display_width(c.width, c.height, c.sample_aspect), c.expected)
        << c.width << "x" << c.height << " " << (c.sample_aspect ? c.sample_aspect->num : -1) << ":"
        << (c.sample_aspect ? c.sample_aspect->den : -1);
  }
}

// No rate gives 30/1, 0/0 gives 1/1, and a zero denominator alone is read as 1.
TEST(VideoStreamDescription, FrameRates) {
  EXPECT_EQ(dec::frame_rate_from_stream(std::nullopt), (Rational{30, 1}));
  EXPECT_EQ(dec::frame_rate_from_stream(Rational{0, 0}), (Rational{1, 1}));
  EXPECT_EQ(dec::frame_rate_from_stream(Rational{30000, 1001}), (Rational{30000, 1001}));
  EXPECT_EQ(dec::frame_rate_from_stream(Rational{25, 0}), (Rational{25, 1}));
}

// 15 frames at 30/1 are 0.5 s, 5000000 ticks; a rate of 0/0 is read as 1/1, so 3 gives 30000000.
// 1001 * 10^7 / 30000 = 333666.67 floors to 333666 and its negative to -333667, so rounding is
// toward minus infinity on both sides; the int64 extremes saturate instead of overflowing.
TEST(VideoSeekPosition, HundredNanosecondPositions) {
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{15, Rational{30, 1}}), 5000000);
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{3, Rational{0, 0}}), 30000000);
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{1, Rational{30000, 1001}}), 333666);  // rounded down
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{-1, Rational{30000, 1001}}), -333667);  // on both sides
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{INT64_MAX, Rational{1, 1}}), INT64_MAX);
  EXPECT_EQ(dec::seek_position_100ns(RationalTime{INT64_MIN, Rational{1, 1}}), INT64_MIN);
}

TEST(BiplanarCopy, PlaneSizesAndRefusals) {
  // Sized for 1081 luma rows plus (1081 + 1) / 2 = 541 chroma rows of 1920 bytes; the i * 31
  // pattern gives neighbouring bytes distinct values, so a wrong offset shows.
  std::vector<std::uint8_t> buffer(1920 * 1081 + 1920 * 541);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 31);
  auto even = dec::copy_biplanar_planes(buffer.data(), 1920, 1080, std::nullopt);
  ASSERT_TRUE(even);
  EXPECT_EQ((*even)[0].data.size(), 1920u * 1080u);
  EXPECT_EQ((*even)[1].data.size(), 1920u * 540u);
  EXPECT_EQ((*even)[1].rows, 540u);
  // The chroma plane starts immediately after the luma rows, at 1920 * 1080 for an even height.
  EXPECT_EQ((*even)[1].data[0], buffer[1920 * 1080]);
  auto odd = dec::copy_biplanar_planes(buffer.data(), 1920, 1081, buffer.size());
  ASSERT_TRUE(odd);
  EXPECT_EQ((*odd)[1].rows, 541u);
  // The last chroma byte is the buffer's last byte, so a stated size of exactly 1920 * (1081 +
  // 541) is accepted.
  EXPECT_EQ((*odd)[1].data.back(), buffer.back());

  // 1081 rows need 1920 * (1081 + 541) = 3114240 bytes, so 1000 is refused with both figures in
  // the text.
  auto small = dec::copy_biplanar_planes(buffer.data(), 1920, 1081, 1000);
  ASSERT_FALSE(small);
  EXPECT_EQ(core::format_decode_error(small.error()),
            "decode failed: buffer too small for 1081-row biplanar frame: 1000 < 3114240 bytes");
  // A width of half of UINT64_MAX times 4 rows cannot be represented, and is refused as an
  // overflow rather than wrapping.
  auto overflow = dec::copy_biplanar_planes(buffer.data(), UINT64_MAX / 2, 4, std::nullopt);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(core::format_decode_error(overflow.error()), "decode failed: plane size overflow");
  auto null = dec::copy_biplanar_planes(nullptr, 64, 2, std::nullopt);
  ASSERT_FALSE(null);
  EXPECT_EQ(core::format_decode_error(null.error()), "decode failed: locked buffer is null");
}

// The names match the enumerators' spellings, as written in the open record's mode field.
TEST(OutputModeText, VariantNames) {
  EXPECT_EQ(dec::output_mode_name(dec::OutputMode::Gpu), "Gpu");
  EXPECT_EQ(dec::output_mode_name(dec::OutputMode::Cpu), "Cpu");
}
