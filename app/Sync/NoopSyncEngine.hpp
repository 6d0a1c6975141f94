#pragma once

#include <atomic>
#include <chrono>

#include "Sync/SyncEngine.hpp"

namespace varno {

// The engine of a computer without a shared folder: its switch lives in memory only (so each
// opening of the Sync sheet starts off), a push stores nothing and a pull brings an empty setup.
class NoopSyncEngine final : public SyncEngine {
 public:
  bool isEnabled() const override { return enabled_.load(); }
  void setEnabled(bool enabled) override { enabled_.store(enabled); }
  void push(PortableSetup) override {}
  PortableSetup pull() override {
    PortableSetup empty;
    empty.formatVersion = 1;
    empty.createdAt = std::chrono::system_clock::now();
    return empty;
  }

 private:
  // Set on a worker, read on the main thread.
  std::atomic<bool> enabled_{false};
};

}  // namespace varno
