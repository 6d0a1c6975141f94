#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "QuorlMCP/StopSignal.hpp"
#include "QuorlMCPStore/FdIO.hpp"

namespace varno {

// Watches one file (the router's router_config.json) through its parent folder with inotify.
// The store replaces the file by renaming a temporary file over it, which a watch on the file
// itself would lose; the folder sees every entry added, removed or renamed. After a burst of
// folder events has been quiet for the debounce time, the file's modification time is compared
// with the one seen last; a created, removed or re-dated file calls `onChange` once.
//
// `onChange` runs on the watcher's own thread, one call at a time, so it must hand longer work
// on. A file rewritten in place (no entry of the folder changes) is only noticed at the next
// folder event. Nothing is ever thrown toward the caller.
class RouterStoreWatcher {
 public:
  static constexpr std::chrono::milliseconds kDebounce{250};

  // Remembers the file's current modification time; opens nothing.
  RouterStoreWatcher(std::filesystem::path fileURL, std::function<void()> onChange,
                     std::chrono::milliseconds debounce = kDebounce);
  // Stops.
  ~RouterStoreWatcher();

  RouterStoreWatcher(const RouterStoreWatcher&) = delete;
  RouterStoreWatcher& operator=(const RouterStoreWatcher&) = delete;

  // Creates the folder when missing, then watches it, logging "[Watcher] Started watching:
  // <file name> (via parent: <folder>)", or "[Watcher] Failed to open parent directory:
  // <folder>" and watching nothing. A second start while watching is ignored.
  void start();
  // Ends watching and drops a pending check; a check already running finishes first (unless
  // stop is called from within `onChange`). Safe at any time, before start and more than once.
  void stop();

 private:
  using ModificationTime = std::optional<timespec>;

  void run(UniqueFd inotify, std::shared_ptr<const StopSignal> stop);
  void check();
  ModificationTime currentModificationTime() const;

  const std::filesystem::path fileURL_;
  const std::function<void()> onChange_;
  const std::chrono::milliseconds debounce_;
  ModificationTime lastModificationTime_;  // touched only at creation and on the watch thread

  std::mutex mutex_;  // guards the two members below (start/stop from other threads)
  // Shared with the watch thread, which may outlive a stop called from within `onChange`.
  std::shared_ptr<StopSignal> stopSignal_;
  std::thread thread_;
};

}  // namespace varno
