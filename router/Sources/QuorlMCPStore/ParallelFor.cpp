#include "QuorlMCPStore/ParallelFor.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace varno {
namespace {

// Below this many items per thread, starting a thread costs more than it saves.
constexpr std::size_t kItemsPerThread = 64;
constexpr std::size_t kMostThreads = 8;

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min({processors, kMostThreads, (count + kItemsPerThread - 1) / kItemsPerThread});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t index = next++; index < count; index = next++) body(index);
  };
  std::vector<std::thread> helpers;
  for (std::size_t helper = 1; helper < threads; ++helper) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the caller's thread does the rest
    }
  }
  work();
  for (auto& helper : helpers) helper.join();
}

}  // namespace varno
