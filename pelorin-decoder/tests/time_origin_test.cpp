// Pictures and sound of one file count from the same time origin, so that a file whose
// streams start at different times keeps them in step.
#include <gtest/gtest.h>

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

}  // namespace
