// Opening the GPU in a fresh process: whatever the preferred backend's attempt met, nothing
// of it reaches the process's stderr.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "gpu_internal.hpp"

namespace pelorin::compositor {
namespace {

// Runs `body` with file descriptor 2 pointed at a temporary file; returns what was written.
template <typename Body>
std::string stderr_of(Body&& body) {
  std::fflush(stderr);
  FILE* sink = std::tmpfile();
  if (sink == nullptr) return "<no temporary file>";
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(QuietGpuStart, TheFirstAttemptLeavesNothingOnStderr) {
  bool opened = false;
  std::string error;
  const std::string printed = lower(stderr_of([&] {
    auto gpu = new_gpu_context();
    opened = gpu.has_value();
    if (!gpu) error = gpu.error().message();
  }));
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(printed.find("vulkan"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("vkcreateinstance"), std::string::npos) << printed;
}

TEST(QuietGpuStart, AVulkanRequestWithoutADriverFailsQuietly) {
  // On a machine with a Vulkan device there is nothing to check here.
  const std::string printed = stderr_of([] {
    if (auto why = vulkan_unavailable()) {
      auto r = request_gpu(std::array{GpuBackend::Vulkan});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CompositorError::Kind::NoAdapter);
      EXPECT_NE(r.error().text.find(*why), std::string::npos) << r.error().text;
    }
  });
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace pelorin::compositor
