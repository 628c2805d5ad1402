// Pictures and sound of one file count from the same time origin, so that a file whose
// streams start at different times keeps them in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pelorin/decoder/audio_decoder.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;

namespace {

TEST(SharedTimeOrigin, StreamsStartingApartKeepTheirOffset) {
  struct Case {
    const char* name;
    const char* video_input;  // ffmpeg input options of the pictures
    const char* audio_input;  // and of the sound
    // Where each stream's first data lands, in seconds, within 50 ms (the encoders add a little delay of their own).
    double video_start;
    double audio_start;
  };
  const std::vector<Case> cases = {
      {"late_video.ts", "-itsoffset 0.5 ", "", 0.5, 0.0},
      {"late_audio.ts", "", "-itsoffset 0.5 ", 0.0, 0.5},
      {"late_audio.mkv", "", "-itsoffset 0.5 ", 0.0, 0.5},
      {"late_audio.mp4", "", "-itsoffset 0.5 ", 0.0, 0.5},
  };
  fx::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(fx::make_media(std::string(c.video_input) + "-f lavfi -i testsrc2=size=64x48:rate=25:d=2 " +
                                   c.audio_input + "-f lavfi -i aevalsrc=0.5:s=48000:d=2 " +
                                   "-c:v mpeg2video -c:a mp2",
                               path))
        << c.name;

    auto video = dec::open_video_decoder(path, dec::OutputMode::Cpu);
    ASSERT_TRUE(video.has_value()) << c.name << ": " << core::format_decode_error(video.error());
    auto frame = (*video)->next_frame();
    ASSERT_TRUE(frame.has_value() && frame->has_value()) << c.name;
    const double video_start = static_cast<double>((*frame)->timestamp.value) / 1e7;
    EXPECT_NEAR(video_start, c.video_start, 0.05) << c.name;

    auto audio = dec::open_audio_decoder(path, 48000, 1);
    ASSERT_TRUE(audio.has_value()) << c.name << ": " << core::format_decode_error(audio.error());
    std::vector<float> block(1);
    ASSERT_TRUE((*audio)->read(block).has_value()) << c.name;
    ASSERT_TRUE((*audio)->position().has_value()) << c.name;
    // The first frame read was the first decoded one: the position before it is where the
    // sound starts.
    const double audio_start = static_cast<double>(*(*audio)->position() - 1) / 48000.0;
    EXPECT_NEAR(audio_start, c.audio_start, 0.05) << c.name;

    // A seek to the start lands where the sound starts.
    ASSERT_TRUE((*audio)->seek(0).has_value()) << c.name;
    ASSERT_TRUE((*audio)->position().has_value()) << c.name;
    EXPECT_NEAR(static_cast<double>(*(*audio)->position()) / 48000.0, c.audio_start, 0.05) << c.name;

    // Seeking both to one second lands both on that second of the same timeline.
    ASSERT_TRUE((*audio)->seek(48000).has_value()) << c.name;
    EXPECT_EQ((*audio)->position(), 48000) << c.name;
    auto at = (*video)->frame_at(pelorin::models::RationalTime{25, {25, 1}});
    ASSERT_TRUE(at.has_value() && at->has_value()) << c.name;
    EXPECT_NEAR(static_cast<double>((*at)->timestamp.value) / 1e7, 1.0, 0.041) << c.name;
  }
}

// The whole sound of a file from its sample 0, mono at 48 kHz.
std::vector<float> read_sound(const std::string& path) {
  std::vector<float> all;
  auto audio = dec::open_audio_decoder(path, 48000, 1);
  if (!audio) return all;
  std::vector<float> block(4096);
  for (;;) {
    auto got = (*audio)->read(block);
    if (!got || *got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return all;
}

// A fragmented MP4 written without edit lists (ffmpeg's muxer, as screen recorders use it)
// stamps its pictures from their decode time and moves each track's first sample to 0,
// stretching it, where an edit list would have started both tracks at the first picture. It
// plays as the same recording written as a plain MP4: the same pictures at the same times, the
// same sound sample for sample, the same length.
TEST(SharedTimeOrigin, FragmentedMp4WithoutEditListsPlaysAsThePlainFile) {
  struct Form {
    const char* name;
    const char* muxing;
    // Seconds of sound compared; 0: all of it. With a fragment a frame, ffmpeg 5.1's muxer
    // writes two frames of sound as one sample here and there (from 1.8 s on in this file), of
    // which decoders hear one; the sound before that is compared.
    double compared = 0;
  };
  const std::vector<Form> forms = {
      {"empty_moov.mp4", "-movflags frag_keyframe+empty_moov"},
      {"frag_keyframe.mp4", "-movflags frag_keyframe"},
      {"default_base_moof.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof"},
      {"every_frame.mp4", "-f mp4 -movflags frag_every_frame", 1.5},
  };
  // Pictures reordered (the first shown two frames after it is decoded) and in order (the sound
  // then starts first, and the pictures' first sample is the one stretched).
  const std::vector<std::string> pictures = {"-bf 3", "-bf 0"};
  const std::string sources =
      "-f lavfi -i testsrc2=size=64x48:rate=25:d=3 "
      "-f lavfi -i \"aevalsrc='0.1*sin(2*PI*440*t)+0.8*eq(mod(n\\,12000)\\,7001)':s=48000:d=3\" ";
  fx::TempDir dir;
  for (const auto& reorder : pictures) {
    const std::string encoding = sources + "-c:v libx264 -pix_fmt yuv420p -g 25 " + reorder + " -c:a aac -b:a 128k ";
    const std::string plain = dir.file("plain.mp4");
    ASSERT_TRUE(fx::make_media(encoding, plain)) << reorder;
    const auto plain_sound = read_sound(plain);
    ASSERT_GT(plain_sound.size(), 48000u * 2) << reorder;
    auto plain_video = dec::open_video_decoder(plain, dec::OutputMode::Cpu);
    ASSERT_TRUE(plain_video.has_value()) << reorder;
    const auto plain_length = (*plain_video)->held_duration();
    ASSERT_TRUE(plain_length.has_value()) << reorder;

    for (const Form& form : forms) {
      const std::string label = std::string(form.name) + ", " + reorder;
      const std::string path = dir.file(form.name);
      ASSERT_TRUE(fx::make_media(encoding + form.muxing, path)) << label;

      auto video = dec::open_video_decoder(path, dec::OutputMode::Cpu);
      ASSERT_TRUE(video.has_value()) << label << ": " << core::format_decode_error(video.error());
      const auto length = (*video)->held_duration();
      ASSERT_TRUE(length.has_value()) << label;
      EXPECT_NEAR(static_cast<double>(length->value) / 1e7, static_cast<double>(plain_length->value) / 1e7, 0.001)
          << label;
      // The first picture, which the muxer moved to 0, is shown from the start; the others at
      // the plain file's times, within a tick of their clock (1/12800 s), to which the muxer
      // rounded their move.
      for (std::int64_t frame : {0, 1, 25, 62}) {
        const pelorin::models::RationalTime at{frame, {25, 1}};
        auto ours = (*video)->frame_at(at);
        auto theirs = (*plain_video)->frame_at(at);
        ASSERT_TRUE(ours.has_value() && ours->has_value()) << label << ", frame " << frame;
        ASSERT_TRUE(theirs.has_value() && theirs->has_value()) << label << ", frame " << frame;
        const double time = static_cast<double>((*ours)->timestamp.value) / 1e7;
        const double plain_time = static_cast<double>((*theirs)->timestamp.value) / 1e7;
        if (frame == 0) {
          EXPECT_GT(time, -0.04) << label;
          EXPECT_LE(time, 0.0) << label;
        } else {
          EXPECT_NEAR(time, plain_time, 1.0 / 12800) << label << ", frame " << frame;
        }
      }

      // The fragments keep the encoder's padding at the end, which the plain file's edit list
      // leaves out. Where the muxer moved the pictures' first sample, it rounded the move to
      // their clock: the sound may lie a sample off.
      const auto sound = read_sound(path);
      std::size_t common = std::min(sound.size(), plain_sound.size()) - 1;
      if (form.compared > 0) {
        common = std::min(common, static_cast<std::size_t>(form.compared * 48000));
      } else {
        ASSERT_GT(sound.size(), plain_sound.size() - 1024) << label;
      }
      std::size_t least = common;
      std::size_t first_difference = 0;
      for (int shift : {-1, 0, 1}) {
        std::size_t differing = 0;
        std::size_t first = 0;
        for (std::size_t k = 1; k < common; ++k) {
          if (std::abs(sound[k] - plain_sound[k + shift]) > 1e-6f && differing++ == 0) first = k;
        }
        if (differing < least) {
          least = differing;
          first_difference = first;
        }
      }
      EXPECT_EQ(least, 0u) << label << ": first at sample " << first_difference;
    }
  }
}

}  // namespace
