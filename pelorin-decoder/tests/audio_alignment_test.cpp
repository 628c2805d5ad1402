// Sample k of a file's sound, read through the decoder, is sample k of what ffmpeg's own
// decoding of the file delivers: from the start, after seeks, and the probed length counts
// the same samples. Each file is a click train, encoded at test time.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pelorin/decoder/audio_decoder.hpp"
#include "pelorin/decoder/media_probe.hpp"
#include "still_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;

namespace {

// Clicks at sample indexes that share no frame grid of any codec, over a quiet tone.
constexpr std::array<std::int64_t, 9> kClicks = {3001, 17777, 31013, 52009, 70001, 95555, 120007, 150011, 171717};
constexpr int kSeconds = 4;

struct Case {
  const char* name;
  const char* file;
  int rate;
  const char* codec;  // ffmpeg's encoding arguments
  // ffmpeg's decoding drops the encoder's padding at the end too (for AAC in MP4 it keeps it,
  // though the file's edit list states the length).
  bool decoding_trims_the_end;
  // A video stream starting at 0 comes first; the sound keeps the file's clock, from the
  // earliest stamp of either (an Opus pre-skip in WebM is stamped before 0).
  bool with_picture = false;
  bool stereo = false;        // two like channels, which reading as one averages
};

constexpr const char* kPicture = "-f lavfi -i testsrc2=size=32x24:rate=25:duration=4 ";

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"wav", "clicks.wav", 48000, "-c:a pcm_s16le", true},
      {"flac", "clicks.flac", 48000, "-c:a flac", true},
      {"mp3 at 48 kHz", "clicks48.mp3", 48000, "-c:a libmp3lame -b:a 192k", true},
      {"mp3 at 44.1 kHz, variable rate", "clicks44.mp3", 44100, "-c:a libmp3lame -q:a 4", true},
      {"aac in m4a", "clicks.m4a", 48000, "-c:a aac -b:a 128k", false},
      {"opus in ogg", "clicks.opus.ogg", 48000, "-c:a libopus -b:a 96k", true},
      {"opus in matroska", "clicks.opus.mka", 48000, "-c:a libopus -b:a 96k", true},
      {"opus in webm", "clicks.webm", 48000, "-c:a libopus -b:a 96k", true},
      {"vorbis in ogg", "clicks.vorbis.ogg", 48000, "-c:a libvorbis", true},
      // Millisecond stamps of frames that are not one frame length off each other: short and
      // long Vorbis blocks (at 48 and 96 kHz every length lies a whole number of 1/3 ms off),
      // FLAC blocks that last no whole number of milliseconds.
      {"vorbis in matroska", "clicks.vorbis.mka", 48000, "-c:a libvorbis", false},
      {"vorbis in webm", "clicks.vorbis.webm", 48000, "-c:a libvorbis", false},
      {"vorbis at 44.1 kHz in webm", "clicks44.vorbis.webm", 44100, "-c:a libvorbis", false},
      {"vorbis at 96 kHz in matroska", "clicks96.vorbis.mka", 96000, "-c:a libvorbis", false},
      {"flac at 44.1 kHz in matroska", "clicks44.flac.mka", 44100, "-c:a flac", true},
      // PCM packets may be of any length, so no codec fixes a grid; ffmpeg's muxer writes the
      // frames its source gives, here 1024 samples, 21.33 ms at 48 kHz. (WebM takes no PCM.)
      {"pcm_s16le at 48 kHz in matroska", "clicks.s16.mka", 48000, "-c:a pcm_s16le", true},
      {"pcm_s24le stereo at 44.1 kHz in matroska", "clicks44.s24.mkv", 44100, "-ac 2 -c:a pcm_s24le", true, false, true},
      {"pcm_s32le at 44.1 kHz in matroska", "clicks44.s32.mka", 44100, "-c:a pcm_s32le", true},
      {"pcm_f32le stereo at 96 kHz in matroska", "clicks96.f32.mka", 96000, "-ac 2 -c:a pcm_f32le", true, false, true},
      {"pcm_s16be stereo at 48 kHz in matroska", "clicks.s16be.mka", 48000, "-ac 2 -c:a pcm_s16be", true, false, true},
      {"pcm_s16le beside h264 in matroska", "picture.pcm.mkv", 48000, "-c:a pcm_s16le -c:v libx264 -pix_fmt yuv420p",
       true, true},
      {"opus beside vp9 in webm", "picture.webm", 48000, "-c:a libopus -b:a 96k -c:v libvpx-vp9 -deadline realtime",
       true, true},
      {"aac beside h264 in mp4", "picture.mp4", 48000, "-c:a aac -b:a 128k -c:v libx264 -pix_fmt yuv420p", false, true},
  };
  return table;
}

std::string click_source(int rate) {
  std::string sum;
  for (auto at : kClicks) sum += (sum.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(at) + ")";
  return "-f lavfi -i \"aevalsrc='0.2*sin(2*PI*440*t)+0.7*(" + sum + ")':s=" + std::to_string(rate) + ":d=" + std::to_string(kSeconds) + "\"";
}

// ffmpeg's decoding of the whole file, mono f32 at the file's own rate; `on_clock` places it
// on the file's clock as ffmpeg plays it, silence before its first sample. (Its own mixing of
// two channels into one adds them at 3 dB down each, so stereo is averaged as reading as one does.)
std::vector<float> ffmpeg_decoding(const std::string& path, bool stereo = false, bool on_clock = false) {
  std::string filters = on_clock ? "aresample=async=1:first_pts=0" : "";
  if (stereo) filters += std::string(filters.empty() ? "" : ",") + "pan=mono|c0=0.5*c0+0.5*c1";
  const std::string mono = (filters.empty() ? "" : "-af '" + filters + "' ") + (stereo ? "" : "-ac 1");
  const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' " + mono + " -f f32le - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<float> samples;
  if (!pipe) return samples;
  std::array<float, 4096> block{};
  for (;;) {
    const std::size_t got = std::fread(block.data(), sizeof(float), block.size(), pipe.get());
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < block.size()) break;
  }
  return samples;
}

// The index of the largest magnitude in [from, from + count), relative to `from`.
std::int64_t loudest(const std::vector<float>& samples, std::size_t from, std::size_t count) {
  std::int64_t best = -1;
  float peak = 0;
  for (std::size_t i = from; i < samples.size() && i < from + count; ++i) {
    if (std::abs(samples[i]) > peak) {
      peak = std::abs(samples[i]);
      best = static_cast<std::int64_t>(i - from);
    }
  }
  return best;
}

// The shift, within a millisecond either way, that brings `block` closest to the reference read
// from `target`: how many samples a misplaced read lies off.
std::int64_t best_shift(const std::vector<float>& block, const std::vector<float>& reference, std::int64_t target) {
  std::int64_t best = 0;
  double least = -1;
  for (std::int64_t shift = -48; shift <= 48; ++shift) {
    double sum = 0;
    for (std::size_t k = 0; k < block.size(); ++k) {
      const std::int64_t at = target + static_cast<std::int64_t>(k) + shift;
      const float other = at >= 0 && at < static_cast<std::int64_t>(reference.size()) ? reference[static_cast<std::size_t>(at)] : 0.0f;
      sum += std::abs(block[k] - other);
    }
    if (least < 0 || sum < least) {
      least = sum;
      best = shift;
    }
  }
  return best;
}

class AudioAlignment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::ScratchDir();
    for (const auto& c : cases()) {
      ASSERT_TRUE(fixtures::run_ffmpeg((c.with_picture ? kPicture : "") + click_source(c.rate) + " " + c.codec + " " +
                                       dir_->file(c.file)))
          << c.name;
      references_.push_back(ffmpeg_decoding(dir_->file(c.file), c.stereo, c.with_picture));
      ASSERT_GT(references_.back().size(), static_cast<std::size_t>(c.rate)) << c.name;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    references_.clear();
  }

  static std::vector<float> read_all(dec::AudioSource& source) {
    std::vector<float> all;
    std::vector<float> block(1000);
    for (;;) {
      auto got = source.read(block);
      EXPECT_TRUE(got.has_value());
      if (!got || *got == 0) break;
      all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    return all;
  }

  static inline fixtures::ScratchDir* dir_ = nullptr;
  static inline std::vector<std::vector<float>> references_;
};

TEST_F(AudioAlignment, FromTheStartEverySampleIsFfmpegs) {
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    const auto& reference = references_[i];
    auto source = dec::open_audio_source(dir_->file(c.file), static_cast<std::uint32_t>(c.rate), 1);
    ASSERT_TRUE(source.has_value()) << c.name << ": " << core::format_decode_error(source.error());
    auto ours = read_all(**source);
    // Reading starts at the first sample; a file whose clock starts before it is silent there.
    const std::int64_t silent = (*source)->position().value_or(0) - static_cast<std::int64_t>(ours.size());
    ASSERT_GE(silent, 0) << c.name;
    ours.insert(ours.begin(), static_cast<std::size_t>(silent), 0.0f);
    EXPECT_EQ(ours.size(), reference.size()) << c.name;
    std::size_t differing = 0;
    std::size_t first_difference = 0;
    for (std::size_t k = 0; k < std::min(ours.size(), reference.size()); ++k) {
      if (std::abs(ours[k] - reference[k]) > 1e-6f && differing++ == 0) first_difference = k;
    }
    EXPECT_EQ(differing, 0u) << c.name << ": first at sample " << first_difference;
    for (auto at : kClicks) {
      const auto from = static_cast<std::size_t>(at - 1000);
      EXPECT_EQ(loudest(ours, from, 2000), loudest(reference, from, 2000)) << c.name << ", click " << at;
    }
  }
}

TEST_F(AudioAlignment, AfterSeeksClicksAndSamplesStayInPlace) {
  // Backwards, far forwards and back to the start, so that each one repositions the file; each
  // lands far enough before its click for a decoder's pre-roll to have settled.
  const std::array<std::size_t, 6> clicks = {5, 2, 7, 3, 8, 0};
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    const auto& reference = references_[i];
    auto source = dec::open_audio_source(dir_->file(c.file), static_cast<std::uint32_t>(c.rate), 1);
    ASSERT_TRUE(source.has_value()) << c.name << ": " << core::format_decode_error(source.error());
    std::vector<float> block(8000);
    ASSERT_EQ((*source)->read(block), block.size()) << c.name;
    // Where the sound starts: a seek before it lands there, the mix hearing silence before.
    const std::int64_t first = (*source)->position().value_or(0) - static_cast<std::int64_t>(block.size());
    for (std::size_t n : clicks) {
      const std::int64_t target = std::max<std::int64_t>(kClicks[n] - 6000, 0);
      ASSERT_TRUE((*source)->seek(target).has_value()) << c.name << ", seek to " << target;
      const std::int64_t landed = std::max(target, first);
      ASSERT_EQ((*source)->position(), landed) << c.name << ", seek to " << target;
      std::fill(block.begin(), block.end(), 0.0f);
      const auto silent = static_cast<std::size_t>(landed - target);
      ASSERT_LT(silent, block.size()) << c.name << ", seek to " << target;
      auto got = (*source)->read(std::span<float>(block).subspan(silent));
      ASSERT_TRUE(got.has_value()) << c.name;
      ASSERT_EQ(*got + silent, block.size()) << c.name;
      EXPECT_EQ(loudest(block, 0, block.size()), loudest(reference, static_cast<std::size_t>(target), block.size()))
          << c.name << ", seek to " << target;
      float worst = 0;
      for (std::size_t k = 0; k < block.size() && target + k < reference.size(); ++k)
        worst = std::max(worst, std::abs(block[k] - reference[static_cast<std::size_t>(target) + k]));
      // Decoding starts early enough for overlapping frames and pre-roll to have settled: the
      // sound is what decoding from the start gives (a decoder restarted after a seek may
      // differ in its last bits).
      EXPECT_LE(worst, 1e-3f) << c.name << ", seek to " << target;
    }
  }
}

TEST_F(AudioAlignment, AfterRandomSeeksEverySampleIsFfmpegs) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    const auto& reference = references_[i];
    auto source = dec::open_audio_source(dir_->file(c.file), static_cast<std::uint32_t>(c.rate), 1);
    ASSERT_TRUE(source.has_value()) << c.name << ": " << core::format_decode_error(source.error());
    std::vector<float> block(3000);
    for (int round = 0; round < 10; ++round) {
      // Anywhere from the first frames to the last, forwards and backwards alike.
      const std::int64_t target = next() % static_cast<std::uint32_t>(kSeconds * c.rate - 4000);
      ASSERT_TRUE((*source)->seek(target).has_value()) << c.name << ", seek to " << target;
      auto got = (*source)->read(block);
      ASSERT_TRUE(got.has_value()) << c.name;
      ASSERT_EQ(*got, block.size()) << c.name;
      std::size_t differing = 0;
      std::size_t first_difference = 0;
      for (std::size_t k = 0; k < block.size(); ++k) {
        if (std::abs(block[k] - reference[static_cast<std::size_t>(target) + k]) > 1e-3f && differing++ == 0) first_difference = k;
      }
      EXPECT_EQ(differing, 0u) << c.name << ", seek to " << target << ": first at sample " << first_difference
                               << ", the read lies " << best_shift(block, reference, target) << " samples off";
    }
  }
}

TEST_F(AudioAlignment, StampsThatFitNoSampleStillReadAfterSeeks) {
  // Every seventh frame stamped 3 ms late: no sample fits all the stamps, so frames go where
  // their stamps put them, and reading goes on.
  const auto path = dir_->file("jittered.webm");
  ASSERT_TRUE(fixtures::run_ffmpeg(click_source(48000) + " -c:a libvorbis -bsf:a \"setts=ts=TS+if(eq(mod(N\\,7)\\,3)\\,3\\,0)\" " + path));
  auto source = dec::open_audio_source(path, 48000, 1);
  ASSERT_TRUE(source.has_value()) << core::format_decode_error(source.error());
  std::vector<float> block(4000);
  for (std::int64_t target : {std::int64_t{90000}, std::int64_t{20000}, std::int64_t{150000}, std::int64_t{0}}) {
    ASSERT_TRUE((*source)->seek(target).has_value()) << target;
    EXPECT_EQ((*source)->position(), target);
    auto got = (*source)->read(block);
    ASSERT_TRUE(got.has_value()) << target;
    EXPECT_EQ(*got, block.size()) << target;
    float peak = 0;
    for (float v : block) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f) << target;
  }
}

TEST_F(AudioAlignment, PcmFramesOfVaryingLengthKeepTheirStampsAfterSeeks) {
  // Frames whose lengths are not one leave no grid: each read after a seek lies where the
  // millisecond stamp of its first frame puts it, within the stamp's rounding, as it always did.
  struct Varying {
    const char* name;
    const char* file;
    int rate;
    const char* arguments;  // after the click source
  };
  const std::array<Varying, 2> table = {{
      // The resampler hands on 940 and 941 samples in turn, after a first frame of 925.
      {"resampled to 44.1 kHz", "varying44.pcm.mka", 44100, "-af aresample=44100 -c:a pcm_s16le"},
      // Frames of 1024 samples for the first two seconds, of 1000 after.
      {"1024, then 1000 samples", "varying48.pcm.mka", 48000,
       "-filter_complex \"[0:a]asplit[x][y];[x]atrim=end_sample=96256,asetnsamples=n=1024:p=0[a];"
       "[y]atrim=start_sample=96256,asetpts=PTS-STARTPTS,asetnsamples=n=1000:p=0[b];[a][b]concat=n=2:v=0:a=1\" "
       "-c:a pcm_s16le"},
  }};
  std::uint32_t seed = 99;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Varying& c : table) {
    const auto path = dir_->file(c.file);
    ASSERT_TRUE(fixtures::run_ffmpeg(click_source(48000) + " " + c.arguments + " " + path)) << c.name;
    const auto reference = ffmpeg_decoding(path);
    ASSERT_GT(reference.size(), static_cast<std::size_t>(3 * c.rate)) << c.name;
    auto source = dec::open_audio_source(path, static_cast<std::uint32_t>(c.rate), 1);
    ASSERT_TRUE(source.has_value()) << c.name << ": " << core::format_decode_error(source.error());
    // Half a millisecond, the most a whole-millisecond stamp lies off its sample.
    const std::int64_t rounding = (c.rate + 1999) / 2000;
    std::vector<float> block(3000);
    for (int round = 0; round < 12; ++round) {
      const std::int64_t target = next() % static_cast<std::uint32_t>(reference.size() - 4000);
      ASSERT_TRUE((*source)->seek(target).has_value()) << c.name << ", seek to " << target;
      auto got = (*source)->read(block);
      ASSERT_TRUE(got.has_value()) << c.name;
      ASSERT_EQ(*got, block.size()) << c.name;
      const std::int64_t shift = best_shift(block, reference, target);
      EXPECT_LE(std::abs(shift), rounding) << c.name << ", seek to " << target;
      // The read is the file's sound, only moved: nothing is dropped or repeated inside it.
      float worst = 0;
      for (std::size_t k = 0; k < block.size(); ++k) {
        const std::int64_t at = target + static_cast<std::int64_t>(k) + shift;
        if (at >= 0 && at < static_cast<std::int64_t>(reference.size()))
          worst = std::max(worst, std::abs(block[k] - reference[static_cast<std::size_t>(at)]));
      }
      EXPECT_LE(worst, 1e-3f) << c.name << ", seek to " << target << ", " << shift << " samples off";
    }
  }
}

TEST_F(AudioAlignment, ProbedLengthCountsTheDecodedSamples) {
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    if (c.with_picture) continue;  // a video's length counts its pictures
    auto info = dec::probe_media(dir_->file(c.file));
    ASSERT_TRUE(info.has_value()) << c.name << ": " << core::format_decode_error(info.error());
    EXPECT_EQ(info->length, kSeconds * 1000) << c.name;
    if (c.decoding_trims_the_end) {
      EXPECT_EQ(static_cast<std::int64_t>(references_[i].size()), std::int64_t{kSeconds} * c.rate) << c.name;
    }
  }
}

TEST_F(AudioAlignment, DamagedFilesFailOrEndCleanly) {
  // Opening reads the first frame, the probe the first and the last, and an MP3 seeks by
  // reading: cut and scrambled files must end or fail, never hang or crash.
  for (const char* name :
       {"clicks48.mp3", "clicks44.mp3", "clicks.opus.mka", "clicks.opus.ogg", "clicks.vorbis.webm", "clicks.s16.mka"}) {
    const auto whole = fixtures::read_file(dir_->file(name));
    ASSERT_FALSE(whole.empty()) << name;
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 16; ++round) {
      fixtures::Bytes bytes(whole.begin(),
                            whole.begin() + static_cast<std::ptrdiff_t>(round < 8 ? whole.size() * (round + 1) / 9 : whole.size()));
      if (round >= 8) {
        for (int k = 0; k < 24; ++k) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next() >> 24);
      }
      const auto path = dir_->file("damaged");
      fixtures::write_file(path, bytes);
      (void)dec::probe_media(path);
      auto source = dec::open_audio_source(path, 48000, 2);
      if (!source) continue;
      std::vector<float> block(8192);
      for (int reads = 0; reads < 100; ++reads) {
        auto got = (*source)->read(block);
        if (!got || *got == 0) break;
      }
      for (std::int64_t target : {std::int64_t{150000}, std::int64_t{20000}, std::int64_t{0}}) {
        if ((*source)->seek(target)) (void)(*source)->read(block);
      }
    }
  }
}

}  // namespace
