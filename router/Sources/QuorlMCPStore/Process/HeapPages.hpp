#pragma once

#include <cstddef>

namespace varno {

// A load that builds tens of megabytes of small objects at once (thousands of cached tool
// schemas, their records and their index) spends most of its time in page faults, one for
// every 4 KiB page it touches first. This asks the kernel to back the heap that the calling
// thread allocates from with huge pages, one fault per 2 MiB instead.
//
// Only a hint, asked once per thread: where the kernel offers no transparent huge pages, or the
// heap lies elsewhere than expected, nothing changes. Memory is then backed in 2 MiB steps, so
// only a load of at least kHugePageLoadItems items should ask.
void preferHugePagesForThisThreadsHeap();

inline constexpr std::size_t kHugePageLoadItems = 1000;

}  // namespace varno
