/*
 * Tests the encoder through create_encoder and the VideoEncoder it returns, covering the
 * arithmetic helpers, refused settings, paths, frames and rows, and whole files compared byte for
 * byte. Each test that makes an encoder owns a TempDir, so the files it leaves, including hidden
 * working files, can be counted with entries and read with contents. Calls follow the order the
 * encoder needs: create, then write frames with strictly increasing times (plus audio blocks when
 * an AudioConfig was given), then finish, which alone moves the output to its path. The equality
 * tests feed two encoders the same samples by different routes and require identical bytes, so
 * output must be deterministic.
 */
#include "pelorin/encoder/encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "encoder_fixture.hpp"
#include "encoder_arithmetic.hpp"
#include "pelorin/encoder/nv12_turn.hpp"
#include "pelorin/encoder/yuv.hpp"

namespace pelorin::encoder {
namespace {

using models::Rational;
using models::RationalTime;
using test::make_rgba_frame;
using test::TempDir;

// Sets only size, frame rate and optional audio. Every other EncoderSettings field keeps its
// default, so each test changes just what it names.
EncoderSettings settings_for(std::uint32_t w, std::uint32_t h, Rational rate,
                             std::optional<AudioConfig> audio = std::nullopt) {
  EncoderSettings s;
  s.width = w;
  s.height = h;
  s.frame_rate = rate;
  s.audio = audio;
  return s;
}

// Each kind maps to a fixed prefix followed by the message. An empty message still keeps the
// prefix and its trailing space.
TEST(EncodeErrorText, EachKindHasItsPrefix) {
  EXPECT_EQ(format_encode_error({EncodeErrorKind::Init, "x"}), "failed to start encoder: x");
  EXPECT_EQ(format_encode_error({EncodeErrorKind::Encode, "x"}), "encode failed: x");
  EXPECT_EQ(format_encode_error({EncodeErrorKind::Unsupported, "x"}), "unsupported: x");
  EXPECT_EQ(format_encode_error({EncodeErrorKind::Encode, ""}), "encode failed: ");
}

// The rate is width x height x frames per second x 0.1, then clamped. 1920 x 1080 x 30 x 0.1 =
// 6220800 passes unchanged. 640 x 360 x 30 x 0.1 = 691200 is raised to 1000000. 7680 x 4320 x 60 x
// 0.1 = 199065600 is cut to 60000000.
TEST(EncoderArithmetic, BitRateIsScaledClampedAndTruncated) {
  EXPECT_EQ(video_bit_rate(1920, 1080, {30, 1}), 6220800);
  EXPECT_EQ(video_bit_rate(640, 360, {30, 1}), 1000000);
  EXPECT_EQ(video_bit_rate(3840, 2160, {60, 1}), 49766400);
  EXPECT_EQ(video_bit_rate(7680, 4320, {60, 1}), 60000000);
  // 1920 x 1080 x 29.97002997 x 0.1 = 6214585.41..., truncated.
  EXPECT_EQ(video_bit_rate(1920, 1080, {30000, 1001}), 6214585);
}

TEST(EncoderArithmetic, FrameTimesAndDurationsInHundredNanoseconds) {
  // At 30000/1001 one frame lasts 10^7 x 1001 / 30000 = 333666.67 hundred-ns. A duration truncates
  // this to 333666, while a stamp rounds it to 333667.
  const Rational ntsc{30000, 1001};
  EXPECT_EQ(frame_duration_hundred_ns(ntsc), 333666);  // a length rounds down
  // A stamp goes to the nearest 100 ns, as the decoder's stamps do, halves away from zero.
  EXPECT_EQ(time_to_hundred_ns({1, ntsc}), 333667);
  // Rounding is symmetric: -333666.67 goes to -333667, not toward zero.
  EXPECT_EQ(time_to_hundred_ns({-1, ntsc}), -333667);
  // Three frames come out exact, 3 x 1001 / 30000 x 10^7 = 1001000, so per-frame rounding does not
  // build up into drift.
  EXPECT_EQ(time_to_hundred_ns({3, ntsc}), 1001000);
  EXPECT_EQ(time_to_hundred_ns({2, {30, 1}}), 666667);
  // -1/3 s is -3333333.33 hundred-ns, which rounds to the nearer value, -3333333.
  EXPECT_EQ(time_to_hundred_ns({-1, {3, 1}}), -3333333);
  // At 20000000 ticks a second, one tick is exactly 0.5 hundred-ns, a true half. It goes to 1, and
  // its negative goes to -1.
  EXPECT_EQ(time_to_hundred_ns({1, {20'000'000, 1}}), 1);
  EXPECT_EQ(time_to_hundred_ns({-1, {20'000'000, 1}}), -1);
  EXPECT_EQ(frame_duration_hundred_ns({30, 1}), 333333);
  // A zero or negative numerator or denominator gives 0 for both the length and the stamp, so a
  // bad rate produces neither a division fault nor a negative time.
  for (Rational bad : {Rational{0, 1}, Rational{30, 0}, Rational{-30, 1}, Rational{30, -1}}) {
    EXPECT_EQ(frame_duration_hundred_ns(bad), 0);
    EXPECT_EQ(time_to_hundred_ns({5, bad}), 0);
  }
  // With rate {1, 1000} each tick is 1000 s. A tick count of int64 max is therefore far beyond
  // int64 once expressed in hundred-ns.
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(time_to_hundred_ns({max, {1, 1000}}), max);  // saturates, never wraps
  // The negative side clamps to int64 min even though the input is -max, one above it.
  EXPECT_EQ(time_to_hundred_ns({-max, {1, 1000}}), std::numeric_limits<std::int64_t>::min());
}

// Counts are sample frames per channel. 1600 at 48000 Hz is 333333.33 hundred-ns, truncated to
// 333333. 1601 gives 333541.67, truncated to 333541. A zero rate gives 0, and a count too long for
// int64 saturates.
TEST(EncoderArithmetic, AudioBlockDuration) {
  EXPECT_EQ(audio_duration_hundred_ns(1600, 48000), 333333);
  EXPECT_EQ(audio_duration_hundred_ns(1601, 48000), 333541);
  EXPECT_EQ(audio_duration_hundred_ns(48000, 48000), 10000000);
  EXPECT_EQ(audio_duration_hundred_ns(5, 0), 0);
  EXPECT_EQ(audio_duration_hundred_ns(std::numeric_limits<std::uint64_t>::max(), 1),
            std::numeric_limits<std::int64_t>::max());
}

// Each float is scaled by 32767 and truncated toward zero, so 0.5 gives 16383.5 and becomes 16383.
// Values beyond ±1 and infinities clamp to ±32767, never -32768. NaN becomes 0.
TEST(EncoderArithmetic, PcmConversionTruncatesAndClamps) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const Case cases[] = {{0.0f, 0},          {1.0f, 32767},     {1.5f, 32767},      {-1.0f, -32767},
                        {-1.5f, -32767},    {0.5f, 16383},     {-0.5f, -16383},    {1e-6f, 0},
                        {std::nanf(""), 0}, {INFINITY, 32767}, {-INFINITY, -32767}};
  std::vector<float> in;
  for (const auto& c : cases) in.push_back(c.in);
  const auto pcm = f32_to_pcm16(in);
  // Two output bytes per input sample.
  ASSERT_EQ(pcm.size(), in.size() * 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Samples come out little-endian, low byte first. Rebuilding through uint16 and then int16
    // recovers the signed value.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    EXPECT_EQ(v, cases[i].out) << "sample " << cases[i].in;
  }
}

// One refused-settings case: a name used for the test label and for printing, the settings, and
// the exact error create_encoder must return.
struct CreateRefusal {
  const char* name;
  EncoderSettings settings;
  EncodeError expected;
};

// By name: gtest would otherwise print the raw bytes, padding included, which are never set.
void PrintTo(const CreateRefusal& c, std::ostream* os) { *os << c.name; }

class CreateRefusals : public ::testing::TestWithParam<CreateRefusal> {};

// Only the settings can be at fault here, since the path is a writable .mp4 in a fresh directory.
// Both kind and full message are compared.
TEST_P(CreateRefusals, RefusedWithItsText) {
  TempDir dir;
  const auto path = dir.file("out.mp4");
  auto enc = create_encoder(path, GetParam().settings);
  ASSERT_FALSE(enc.has_value());
  EXPECT_EQ(enc.error(), GetParam().expected);
}

// Odd sizes report both sides in the message. A frame rate is refused when its numerator or
// denominator is zero or negative, and audio when its rate or channel count is zero. The last
// lambda labels each case by its name field.
INSTANTIATE_TEST_SUITE_P(
    Settings, CreateRefusals,
    ::testing::Values(
        CreateRefusal{"zero_width",
                      settings_for(0, 1080, {30, 1}),
                      {EncodeErrorKind::Unsupported, "zero output dimensions"}},
        CreateRefusal{"zero_height",
                      settings_for(1920, 0, {30, 1}),
                      {EncodeErrorKind::Unsupported, "zero output dimensions"}},
        CreateRefusal{"odd_width",
                      settings_for(1921, 1080, {30, 1}),
                      {EncodeErrorKind::Unsupported, "H.264 output size must be even, got 1921x1080"}},
        CreateRefusal{"odd_height",
                      settings_for(64, 33, {30, 1}),
                      {EncodeErrorKind::Unsupported, "H.264 output size must be even, got 64x33"}},
        CreateRefusal{
            "zero_rate", settings_for(64, 64, {0, 1}), {EncodeErrorKind::Unsupported, "invalid frame rate"}},
        CreateRefusal{
            "zero_den", settings_for(64, 64, {30, 0}), {EncodeErrorKind::Unsupported, "invalid frame rate"}},
        CreateRefusal{"negative_rate",
                      settings_for(64, 64, {-30, 1}),
                      {EncodeErrorKind::Unsupported, "invalid frame rate"}},
        CreateRefusal{"audio_rate_zero",
                      settings_for(64, 64, {30, 1}, AudioConfig{0, 2}),
                      {EncodeErrorKind::Unsupported, "invalid audio config"}},
        CreateRefusal{"audio_channels_zero",
                      settings_for(64, 64, {30, 1}, AudioConfig{48000, 0}),
                      {EncodeErrorKind::Unsupported, "invalid audio config"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only .mp4, .m4v and .mov are accepted. A trailing ".bak", no extension at all, and a bare ".mp4"
// name are all refused with Init, and the file already at the path survives.
TEST(CreateEncoder, UnknownExtensionFailsToStartAndKeepsTheOldFile) {
  TempDir dir;
  for (const char* name : {"notes.txt", "clip.mkv", "noextension", "clip.mp4.bak", ".mp4"}) {
    const auto path = dir.file(name);
    std::ofstream(path) << "keep me";
    auto enc = create_encoder(path, settings_for(64, 64, {30, 1}));
    ASSERT_FALSE(enc.has_value()) << name;
    EXPECT_EQ(enc.error().kind, EncodeErrorKind::Init) << name;
    EXPECT_NE(enc.error().message.find("(use .mp4, .m4v or .mov)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(path)) << name;
  }
}

// The extension match ignores case. Each file still takes one frame and finishes, so accepting the
// name also means a working output.
TEST(CreateEncoder, ExtensionCaseDoesNotMatter) {
  TempDir dir;
  for (const char* name : {"a.MP4", "b.Mov", "c.m4v"}) {
    auto enc = create_encoder(dir.file(name), settings_for(64, 64, {30, 1}));
    ASSERT_TRUE(enc.has_value()) << name << ": " << format_encode_error(enc.error());
    ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 64, {0, {30, 1}}, {10, 20, 30})).has_value());
    EXPECT_TRUE((*enc)->finish().has_value());
  }
}

TEST(CreateEncoder, PathIsAFileNameNeverAUrl) {
  TempDir dir;
  // A name that reads as a URL to FFmpeg's other protocols stays a local file name.
  const auto path = dir.file("pipe:1.mp4");
  auto enc = create_encoder(path, settings_for(64, 64, {30, 1}));
  ASSERT_TRUE(enc.has_value()) << format_encode_error(enc.error());
  ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 64, {0, {30, 1}}, {1, 2, 3})).has_value());
  ASSERT_TRUE((*enc)->finish().has_value());
  // A non-empty file at the literal path shows the output went there.
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

// A 100000-byte old file sits at the path first. Bytes 4 to 7 must read "ftyp", the type of the
// first MP4 box after its four-byte size, so the file now begins with new output.
TEST(CreateEncoder, ReplacesAnExistingFile) {
  TempDir dir;
  const auto path = dir.file("out.mp4");
  std::ofstream(path) << std::string(100000, 'x');
  auto enc = create_encoder(path, settings_for(64, 64, {30, 1}));
  ASSERT_TRUE(enc.has_value());
  ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 64, {0, {30, 1}}, {1, 2, 3})).has_value());
  ASSERT_TRUE((*enc)->finish().has_value());
  std::ifstream in(path, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head.substr(4, 4), "ftyp");
}

// A missing parent directory is refused at create with Init. The message starts with the path as
// given.
TEST(CreateEncoder, MissingDirectoryFailsToStart) {
  TempDir dir;
  const std::string path = dir.file("no/such/dir/out.mp4");
  auto enc = create_encoder(path, settings_for(64, 64, {30, 1}));
  ASSERT_FALSE(enc.has_value());
  // The platform error form: message, space, code as 0x and eight upper-case hex digits.
  EXPECT_EQ(enc.error(), (EncodeError{EncodeErrorKind::Init, path + ": No such file or directory (0xFFFFFFFE)"}));
}

// The NUL goes before ".mp4", so the extension check still passes and the refusal comes from the
// path itself.
TEST(CreateEncoder, NulInPathIsRefused) {
  TempDir dir;
  std::string path = dir.file("a.mp4");
  path.insert(path.size() - 4, std::string(1, '\0'));
  auto enc = create_encoder(path, settings_for(64, 64, {30, 1}));
  ASSERT_FALSE(enc.has_value());
  EXPECT_EQ(enc.error().kind, EncodeErrorKind::Init);
}

// Each test gets a fresh 64x48, 30 fps encoder with no audio track, made in SetUp. An ASSERT
// failure there skips the test body.
class WriteRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    auto enc = create_encoder(dir_.file("out.mp4"), settings_for(64, 48, {30, 1}));
    ASSERT_TRUE(enc.has_value()) << format_encode_error(enc.error());
    enc_ = std::move(*enc);
  }
  TempDir dir_;
  std::unique_ptr<VideoEncoder> enc_;
};

// The blocks follow the order of the checks: size, then format, then CPU storage, then a plane
// present, then the plane's length.
TEST_F(WriteRefusals, FrameChecksInOrder) {
  {
    auto f = make_rgba_frame(64, 46, {0, {30, 1}}, {0, 0, 0});
    EXPECT_EQ(enc_->write_video(f).error(),
              (EncodeError{EncodeErrorKind::Encode, "frame 64x46 does not match output 64x48"}));
  }
  for (auto [format, name] :
       {std::pair{core::PixelFormat::Nv12, "Nv12"}, std::pair{core::PixelFormat::P010, "P010"},
        std::pair{core::PixelFormat::Yuv420p, "Yuv420p"}, std::pair{core::PixelFormat::Bgra8, "Bgra8"}}) {
    auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
    f.format = format;
    EXPECT_EQ(enc_->write_video(f).error(),
              (EncodeError{EncodeErrorKind::Unsupported,
                           std::string("encoder expects Rgba8 frames, got ") + name}));
  }
  {
    auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
    // A default GpuSurface replaces the plane vector, so the frame carries no CPU bytes.
    f.storage = core::GpuSurface{};
    EXPECT_EQ(enc_->write_video(f).error(),
              (EncodeError{EncodeErrorKind::Unsupported, "encoder needs CPU frames"}));
  }
  {
    auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
    f.planes()->clear();
    EXPECT_EQ(enc_->write_video(f).error(), (EncodeError{EncodeErrorKind::Encode, "frame has no plane"}));
  }
  {
    auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
    // The plane ends one byte short of stride x height: 256 x 48 - 1 = 12287.
    f.planes()->front().data.pop_back();
    EXPECT_EQ(enc_->write_video(f).error(),
              (EncodeError{EncodeErrorKind::Encode, "frame plane is too small"}));
  }
  {
    // A stride so large that height x stride leaves 64 bits is too small a plane, not a wrap.
    auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
    // 48 x (2^63 - 1) does not fit in 64 bits.
    f.planes()->front().stride = std::numeric_limits<std::uint64_t>::max() / 2;
    EXPECT_EQ(enc_->write_video(f).error(),
              (EncodeError{EncodeErrorKind::Encode, "frame plane is too small"}));
  }
  // The size check comes first even for a GPU frame of the wrong format.
  {
    auto f = make_rgba_frame(2, 2, {0, {30, 1}}, {0, 0, 0});
    f.format = core::PixelFormat::Nv12;
    f.storage = core::GpuSurface{};
    EXPECT_EQ(enc_->write_video(f).error().message, "frame 2x2 does not match output 64x48");
  }
  // After every refusal a correct frame at time 0 is still accepted. A refused frame therefore
  // neither ends the encoder nor sets the last time.
  EXPECT_TRUE(enc_->write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
}

// A stride below 4 x width passes the plane-length check but would make the conversion read
// beyond the plane: refused.
TEST_F(WriteRefusals, StrideBelowFourTimesWidth) {
  auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {0, 0, 0});
  // 252 bytes per row is four short of the 256 that 64 RGBA pixels need.
  f.planes()->front().stride = 64 * 4 - 4;
  const auto r = enc_->write_video(f);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            (EncodeError{EncodeErrorKind::Encode, "frame plane stride 252 is below 4 x width 64"}));
  // Zero is refused here with the same message; it is not read as a default the way
  // make_rgba_frame reads it.
  f.planes()->front().stride = 0;
  EXPECT_EQ(enc_->write_video(f).error().message, "frame plane stride 0 is below 4 x width 64");
}

TEST_F(WriteRefusals, PaddedStrideIsAccepted) {
  // Rows of 288 bytes carry 32 padding bytes each, which the conversion has to step over.
  auto f = make_rgba_frame(64, 48, {0, {30, 1}}, {200, 10, 10}, 64 * 4 + 32);
  EXPECT_TRUE(enc_->write_video(f).has_value());
  EXPECT_TRUE(enc_->finish().has_value());
}

// Rows read where they lie (a mapped read-back buffer) get the checks of a frame's plane.
TEST_F(WriteRefusals, RowsThatDoNotFitAreRefused) {
  // 256 x 48 = 12288 bytes, exactly 48 rows of 64 RGBA pixels. The RgbaRows fields are span,
  // stride, width and height.
  const std::vector<std::uint8_t> bytes(256 * 48, 0);
  const struct {
    core::RgbaRows rows;
    const char* message;
  } cases[] = {
      {{bytes, 256, 64, 46}, "frame 64x46 does not match output 64x48"},
      {{bytes, 252, 64, 48}, "frame plane stride 252 is below 4 x width 64"},
      {{{bytes.data(), bytes.size() - 1}, 256, 64, 48}, "frame plane is too small"},
      {{bytes, std::numeric_limits<std::size_t>::max() / 2, 64, 48}, "frame plane is too small"},
  };
  // Each case fails with Encode and its own message. The valid write afterwards shows none of them
  // spoiled the encoder.
  for (const auto& c : cases)
    EXPECT_EQ(enc_->write_video_rows(c.rows, {0, {30, 1}}).error(), (EncodeError{EncodeErrorKind::Encode, c.message}));
  EXPECT_TRUE(enc_->write_video_rows({bytes, 256, 64, 48}, {0, {30, 1}}).has_value());
}

// NV12 rows taken as they are get the same checks, each plane on its own.
TEST_F(WriteRefusals, Nv12RowsThatDoNotFitAreRefused) {
  // The planes have 80-byte rows for a 64-wide picture, with half as many chroma rows. The
  // Nv12Rows fields are luma, chroma, stride, width, height and turn.
  const std::vector<std::uint8_t> luma(80 * 48, 0), chroma(80 * 24, 0);
  const std::span<const std::uint8_t> y(luma), uv(chroma);
  const struct {
    Nv12Rows rows;
    const char* message;
  } cases[] = {
      {{y, uv, 80, 64, 46, {}}, "frame 64x46 does not match output 64x48"},
      {{y, uv, 80, 62, 48, {}}, "frame 62x48 does not match output 64x48"},
      {{y, uv, 63, 64, 48, {}}, "frame plane stride 63 is below width 64"},
      {{y.first(y.size() - 17), uv, 80, 64, 48, {}}, "frame plane is too small"},
      {{y, uv.first(uv.size() - 17), 80, 64, 48, {}}, "frame plane is too small"},
      {{y, uv, std::numeric_limits<std::size_t>::max() / 2, 64, 48, {}}, "frame plane is too small"},
      // Turned rows are checked at their own sides, and shown at the turned ones.
      {{y, uv, 80, 64, 48, {1, false}}, "frame 48x64 does not match output 64x48"},
      {{y, uv, 47, 48, 64, {3, true}}, "frame plane stride 47 is below width 48"},
      {{y.first(48 * 64 - 1), uv, 48, 48, 64, {1, false}}, "frame plane is too small"},
  };
  // In the turned cases a quarter turn swaps the sides before they are compared with the output.
  // The stride is still checked against the rows' own width: 47 against 48.
  for (const auto& c : cases)
    EXPECT_EQ(enc_->write_video_nv12(c.rows, {0, {30, 1}}).error(), (EncodeError{EncodeErrorKind::Encode, c.message}));
  // The last row of each plane may end where its span does, past the stride's padding.
  EXPECT_TRUE(enc_->write_video_nv12({y.first(y.size() - 16), uv.first(uv.size() - 16), 80, 64, 48, {}}, {0, {30, 1}}));
  // These 48x64 rows, turned a quarter and mirrored, show as 64x48 and match the output. Time 1 is
  // used because the write above took time 0.
  EXPECT_TRUE(enc_->write_video_nv12({y.first(48 * 64), uv.first(48 * 32), 48, 48, 64, {1, true}}, {1, {30, 1}}));
}

// An encoder made without an AudioConfig refuses every block, even an empty one, so the track
// check runs before any block check.
TEST_F(WriteRefusals, AudioWithoutAudioTrack) {
  const std::vector<float> block(3200, 0.25f);
  EXPECT_EQ(enc_->write_audio(block, {0, {48000, 1}}).error(),
            (EncodeError{EncodeErrorKind::Unsupported, "this encoder has no audio track"}));
  EXPECT_EQ(enc_->write_audio({}, {0, {48000, 1}}).error().kind, EncodeErrorKind::Unsupported);
}

// The second finish reports success without finalising again. After finish any write fails with
// Encode.
TEST_F(WriteRefusals, FinishTwiceFinalisesOnceAndLaterWritesFail) {
  ASSERT_TRUE(enc_->write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
  EXPECT_TRUE(enc_->finish().has_value());
  EXPECT_TRUE(enc_->finish().has_value());
  const auto late = enc_->write_video(make_rgba_frame(64, 48, {1, {30, 1}}, {9, 9, 9}));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, EncodeErrorKind::Encode);
}

// Refused equal and earlier times leave the last accepted time at 5, so 6 still goes in.
TEST_F(WriteRefusals, TimesThatDoNotIncreaseAreRefused) {
  ASSERT_TRUE(enc_->write_video(make_rgba_frame(64, 48, {5, {30, 1}}, {9, 9, 9})).has_value());
  for (std::int64_t t : {5, 4}) {
    const auto r = enc_->write_video(make_rgba_frame(64, 48, {t, {30, 1}}, {9, 9, 9}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, EncodeErrorKind::Encode);
  }
  EXPECT_TRUE(enc_->write_video(make_rgba_frame(64, 48, {6, {30, 1}}, {9, 9, 9})).has_value());
  EXPECT_TRUE(enc_->finish().has_value());
}

// With two channels a block must hold a multiple of 2 floats, so 1601 is refused, while an empty
// block is accepted as nothing to write. 3200 floats are 1600 frames per channel, one 30 fps
// frame's worth at 48000 Hz.
TEST(WriteAudio, BlockChecks) {
  TempDir dir;
  auto enc = create_encoder(dir.file("a.mp4"), settings_for(64, 48, {30, 1}, AudioConfig{48000, 2}));
  ASSERT_TRUE(enc.has_value()) << format_encode_error(enc.error());
  auto& e = **enc;
  const std::vector<float> odd(1601, 0.1f);
  EXPECT_EQ(e.write_audio(odd, {0, {48000, 1}}).error(),
            (EncodeError{EncodeErrorKind::Encode, "audio block length is not a frame multiple"}));
  EXPECT_TRUE(e.write_audio({}, {0, {48000, 1}}).has_value());
  ASSERT_TRUE(e.write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
  const std::vector<float> block(3200, 0.1f);
  EXPECT_TRUE(e.write_audio(block, {0, {48000, 1}}).has_value());
  EXPECT_TRUE(e.finish().has_value());
}

// Names are sorted so comparisons with an expected list do not depend on the order the directory
// returns them.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the whole file in binary mode so byte comparisons see every byte unchanged.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An encoder dropped with both streams under way closes without writing the target and takes
// its hidden file with it.
TEST(EncoderLifetime, DroppedWithoutFinishDoesNotCrash) {
  TempDir dir;
  auto enc = create_encoder(dir.file("a.mov"), settings_for(64, 48, {30, 1}, AudioConfig{48000, 2}));
  ASSERT_TRUE(enc.has_value());
  ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
  const std::vector<float> block(3200, 0.1f);
  ASSERT_TRUE((*enc)->write_audio(block, {0, {48000, 1}}).has_value());
  // While encoding, the directory holds only the hidden working file, never a.mov itself.
  const auto during = entries(dir.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_NE(during[0], "a.mov");
  // Destroys the encoder without finish. Everything it created must go with it.
  enc->reset();
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Until finish succeeds the output lives in a hidden file beside the target: an encoder
// dropped unfinished leaves the old file and no trace, a finished one replaces the file that
// a link points to, keeping the link and the file's mode.
TEST(EncoderLifetime, OutputReachesThePathOnlyWhenFinished) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string real = dir.file("real.mp4");
  const std::string link = dir.file("link.mp4");
  std::ofstream(real) << "old export";
  // Owner read and write plus group read: a mode the finished file must still carry.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The target is relative, so the link resolves inside the scratch directory.
  fs::create_symlink("real.mp4", link);
  const std::vector<std::string> names{"link.mp4", "real.mp4"};
  {
    auto enc = create_encoder(link, settings_for(64, 48, {30, 1}));
    ASSERT_TRUE(enc.has_value()) << format_encode_error(enc.error());
    ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
    EXPECT_EQ(entries(dir.path()).size(), 3u);  // the unfinished output, hidden beside the target
  }
  // Dropping the unfinished encoder left real.mp4 as it was, and the working file is gone.
  EXPECT_EQ(contents(real), "old export");
  EXPECT_EQ(entries(dir.path()), names);

  auto enc = create_encoder(link, settings_for(64, 48, {30, 1}));
  ASSERT_TRUE(enc.has_value());
  ASSERT_TRUE((*enc)->write_video(make_rgba_frame(64, 48, {0, {30, 1}}, {9, 9, 9})).has_value());
  // Frames already written still have not touched the target before finish.
  EXPECT_EQ(contents(real), "old export");
  ASSERT_TRUE((*enc)->finish().has_value());
  // Finish writes through the link: the link itself stays a link, and the new MP4 lands in
  // real.mp4.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(real).substr(4, 4), "ftyp");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(dir.path()), names);
}

// A directory at the path is refused with Init. The directory stays the only entry, and no working
// file is left beside it.
TEST(CreateEncoder, FolderAtThePathIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("out.mp4"));
  auto enc = create_encoder(dir.file("out.mp4"), settings_for(64, 48, {30, 1}));
  ASSERT_FALSE(enc.has_value());
  EXPECT_EQ(enc.error(), (EncodeError{EncodeErrorKind::Init, dir.file("out.mp4") + ": Is a directory (0xFFFFFFEB)"}));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.mp4"});
}

// Finish with neither a frame nor an audio block still succeeds, even with an audio track
// configured.
TEST(EncoderLifetime, FinishWithoutAnyFrame) {
  TempDir dir;
  auto enc = create_encoder(dir.file("empty.mp4"), settings_for(64, 48, {30, 1}, AudioConfig{48000, 2}));
  ASSERT_TRUE(enc.has_value());
  EXPECT_TRUE((*enc)->finish().has_value());
}

// A picture of NV12 with rectangles converted from RGBA gets the checks of both, and its
// rectangles must be even parts of the picture.
TEST_F(WriteRefusals, OverlaidPicturesThatDoNotFitAreRefused) {
  // A 64x48 picture: 3072 luma bytes, 1536 chroma bytes, and 12288 RGBA bytes.
  const std::vector<std::uint8_t> luma(64 * 48, 0), chroma(64 * 24, 0), rgba(256 * 48, 0);
  const Nv12Rows base{luma, chroma, 64, 64, 48, {}};
  const core::RgbaRows rows{rgba, 256, 64, 48};
  const struct {
    Nv12Rows base;
    core::RgbaRows rows;
    std::vector<PictureRect> rects;
    const char* message;
  } cases[] = {
      {{luma, chroma, 64, 64, 46, {}}, rows, {}, "frame 64x46 does not match output 64x48"},
      {base, {rgba, 252, 64, 48}, {}, "frame plane stride 252 is below 4 x width 64"},
      {base, {{rgba.data(), rgba.size() - 1}, 256, 64, 48}, {}, "frame plane is too small"},
      {base, rows, {{1, 0, 2, 2}}, "rectangle 2x2 at 1,0 is not an even part of the picture"},
      {base, rows, {{0, 0, 2, 3}}, "rectangle 2x3 at 0,0 is not an even part of the picture"},
      {base, rows, {{0, 0, 64, 48}, {62, 46, 4, 2}}, "rectangle 4x2 at 62,46 is not an even part of the picture"},
      {base, rows, {{0, 50, 2, 2}}, "rectangle 2x2 at 0,50 is not an even part of the picture"},
      {base, rows, {{0, 4294967294u, 2, 4}}, "rectangle 2x4 at 0,4294967294 is not an even part of the picture"},
  };
  // PictureRect fields are x, y, width and height. Each one must be even and lie inside 64x48, and
  // every rect in the list is checked, so a valid full rect before a bad one does not rescue it.
  // At y = 4294967294, y + 4 would wrap to 2 in 32 bits, yet the rect is still refused.
  for (const auto& c : cases) {
    EXPECT_EQ(enc_->write_video_overlaid(c.base, c.rows, c.rects, {0, {30, 1}}).error(),
              (EncodeError{EncodeErrorKind::Encode, c.message}));
  }
  // A 2x2 rect ending exactly at the bottom-right corner and a rect of zero size are both
  // accepted.
  const std::vector<PictureRect> corner{{62, 46, 2, 2}, {0, 0, 0, 0}};
  EXPECT_TRUE(enc_->write_video_overlaid(base, rows, corner, {0, {30, 1}}));
}

// Bytes of a pseudo-random sequence that `state` carries on from call to call.
std::vector<std::uint8_t> noise(std::uint32_t& state, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The state advances by a 32-bit multiply-add that wraps modulo 2^32. Only its top eight bits
  // become the byte.
  for (auto& b : v) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  return v;
}

// NV12 handed over as it is makes the very file that the same samples make when they come as
// RGBA and are converted: nothing is done to them on the way.
TEST(WriteNv12, GivesTheFileOfTheSameSamplesConvertedFromRgba) {
  // A stride of 112 leaves 16 padding bytes after each 96-sample row.
  constexpr std::uint32_t w = 96, h = 64, stride = 112;
  TempDir dir;
  auto from_rgba = create_encoder(dir.file("rgba.mp4"), settings_for(w, h, {30, 1}));
  auto as_nv12 = create_encoder(dir.file("nv12.mp4"), settings_for(w, h, {30, 1}));
  ASSERT_TRUE(from_rgba && as_nv12);
  std::uint32_t state = 7;
  for (std::int64_t i = 0; i < 12; ++i) {
    // Each frame draws fresh bytes from the shared state, so the 12 frames differ.
    const std::vector<std::uint8_t> rgba = noise(state, std::size_t{w} * h * 4);
    ASSERT_TRUE((*from_rgba)->write_video_rows({rgba, w * 4, w, h}, {i, {30, 1}}));
    // The same samples in padded rows, as a decoder's planes lie.
    const std::vector<std::uint8_t> packed = rgba_to_nv12(rgba, w, h, w * 4, true);
    // If the encoder read the 0xEE padding, the two files would differ.
    std::vector<std::uint8_t> luma(std::size_t{stride} * h, 0xEE), chroma(std::size_t{stride} * h / 2, 0xEE);
    for (std::uint32_t y = 0; y < h; ++y) std::copy_n(packed.data() + y * w, w, luma.data() + y * stride);
    for (std::uint32_t y = 0; y < h / 2; ++y)
      std::copy_n(packed.data() + std::size_t{w} * h + y * w, w, chroma.data() + y * stride);
    ASSERT_TRUE((*as_nv12)->write_video_nv12({luma, chroma, stride, w, h, {}}, {i, {30, 1}}));
  }
  ASSERT_TRUE((*from_rgba)->finish() && (*as_nv12)->finish());
  const std::string a = contents(dir.file("rgba.mp4")), b = contents(dir.file("nv12.mp4"));
  EXPECT_GT(a.size(), 1000u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both whole files.
  EXPECT_TRUE(a == b);
}

// Rows handed over with what keeps them make the file that the same rows copied make, turned
// or not, and every keeper is let go by the time the file is finished: one kept would hold a
// decoder's picture for good.
TEST(WriteNv12, HeldRowsGiveTheFileOfCopiedRowsAndAreLetGo) {
  constexpr std::uint32_t w = 96, h = 64, stride = 112;
  struct Rows {
    std::vector<std::uint8_t> luma, chroma;
  };
  // Covers unturned rows and one quarter turn without mirroring.
  for (const PictureTurn turn : {PictureTurn{}, PictureTurn{1, false}}) {
    SCOPED_TRACE(int{turn.quarters});
    // Odd quarter counts swap the sides: 96x64 rows show as 64x96, which becomes the output size.
    const PictureSize shown = turn.quarters % 2 == 0 ? PictureSize{w, h} : PictureSize{h, w};
    TempDir dir;
    auto copied = create_encoder(dir.file("copied.mp4"), settings_for(shown.width, shown.height, {30, 1}));
    auto held = create_encoder(dir.file("held.mp4"), settings_for(shown.width, shown.height, {30, 1}));
    ASSERT_TRUE(copied && held);
    std::vector<std::weak_ptr<const Rows>> keepers;
    std::uint32_t state = 3;
    for (std::int64_t i = 0; i < 20; ++i) {
      auto rows = std::make_shared<const Rows>(
          Rows{noise(state, std::size_t{stride} * h), noise(state, std::size_t{stride} * h / 2)});
      const Nv12Rows view{rows->luma, rows->chroma, stride, w, h, turn};
      ASSERT_TRUE((*copied)->write_video_nv12(view, {i, {30, 1}}));
      // The weak copy is taken before the move below, after which rows is empty and the held
      // encoder owns the frame's only strong reference.
      keepers.push_back(rows);
      // Gets the same view as the copied write, plus ownership of the bytes it points into.
      ASSERT_TRUE((*held)->write_video_nv12_held(view, std::move(rows), {i, {30, 1}}));
    }
    ASSERT_TRUE((*copied)->finish() && (*held)->finish());
    const std::string a = contents(dir.file("copied.mp4")), b = contents(dir.file("held.mp4"));
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b);
    // Once finish returns, each frame's rows have been freed, so every weak pointer has expired.
    for (const auto& keeper : keepers) EXPECT_TRUE(keeper.expired());
  }
}

// Turned rows make the file of the picture they are laid into.
TEST(WriteNv12, TurnedRowsGiveTheFileOfTheirPicture) {
  constexpr std::uint32_t w = 96, h = 64;
  TempDir dir;
  auto turned = create_encoder(dir.file("turned.mp4"), settings_for(w, h, {30, 1}));
  auto upright = create_encoder(dir.file("upright.mp4"), settings_for(w, h, {30, 1}));
  ASSERT_TRUE(turned && upright);
  std::uint32_t state = 5;
  for (std::int64_t i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> luma = noise(state, std::size_t{w} * h);
    const std::vector<std::uint8_t> chroma = noise(state, std::size_t{w} * h / 2);
    // Rows 64 wide and 96 tall, stride 64, turned three quarters and mirrored, show as 96x64.
    const Nv12Rows rows{luma, chroma, h, h, w, {3, true}};
    ASSERT_TRUE((*turned)->write_video_nv12(rows, {i, {30, 1}}));
    // laid_nv12 returns the shown picture packed: w x h luma bytes, then chroma rows of w bytes
    // each.
    const std::vector<std::uint8_t> picture = laid_nv12(rows);
    const std::span<const std::uint8_t> all(picture);
    ASSERT_TRUE((*upright)->write_video_nv12({all.first(w * h), all.subspan(w * h), w, w, h, {}}, {i, {30, 1}}));
  }
  ASSERT_TRUE((*turned)->finish() && (*upright)->finish());
  EXPECT_TRUE(contents(dir.file("turned.mp4")) == contents(dir.file("upright.mp4")));
}

// An overlaid picture is its base outside the rectangles and the RGBA rows converted inside
// them, sample for sample: it makes the file of that picture handed over whole as NV12.
TEST(WriteNv12, OverlaidGivesTheFileOfItsPartsPutTogether) {
  constexpr std::uint32_t w = 96, h = 64;
  // The rects are a full-width strip two rows tall, a 30x16 block at 10,20, the last 2x2 corner,
  // and a zero-width rect at 40,0.
  const std::vector<PictureRect> rects{{0, 0, 96, 2}, {10, 20, 30, 16}, {94, 62, 2, 2}, {40, 0, 0, 8}};
  TempDir dir;
  auto overlaid = create_encoder(dir.file("overlaid.mp4"), settings_for(w, h, {30, 1}));
  auto whole = create_encoder(dir.file("whole.mp4"), settings_for(w, h, {30, 1}));
  ASSERT_TRUE(overlaid && whole);
  std::uint32_t state = 11;
  for (std::int64_t i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> luma = noise(state, std::size_t{w} * h);
    const std::vector<std::uint8_t> chroma = noise(state, std::size_t{w} * h / 2);
    const std::vector<std::uint8_t> rgba = noise(state, std::size_t{w} * h * 4);
    ASSERT_TRUE(
        (*overlaid)->write_video_overlaid({luma, chroma, w, w, h, {}}, {rgba, w * 4, w, h}, rects, {i, {30, 1}}));
    // The conversion packs w x h luma bytes first, so chroma row r starts at (h + r) x w.
    const std::vector<std::uint8_t> converted = rgba_to_nv12(rgba, w, h, w * 4, true);
    std::vector<std::uint8_t> y = luma, uv = chroma;
    for (const PictureRect& r : rects) {
      // Each luma row inside the rect takes r.width converted bytes starting at column r.x.
      for (std::uint32_t row = r.y; row < r.y + r.height; ++row)
        std::copy_n(converted.begin() + row * w + r.x, r.width, y.begin() + row * w + r.x);
      // One chroma row serves two luma rows. Each chroma row holds a U,V pair for every two
      // pixels, so r.width bytes at offset r.x cover the same columns. The rect 10,20,30,16 fills
      // chroma rows 10 to 17, bytes 10 to 39.
      for (std::uint32_t row = r.y / 2; row < (r.y + r.height) / 2; ++row)
        std::copy_n(converted.begin() + (h + row) * w + r.x, r.width, uv.begin() + row * w + r.x);
    }
    ASSERT_TRUE((*whole)->write_video_nv12({y, uv, w, w, h, {}}, {i, {30, 1}}));
  }
  ASSERT_TRUE((*overlaid)->finish() && (*whole)->finish());
  EXPECT_TRUE(contents(dir.file("overlaid.mp4")) == contents(dir.file("whole.mp4")));
}

}  // namespace
}  // namespace pelorin::encoder
