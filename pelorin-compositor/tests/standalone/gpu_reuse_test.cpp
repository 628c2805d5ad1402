// Making renderer after renderer in one process: the GPU is opened once per thread, so the
// driver's threads do not pile up with every renderer made and dropped.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "gpu_internal.hpp"

namespace pelorin::compositor {
namespace {

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(GpuReuse, OpeningAgainAfterReleaseAddsNoThreads) {
  std::size_t after_first = 0;
  for (int i = 0; i < 4; ++i) {
    auto gpu = new_gpu_context();
    ASSERT_TRUE(gpu) << gpu.error().message();
    if (i == 0) after_first = thread_count();
  }
  EXPECT_EQ(thread_count(), after_first);
}

TEST(GpuReuse, CallsOnOneThreadShareOneContext) {
  auto a = new_gpu_context();
  auto b = new_gpu_context();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
}

}  // namespace
}  // namespace pelorin::compositor
