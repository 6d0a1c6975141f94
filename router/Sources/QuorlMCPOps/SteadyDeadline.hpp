#pragma once

#include <chrono>

namespace varno {

// now + delay on the steady clock, saturating at the clock's end instead of overflowing, so
// any millisecond count may be used as a time limit; a negative delay counts as none.
inline std::chrono::steady_clock::time_point steadyDeadlineAfter(std::chrono::milliseconds delay) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  if (delay <= std::chrono::milliseconds::zero()) return now;
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (delay >= room) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(delay);
}

}  // namespace varno
