/*
 * Windows are fixed and run without a timer: one ends only when a line arrives after its length
 * has passed, and a pending count waits for the next admitted line, flush() or destruction. The
 * mutex stays held across mcpLog, so no other line of this object comes between the count and the
 * line it precedes.
 */
#include "QuorlMCPStore/Process/RepeatedLogLines.hpp"

#include <utility>

#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {

RepeatedLogLines::RepeatedLogLines(std::string component, std::string kind, std::size_t burst,
                                   std::chrono::milliseconds window)
    : component_(std::move(component)),
      kind_(std::move(kind)),
      burst_(burst),
      window_(window),
      windowStart_(Clock::now()) {}

RepeatedLogLines::~RepeatedLogLines() { flush(); }

void RepeatedLogLines::log(std::string_view line) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (now - windowStart_ >= window_) {
    windowStart_ = now;
    loggedInWindow_ = 0;
  }
  if (loggedInWindow_ >= burst_) {
    ++dropped_;
    return;
  }
  ++loggedInWindow_;
  reportDroppedLocked();
  mcpLog(line);
}

void RepeatedLogLines::flush() {
  std::lock_guard lock(mutex_);
  reportDroppedLocked();
}

void RepeatedLogLines::reportDroppedLocked() {
  if (dropped_ == 0) return;
  mcpLog(component_ + " " + std::to_string(dropped_) + " more \u201c" + kind_ + "\u201d " +
         (dropped_ == 1 ? "line was" : "lines were") + " dropped");
  dropped_ = 0;
}

}  // namespace varno
