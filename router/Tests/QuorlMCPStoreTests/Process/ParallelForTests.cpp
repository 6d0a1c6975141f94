#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Process/ParallelFor.hpp"

namespace varno {
namespace {

// Calls from several threads at once, and calls from inside a body, each run every index
// exactly once and return only when all their bodies are done.
TEST(ParallelFor, OverlappingAndNestedCallsRunEveryIndexOnce) {
  constexpr std::size_t kOuter = 400;
  constexpr std::size_t kInner = 150;
  constexpr int kCallers = 4;
  std::vector<std::vector<std::atomic<int>>> outer(kCallers);
  std::vector<std::vector<std::atomic<int>>> inner(kCallers);
  for (int caller = 0; caller < kCallers; ++caller) {
    outer[caller] = std::vector<std::atomic<int>>(kOuter);
    inner[caller] = std::vector<std::atomic<int>>(kInner);
  }
  std::vector<std::atomic<int>> incomplete(kCallers);

  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      for (int round = 0; round < 5; ++round) {
        parallelFor(
            kOuter,
            [&](std::size_t index) {
              ++outer[caller][index];
              if (index % 100 == 0) {
                std::atomic<std::size_t> done{0};
                parallelFor(
                    kInner,
                    [&](std::size_t item) {
                      ++inner[caller][item];
                      ++done;
                    },
                    1);
                if (done != kInner) ++incomplete[caller];
              }
            },
            1);
      }
    });
  }
  for (auto& thread : callers) thread.join();

  for (int caller = 0; caller < kCallers; ++caller) {
    EXPECT_EQ(incomplete[caller], 0);
    for (const auto& hits : outer[caller]) EXPECT_EQ(hits, 5);
    for (const auto& hits : inner[caller]) EXPECT_EQ(hits, 5 * 4);  // four outer items nest
  }
}

}  // namespace
}  // namespace varno
