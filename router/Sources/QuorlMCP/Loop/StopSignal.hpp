#pragma once

#include <atomic>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A one-way latch that threads blocked in poll() can wait on beside their own descriptor: once
// triggered, its descriptor stays readable. Lets close() release pipe readers and writers.
class StopSignal {
 public:
  StopSignal();  // throws std::system_error when no descriptor is left
  void trigger();
  bool isTriggered() const;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> triggered_{false};  // the same, without a system call to look
};

}  // namespace varno
