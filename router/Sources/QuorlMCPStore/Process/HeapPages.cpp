#include "QuorlMCPStore/Process/HeapPages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace varno {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// glibc gives each thread arena but the first its own heaps, each reserved at an address that is
// a multiple of their largest size (twice the largest mmap threshold, 64 MiB on 64-bit).
constexpr std::uintptr_t kArenaHeapSize = std::uintptr_t{64} << 20;

void advise(std::uintptr_t from, std::uintptr_t to) {
  if (to <= from) return;
  // The range may reach past what is mapped yet; the mapped part still takes the advice.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

void preferHugePagesForThisThreadsHeap() {
  thread_local bool asked = false;
  if (asked) return;
  asked = true;

  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  const auto address = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);

  const auto programBreak = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  if (address < programBreak && programBreak - address < kArenaHeapSize * 16) {
    // The first arena grows the program's data segment: from here to its end, which the router's
    // top padding keeps well ahead of what is in use.
    advise(address & ~(kHugePage - 1), programBreak);
  } else {
    const std::uintptr_t heap = address & ~(kArenaHeapSize - 1);
    advise(heap, heap + kArenaHeapSize);
  }
}

}  // namespace varno
