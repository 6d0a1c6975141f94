#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorlMCP/Loop/EventLoop.hpp"

namespace varno {

// Watches one file (the router's router_config.json) through its parent folder with inotify.
// The store replaces the file by renaming a temporary file over it, which a watch on the file
// itself would lose; the folder sees every entry added, removed or renamed. After a burst of
// folder events has been quiet for the debounce time, the file's modification time is compared
// with the one seen last; a created, removed or re-dated file calls `onChange` once.
//
// The watch runs as two descriptors on an event loop (the folder's events and a timer for the
// quiet time), so it needs no thread of its own when given the router's loop. `onChange` runs on
// that loop's thread, one call at a time, so it must hand longer work on. A file rewritten in
// place (no entry of the folder changes) is noticed when the write ends (its writer closes it).
// Nothing is ever thrown toward the caller.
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
  // On `loop`, which must outlive the watch (stop() or the watcher's end):
  void start(EventLoop& loop);
  // On a loop and thread of the watcher's own:
  void start();
  // Compares the file with the modification time last seen (at construction, or at the last
  // change passed on) at once, calling `onChange` when it differs: a watcher made before the
  // store is read and started after it sees a change written in between. On the watch's loop.
  void checkNow() { check(); }
  // Ends watching and drops a pending check; a check already running finishes first (unless
  // stop is called from within `onChange`). Safe at any time, before start and more than once.
  void stop();

 private:
  struct Watching;
  using ModificationTime = std::optional<timespec>;

  void startOn(EventLoop& loop, std::unique_ptr<EventLoop> ownLoop);
  void check();
  ModificationTime currentModificationTime() const;

  const std::filesystem::path fileURL_;
  const std::function<void()> onChange_;
  const std::chrono::milliseconds debounce_;
  ModificationTime lastModificationTime_;  // touched only at creation and on the loop's thread

  std::mutex mutex_;                    // guards the member below (start/stop from any thread)
  std::shared_ptr<Watching> watching_;  // while started
};

}  // namespace varno
