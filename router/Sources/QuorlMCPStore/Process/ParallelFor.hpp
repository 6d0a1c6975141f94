#pragma once

#include <cstddef>
#include <functional>

namespace varno {

// Runs `body(index)` for every index below `count`, spread over a few threads of its own (up
// to the processor count, at most 8, and one per `itemsPerThread` items: none for small
// counts), and returns when all are done. Bodies must not throw. Without threads to be had,
// runs them all on the caller's thread.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t itemsPerThread = 64);

}  // namespace varno
