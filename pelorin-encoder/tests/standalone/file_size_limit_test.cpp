// A file system that refuses to grow the file (here a file-size limit for this process):
// the failure comes back as an encode error, and finishing again never reports success.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <random>

#include "../encoder_fixture.hpp"
#include "pelorin/encoder/encoder.hpp"

namespace pelorin::encoder {
namespace {

TEST(FileSizeLimit, WriteFailureIsAnEncodeErrorAndFinishNeverSucceedsAfterIt) {
  test::TempDir dir;
  EncoderSettings s;
  s.width = 320;
  s.height = 240;
  s.frame_rate = {30, 1};
  s.audio = AudioConfig{48000, 2};
  auto enc = create_encoder(dir.file("limited.mp4"), s);
  ASSERT_TRUE(enc.has_value()) << format_encode_error(enc.error());

  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 * 1024, 64 * 1024};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  std::mt19937 rng(3);
  std::optional<EncodeError> failure;
  const std::vector<float> block(3200, 0.2f);
  for (std::int64_t i = 0; i < 120 && !failure; ++i) {
    auto frame = test::make_rgba_frame(320, 240, {i, {30, 1}}, {0, 0, 0});
    for (auto& b : frame.planes()->front().data) b = static_cast<std::uint8_t>(rng());
    if (auto r = (*enc)->write_video(frame); !r) failure = r.error();
    if (!failure) {
      if (auto r = (*enc)->write_audio(block, {i * 1600, {48000, 1}}); !r) failure = r.error();
    }
  }
  // Whether the limit struck while writing or only while finalising, the file is not complete
  // and finishing says so, the second time too.
  const auto first = (*enc)->finish();
  ASSERT_FALSE(first.has_value()) << "a 64 KiB limit cannot hold 4 s of noise";
  EXPECT_EQ(first.error().kind, EncodeErrorKind::Encode);
  EXPECT_EQ(first.error().message.rfind("Finalize failed: ", 0), 0u) << first.error().message;
  const auto second = (*enc)->finish();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), first.error());
  if (failure) {
    EXPECT_EQ(failure->kind, EncodeErrorKind::Encode);
  }
}

}  // namespace
}  // namespace pelorin::encoder
