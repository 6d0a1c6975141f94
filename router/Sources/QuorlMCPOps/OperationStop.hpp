#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace varno {

// Ends the harvests and one-shot calls of Operations running in this process, at once. An
// application that quits must not wait for servers that take their time (a first start that
// downloads its package, one that never answers): it stops them, and every connection they hold
// is closed, which fails the request waiting on it and ends the child. A stopped harvest records
// no failure for its servers, which did nothing wrong, and harvests none of the servers after
// the one it was at. What starts after the stop runs as usual. Safe from any thread.
class OperationStop {
 public:
  // The error a stopped harvest gives each server it did not finish.
  static constexpr std::string_view stoppedText = "the harvest was stopped";

  // Stops everything running now.
  static void stopRunning();

  // One harvest or call, from its start: whether a stop came since.
  class Run {
   public:
    Run();
    bool stopped() const;

   private:
    std::uint64_t generation_;
  };

  // While it lives, a stop of its run calls `close` (at once when the run is stopped already).
  // Its end waits for a close that is running.
  class Closing {
   public:
    Closing(const Run& run, std::function<void()> close);
    ~Closing();
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

   private:
    std::uint64_t id_ = 0;
  };
};

}  // namespace varno
