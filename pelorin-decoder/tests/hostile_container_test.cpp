// Files that claim more than they hold fail quickly and cleanly, with little memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pelorin/decoder/audio_decoder.hpp"
#include "pelorin/decoder/media_probe.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "containers/mp4_duration.hpp"
#include "video_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;
namespace fx = video_fixtures;

namespace {

// A 2,232-byte fragmented MP4 whose fragment run claims 67 million samples.
std::string claims_too_much() { return std::string(PELORIN_TEST_DATA_DIR) + "/slow-open.mp4"; }

// How every reader refuses it, naming the file.
std::string refusal() {
  return "failed to open source: " + claims_too_much() + ": its sample tables count more entries than the file has "
         "bytes for";
}

std::string probe_text(const std::string& path) {
  auto info = dec::probe_media(path);
  return info ? std::string("probed") : core::format_decode_error(info.error());
}

// The address space the process maps now, in bytes.
std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(HostileContainer, EveryReaderRefusesAFileWhoseTablesClaimMoreThanItHolds) {
  const std::string path = claims_too_much();
  EXPECT_EQ(probe_text(path), refusal());
  auto video = dec::open_video_decoder(path, dec::OutputMode::Cpu);
  ASSERT_FALSE(video);
  EXPECT_EQ(core::format_decode_error(video.error()), refusal());
  auto audio = dec::open_audio_decoder(path, 48000, 2);
  ASSERT_FALSE(audio);
  EXPECT_EQ(core::format_decode_error(audio.error()), refusal());
}

TEST(HostileContainer, ProbingItNeedsLittleMemory) {
  // In a child whose address space may grow by only 128 MiB: the demuxer would ask for 1.6 GB
  // for the claimed samples and fail with a memory error instead of the refusal.
  const std::string path = claims_too_much();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{mapped_bytes() + (std::uint64_t{128} << 20), mapped_bytes() + (std::uint64_t{128} << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    ::_exit(probe_text(path) == refusal() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostileContainer, OrdinaryMp4FilesFitTheirClaims) {
  fx::TempDir dir;
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"plain.mp4", "-f lavfi -i testsrc2=size=64x48:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p"},
      {"fragments.mp4",
       "-f lavfi -i testsrc2=size=64x48:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p "
       "-movflags +frag_keyframe+empty_moov -g 5"},
      {"sound.m4a", "-f lavfi -i sine=duration=1 -c:a aac"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(fx::make_media(c.args, path)) << c.name;
    EXPECT_EQ(probe_text(path), "probed") << c.name;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(dec::mp4_claims_fit(::fileno(file))) << c.name;
    std::fclose(file);
  }
  std::FILE* file = std::fopen(claims_too_much().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(dec::mp4_claims_fit(::fileno(file)));
  std::fclose(file);
}
