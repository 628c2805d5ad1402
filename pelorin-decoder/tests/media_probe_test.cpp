#include "pelorin/decoder/media_probe.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "timing/audio_timing.hpp"
#include "containers/media_container.hpp"
#include "timing/media_length.hpp"
#include "pelorin/decoder/audio_decoder.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "still_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace models = pelorin::models;

namespace {

TEST(LengthInFrames, RoundsExactlyAndRefusesBadRates) {
  const models::Rational ticks{10000000, 1};
  struct Case {
    std::optional<models::RationalTime> duration;
    models::Rational rate;
    std::int64_t expected;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {models::RationalTime{100000000, ticks}, {30000, 1001}, 300},  // 299.7 rounds up
      {models::RationalTime{20005000, ticks}, {1000, 1}, 2001},      // halves go up
      {models::RationalTime{20004999, ticks}, {1000, 1}, 2000},
      {models::RationalTime{7, {25, 1}}, {25, 1}, 7},                // same rate: the value itself
      {models::RationalTime{-7, {25, 1}}, {25, 1}, 0},
      {models::RationalTime{-5000000, ticks}, {1000, 1}, 0},
      {std::nullopt, {30, 1}, 0},
      {models::RationalTime{100, {0, 1}}, {30, 1}, 0},
      {models::RationalTime{100, {30, 1}}, {30, 0}, 0},
      {models::RationalTime{100, {30, -1}}, {30, 1}, 0},
      {models::RationalTime{max, {1, 1}}, {1000, 1}, max},  // saturates
      {models::RationalTime{max, {std::numeric_limits<std::int32_t>::max(), 1}},
       {1, std::numeric_limits<std::int32_t>::max()}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec::length_in_frames(c.duration, c.rate), c.expected)
        << (c.duration ? c.duration->value : -1) << " -> " << c.rate.num << "/" << c.rate.den;
  }
}

struct Squeezed {
  const char* name;
  const char* size;   // as stored
  const char* shape;  // of one sample
};
constexpr Squeezed kSqueezed[] = {{"hdv.mp4", "144x108", "4/3"}, {"ntsc.mp4", "360x240", "32/27"},
                                  {"pal.mkv", "180x144", "64/45"}};

class ProbeFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::ScratchDir();
    auto make = [](const std::string& name, const std::string& args) {
      ASSERT_TRUE(fixtures::run_ffmpeg(args + " " + dir_->file(name))) << name;
    };
    make("av.mp4",
         "-f lavfi -i color=c=blue:s=64x48:r=30000/1001:d=1 -f lavfi -i \"sine=frequency=440:duration=1\" "
         "-c:v mpeg4 -c:a aac -shortest");
    make("silent.mp4", "-f lavfi -i color=c=blue:s=64x48:r=25:d=0.4 -c:v mpeg4");
    // The rotation tag is kept when the stream is copied, not when it is encoded.
    make("turned.mp4", "-i " + dir_->file("silent.mp4") + " -c copy -metadata:s:v:0 rotate=90");
    // Pictures of squeezed samples, as HDV and standard-definition widescreen store them.
    for (const auto& [name, size, shape] : kSqueezed) {
      make(name, std::string("-f lavfi -i color=c=gray:s=") + size + ":r=25:d=0.2 -vf setsar=" + shape +
                     " -c:v libx264 -pix_fmt yuv420p");
    }
    make("squeezed-turned.mp4", "-i " + dir_->file("hdv.mp4") + " -c copy -metadata:s:v:0 rotate=90");
    // The container says the picture is 4:3, over the stream's 4:3 samples.
    make("restated.mkv", "-i " + dir_->file("hdv.mp4") + " -c copy -aspect 4:3");
    make("tone.wav", "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1.5\" -c:a pcm_s16le");
    make("tone.m4a", "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=2\" -c:a aac");
    // A cover picture is an attached still, not a video stream.
    make("cover.png", "-f lavfi -i color=c=red:s=32x32 -frames:v 1");
    // Pictures whose parameter sets are gone: nothing tells their size.
    make("sizeless.ts",
         "-f lavfi -i testsrc2=size=64x48:rate=30:d=1 -f lavfi -i \"sine=duration=1\" -c:v libx264 -c:a mp2 "
         "-bsf:v \"filter_units=remove_types=7|8\" -f mpegts");
    make("covered.m4a", "-f lavfi -i \"sine=duration=1\" -i " + dir_->file("cover.png") +
                            " -map 0 -map 1 -c:a aac -c:v png -disposition:v attached_pic");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static inline fixtures::ScratchDir* dir_ = nullptr;
};

TEST_F(ProbeFiles, StillsWhateverTheirName) {
  auto png = file("picture.mp4");
  fixtures::write_file(png, fixtures::png_file(3, 2, 8, 2, {fixtures::Bytes(9, 1), fixtures::Bytes(9, 2)}));
  auto info = dec::probe_media(png);
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  EXPECT_EQ(*info, (dec::MediaInfo{{1000, 1}, 0, 3, 2, false, true}));

  auto jpeg = file("photo.png");
  fixtures::write_jpeg(jpeg, 17, 9, 1, JCS_GRAYSCALE, fixtures::Bytes(17 * 9, 40));
  info = dec::probe_media(jpeg);
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  EXPECT_EQ(*info, (dec::MediaInfo{{1000, 1}, 0, 17, 9, false, true}));
}

TEST_F(ProbeFiles, RecognisedStillFormatsAreRefusedWithoutTryingVideo) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"a.gif", "GIF89a", "Gif"},
      {"b", "BM", "Bmp"},
      {"c.heic", std::string("\x01\x02\x03\x04" "ftypavif", 12), "Heif"},
  };
  for (const auto& c : cases) {
    auto path = file(c.name);
    fixtures::write_file(path, fixtures::Bytes(c.bytes.begin(), c.bytes.end()));
    auto info = dec::probe_media(path);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_EQ(info.error(),
              core::unsupported_error(path + ": no portable decoder for " + c.format + " stills on this platform"));
  }
  // A broken PNG fails as a still, not as a video.
  auto broken = file("broken.png");
  fixtures::write_file(broken, fixtures::Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
  auto info = dec::probe_media(broken);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().kind, core::DecodeErrorKind::Open);
  EXPECT_EQ(info.error().message.rfind(broken + ": ", 0), 0u) << info.error().message;
}

TEST_F(ProbeFiles, VideoWithAndWithoutAudio) {
  auto av = dec::probe_media(file("av.mp4"));
  ASSERT_TRUE(av.has_value()) << core::format_decode_error(av.error());
  EXPECT_EQ(av->frame_rate, (models::Rational{30000, 1001}));
  EXPECT_NEAR(static_cast<double>(av->length), 30.0, 1.0);
  EXPECT_EQ(av->width, 64u);
  EXPECT_EQ(av->height, 48u);
  EXPECT_TRUE(av->has_audio);
  EXPECT_FALSE(av->is_image);

  auto silent = dec::probe_media(file("silent.mp4"));
  ASSERT_TRUE(silent.has_value()) << core::format_decode_error(silent.error());
  EXPECT_EQ(*silent, (dec::MediaInfo{{25, 1}, 10, 64, 48, false, false}));
}

TEST_F(ProbeFiles, QuarterTurnsSwapTheDisplayedSize) {
  auto info = dec::probe_media(file("turned.mp4"));
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  auto decoder = dec::open_video_decoder(file("turned.mp4"), dec::OutputMode::Cpu);
  ASSERT_TRUE(decoder.has_value());
  const auto turn = (*decoder)->info().orientation;
  ASSERT_TRUE(turn == core::Orientation::Deg90 || turn == core::Orientation::Deg270);
  EXPECT_EQ(info->width, 48u);
  EXPECT_EQ(info->height, 64u);
}

TEST_F(ProbeFiles, SqueezedSamplesGiveTheDisplayedWidth) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  // As ffprobe's display aspect ratio gives them: 16:9 each, 240 x 16 / 9 = 426.67 rounded;
  // the container's statement before the stream's, as players take it.
  const Case cases[] = {{"hdv.mp4", 192, 108}, {"ntsc.mp4", 427, 240}, {"pal.mkv", 256, 144},
                        {"squeezed-turned.mp4", 108, 192}, {"restated.mkv", 144, 108}};
  for (const auto& c : cases) {
    auto info = dec::probe_media(file(c.name));
    ASSERT_TRUE(info.has_value()) << c.name << ": " << core::format_decode_error(info.error());
    EXPECT_EQ(info->width, c.width) << c.name;
    EXPECT_EQ(info->height, c.height) << c.name;
  }
}

TEST_F(ProbeFiles, AudioOnlyFilesCountMilliseconds) {
  auto wav = dec::probe_media(file("tone.wav"));
  ASSERT_TRUE(wav.has_value()) << core::format_decode_error(wav.error());
  EXPECT_EQ(*wav, (dec::MediaInfo{{1000, 1}, 1500, 0, 0, true, false}));

  auto m4a = dec::probe_media(file("tone.m4a"));
  ASSERT_TRUE(m4a.has_value()) << core::format_decode_error(m4a.error());
  EXPECT_EQ(m4a->frame_rate, (models::Rational{1000, 1}));
  EXPECT_NEAR(static_cast<double>(m4a->length), 2000.0, 50.0);
  EXPECT_EQ(m4a->width, 0u);
  EXPECT_TRUE(m4a->has_audio);
  EXPECT_FALSE(m4a->is_image);
}

// Writes `value` as `width` bytes, most significant first unless `little`, `at` bytes after
// the first `tag` in the file; false when the tag is missing.
bool overwrite_after(fixtures::Bytes& bytes, std::string_view tag, std::size_t at, std::uint64_t value, int width,
                     bool little) {
  const auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end(),
                                 [](std::uint8_t b, char t) { return b == static_cast<std::uint8_t>(t); });
  if (found == bytes.end()) return false;
  const auto start = static_cast<std::size_t>(found - bytes.begin()) + at;
  if (start + static_cast<std::size_t>(width) > bytes.size()) return false;
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (little ? i : width - 1 - i);
    bytes[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
  }
  return true;
}

TEST_F(ProbeFiles, LengthsAFileCannotHoldAreFoundFromItsPackets) {
  struct Case {
    const char* name;
    const char* encode;
    std::function<bool(fixtures::Bytes&)> craft;
  };
  const std::string tone = "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=1\" ";
  const std::vector<Case> cases = {
      // The frame count of the Info (constant rate) and Xing (variable rate) headers.
      {"info.mp3", "-c:a libmp3lame -b:a 128k",
       [](auto& b) { return overwrite_after(b, "Info", 8, 0x7FFFFFFF, 4, false); }},
      {"xing.mp3", "-c:a libmp3lame -q:a 5",
       [](auto& b) { return overwrite_after(b, "Xing", 8, 0x7FFFFFFF, 4, false); }},
      // The data size and sample count of a 64-bit WAV, and the sample count of an ADPCM WAV.
      {"rf64.wav", "-c:a pcm_s16le -rf64 always",
       [](auto& b) {
         return overwrite_after(b, "ds64", 16, std::uint64_t{1} << 40, 8, true) &&
                overwrite_after(b, "ds64", 24, std::uint64_t{1} << 40, 8, true);
       }},
      {"adpcm.wav", "-c:a adpcm_ima_wav", [](auto& b) { return overwrite_after(b, "fact", 8, 0x7FFFFFF0, 4, true); }},
      // The total samples of FLAC's stream information: its 36 low bits at byte 18.
      {"total.flac", "-c:a flac",
       [](auto& b) {
         if (b.size() < 26) return false;
         for (std::size_t i = 22; i < 26; ++i) b[i] = 0xFF;
         b[21] |= 0x0F;
         return true;
       }},
      // Matroska's segment duration, an 8-byte float of milliseconds.
      {"long.mka", "-c:a libvorbis -write_crc32 0",
       [](auto& b) { return overwrite_after(b, "\x44\x89\x88", 3, std::bit_cast<std::uint64_t>(1e15), 8, false); }},
  };
  for (const auto& c : cases) {
    const std::string plain = file(std::string("plain-") + c.name);
    ASSERT_TRUE(fixtures::run_ffmpeg(tone + c.encode + " " + plain)) << c.name;
    auto bytes = fixtures::read_file(plain);
    ASSERT_TRUE(c.craft(bytes)) << c.name;
    fixtures::write_file(file(c.name), bytes);
    auto ordinary = dec::probe_media(plain);
    auto crafted = dec::probe_media(file(c.name));
    ASSERT_TRUE(ordinary.has_value() && crafted.has_value()) << c.name;
    EXPECT_NEAR(static_cast<double>(ordinary->length), 1000.0, 60.0) << c.name;
    EXPECT_NEAR(static_cast<double>(crafted->length), static_cast<double>(ordinary->length), 60.0) << c.name;
    // The export's decoder no longer takes the claim as where the sound ends.
    auto decoder = dec::open_audio_decoder(file(c.name), 48000, 2);
    ASSERT_TRUE(decoder.has_value()) << c.name;
    EXPECT_LE((*decoder)->total().value_or(0), 48000 * 11 / 10) << c.name;
  }
}

// The bound on reading to the end counts the packets of every stream: one the reader leaves out
// is still read past, packet by packet.
TEST_F(ProbeFiles, ReadingToTheEndCountsEveryStreamsPackets) {
  const std::string path = file("two-streams.mka");
  ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i \"sine=sample_rate=48000:duration=1\" "
                                   "-f lavfi -i \"sine=sample_rate=48000:duration=1,asetnsamples=n=16\" "
                                   "-map 0 -map 1 -c:a:0 libvorbis -c:a:1 pcm_s16le " + path));
  // About 50 packets of the first stream and 3000 of the second.
  for (const auto& [bound, found] : {std::pair{std::int64_t{1000}, false}, std::pair{dec::kMaxPacketsToEnd, true}}) {
    auto opened = dec::open_container(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    AVFormatContext& format = *opened->format;
    ASSERT_EQ(format.nb_streams, 2u);
    // As the length's measure leaves them: only the first audio stream read.
    format.streams[1]->discard = AVDISCARD_ALL;
    EXPECT_EQ(dec::find_unstated_duration(format, 0, bound), found) << bound;
    if (found) {
      EXPECT_NEAR(static_cast<double>(format.duration), 1e6, 5e4);
    }
  }
}

// A file with pictures that states no length (as a live recording is written) is read to its end,
// within the bound on the packets read: one that holds more is left without a length.
TEST_F(ProbeFiles, AVideoThatStatesNoLengthIsReadToItsEndWithinTheBound) {
  const std::string path = file("live.mkv");
  ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=24:duration=4 -c:v libx264 "
                                   "-pix_fmt yuv420p -live 1 " + path));
  for (const auto& [bound, found] : {std::pair{std::int64_t{10}, false}, std::pair{dec::kMaxPacketsToEnd, true}}) {
    auto opened = dec::open_container(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_EQ(opened->format->duration, AV_NOPTS_VALUE);
    const auto held = dec::held_duration_100ns(*opened->format, bound);
    EXPECT_EQ(held.has_value(), found) << bound;
    if (held) {
      EXPECT_NEAR(static_cast<double>(*held), 4e7, 1e5);
    }
  }
  auto probed = dec::probe_media(path);
  ASSERT_TRUE(probed.has_value()) << core::format_decode_error(probed.error());
  EXPECT_EQ(probed->frame_rate, (models::Rational{24, 1}));
  EXPECT_EQ(probed->length, 96);
}

// How often `path` is opened while `action` runs, as the kernel tells its watchers. Closes are
// watched too: the kernel merges an event into an identical one still unread.
int opens_during(const std::string& path, const std::function<void()>& action) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
    if (watch >= 0) close(watch);
    return -1;
  }
  action();
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return opens;
}

TEST_F(ProbeFiles, SoundOnlyFilesAreOpenedAsOftenAsVideos) {
  // The attempt to read pictures keeps the opened file for its sound when it finds none.
  const int video = opens_during(file("av.mp4"), [] { EXPECT_TRUE(dec::probe_media(file("av.mp4"))); });
  ASSERT_GT(video, 0);
  for (const char* name : {"tone.wav", "tone.m4a", "covered.m4a"}) {
    EXPECT_EQ(opens_during(file(name), [name] { EXPECT_TRUE(dec::probe_media(file(name))); }), video) << name;
  }
}

TEST_F(ProbeFiles, AudioWithACoverPictureIsAudioOnly) {
  auto info = dec::probe_media(file("covered.m4a"));
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  EXPECT_EQ(*info, (dec::MediaInfo{{1000, 1}, 1000, 0, 0, true, false}));
}

TEST_F(ProbeFiles, PicturesOfUnknownSizeAreNoVideo) {
  auto video = dec::open_video_decoder(file("sizeless.ts"), dec::OutputMode::Cpu);
  ASSERT_FALSE(video.has_value());
  EXPECT_EQ(video.error(), core::open_error("Invalid data found when processing input (0xBEBBB1B7)"));
  // The file is then known by its sound.
  auto info = dec::probe_media(file("sizeless.ts"));
  ASSERT_TRUE(info.has_value()) << core::format_decode_error(info.error());
  EXPECT_EQ(info->frame_rate, (models::Rational{1000, 1}));
  EXPECT_NEAR(static_cast<double>(info->length), 1000.0, 100.0);
  EXPECT_EQ(info->width, 0u);
  EXPECT_EQ(info->height, 0u);
  EXPECT_TRUE(info->has_audio);
  EXPECT_FALSE(info->is_image);
}

TEST_F(ProbeFiles, NeitherVideoNorAudioFailsWithTheVideoDecodersError) {
  auto one = file("one-byte");
  fixtures::write_file(one, fixtures::Bytes{'B'});
  auto text = file("notes.txt");
  fixtures::write_file(text, fixtures::Bytes(300, 'x'));
  auto fifo = file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: opening it must not wait
  for (const auto& path : {one, text, fifo, file("missing.mp4"), file("")}) {
    auto info = dec::probe_media(path);
    ASSERT_FALSE(info.has_value()) << path;
    auto video = dec::open_video_decoder(path, dec::OutputMode::Cpu);
    ASSERT_FALSE(video.has_value()) << path;
    EXPECT_EQ(info.error(), video.error()) << path;
  }
}

}  // namespace
