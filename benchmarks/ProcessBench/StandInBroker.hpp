#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A vault broker for the benchmarks: it listens on a Unix socket where a router asks for a vault
// value, and answers every request line at once with a value, as an approved grant would. It
// asks no one and checks no caller, so what a start given a value costs beyond a plain start is
// the router's own work (the request it builds, the digests of the code it names, the hiding of
// what it filled) and one round trip.
class StandInBroker {
 public:
  explicit StandInBroker(std::string socketPath);
  ~StandInBroker();
  StandInBroker(const StandInBroker&) = delete;
  StandInBroker& operator=(const StandInBroker&) = delete;

  int requests() const { return requests_.load(); }

 private:
  void serve();

  std::string socketPath_;
  UniqueFd listener_;
  UniqueFd stop_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace varno
