// Counters start at 1 in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "id_counters.hpp"
#include "pelorin/models/ids.hpp"

namespace pelorin::models {
namespace {

// Counts start from 1 only in a fresh process. next_project_id returns a plain integer, so a
// second call gives 2.
TEST(FreshProcessIds, FirstOfEachKindIsOne) {
  EXPECT_EQ(next_clip_id().value, 1u);
  EXPECT_EQ(next_track_id().value, 1u);
  EXPECT_EQ(next_media_id().value, 1u);
  EXPECT_EQ(next_project_id(), 1u);
  EXPECT_EQ(next_project_id(), 2u);
}

TEST(FreshProcessIds, ConcurrentTakersGetDistinctIds) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        got[t].push_back(next_clip_id().value);
        // Every 100th take also advances the counter while other threads are taking ids.
        if (i % 100 == 0) advance_clip_ids_past(ClipId{got[t].back() + 3});
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  // The set holds 8000 values only if no id was handed out twice, across all threads.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace pelorin::models
