// A fresh process without a decode device: decoders open in software and, in Gpu mode, say
// once that they deliver CPU planes.
#include <gtest/gtest.h>

#include "../video_fixtures.hpp"
#include "pelorin/core/events.hpp"
#include "decoder_testing.hpp"
#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/decoder/video_decoder.hpp"

namespace dec = pelorin::decoder;
namespace ev = pelorin::events;

TEST(VideoDecoderWithoutDevice, OpensInSoftwareAndDeliversCpuPlanes) {
  video_fixtures::TempDir dir;
  const auto path = dir.file("clip.mp4");
  if (!video_fixtures::make_media("-f lavfi -i testsrc2=size=64x48:rate=30 -t 0.5 -c:v libx264 -pix_fmt yuv420p", path))
    GTEST_SKIP() << "ffmpeg could not make the test media";
  // The first decoder opened under this fault leaves the process without a decode device; the
  // fault is then cleared, and the Gpu open below still runs in software.
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateDevice, dec::PlatformCode::NoDevice);
  {
    // Records from the warm-up open go to this inner capture and end with its scope, so the
    // capture below sees only the Gpu open.
    ev::ScopedCapture first_open;
    auto warmup = dec::open_video_decoder(path, dec::OutputMode::Cpu);
    ASSERT_TRUE(warmup);
  }
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateDevice, std::nullopt);

  ev::ScopedCapture capture;
  auto decoder = dec::open_video_decoder(path, dec::OutputMode::Gpu);
  ASSERT_TRUE(decoder);
  // Gpu mode was requested, but the decoder is on the software path, so each frame carries CPU
  // planes.
  EXPECT_FALSE((*decoder)->hardware());
  int frames = 0;
  for (;;) {
    auto f = (*decoder)->next_frame();
    ASSERT_TRUE(f);
    if (!*f) break;
    EXPECT_NE((*f)->planes(), nullptr);
    ++frames;
  }
  // 15 frames: 0.5 s at 30 fps.
  EXPECT_EQ(frames, 15);
  EXPECT_TRUE((*decoder)->zero_copy_failed());
  // No frame pool is made when zero-copy output is unavailable.
  EXPECT_FALSE((*decoder)->pool());
  auto records = capture.records();
  // Two records: the open itself, then one notice that Gpu output falls back to CPU planes. The
  // device warning from the warm-up does not appear again.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "opened video decoder");
  EXPECT_EQ(records[0].fields, "path=" + path + " hardware=false mode=Gpu width=64 height=48");
  EXPECT_EQ(records[1].target, "pelorin_decoder::wmf");
  EXPECT_EQ(records[1].message, "zero-copy GPU output unavailable; delivering CPU planes");
  EXPECT_EQ(records[1].fields, "error=unsupported: decoder is on the software path");
}
