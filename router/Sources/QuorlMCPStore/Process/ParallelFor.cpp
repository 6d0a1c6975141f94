#include "QuorlMCPStore/Process/ParallelFor.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace varno {
namespace {

constexpr std::size_t kMostThreads = 8;

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t itemsPerThread) {
  itemsPerThread = std::max<std::size_t>(itemsPerThread, 1);
  const std::size_t wanted = (count + itemsPerThread - 1) / itemsPerThread;
  if (wanted <= 1) {
    for (std::size_t index = 0; index < count; ++index) body(index);
    return;
  }
  // Asking costs a file read each time; the count does not change while the program runs.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min({processors, kMostThreads, wanted});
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
