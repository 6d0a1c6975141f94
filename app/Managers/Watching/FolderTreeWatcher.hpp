#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCP/Loop/StopSignal.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// Watches a folder and everything below it with inotify, on a thread of its own, and hands the
// paths that changed to a callback in batches. Folders created later are watched as they
// appear (and what they already hold is reported). Only the root is watched by the caller of
// start(): the folders below it are walked on the watcher's thread, so a store of thousands of
// folders costs the caller one system call; whatever changed below since start() was called and
// before the walk reached it is reported as the walk finds it (by its change time). The first change after a quiet spell is
// handed over at once; later ones are gathered until `latency` has passed since the last batch.
// Creation, change, renaming and deletion are reported alike; the temporary files of atomic
// writes are left out. Symbolic links are not followed.
class FolderTreeWatcher {
 public:
  using Batch = std::vector<std::string>;
  // Runs on the watcher's thread.
  using Handler = std::function<void(Batch)>;

  // Changes below the root count from `changesSince` (on CLOCK_REALTIME_COARSE) when given,
  // else from the call of start().
  FolderTreeWatcher(std::filesystem::path root, std::chrono::milliseconds latency, Handler handler,
                    std::optional<timespec> changesSince = std::nullopt);
  // Stops the thread and waits for it.
  ~FolderTreeWatcher();
  FolderTreeWatcher(const FolderTreeWatcher&) = delete;
  FolderTreeWatcher& operator=(const FolderTreeWatcher&) = delete;

  // Watches the root and starts the thread, which watches the folders below; false (and nothing
  // started) when the root cannot be watched. Call once.
  bool start();

  // The folders this thread began to watch so far, in this process.
  static std::uint64_t foldersWatchedOnThisThread();

 private:
  void run();
  bool watchFolder(const std::filesystem::path& folder);
  // Watches `folder` and the folders below it; reports what it finds into `found` when given.
  // False when `folder` itself cannot be watched.
  bool watchTree(const std::filesystem::path& folder, Batch* found);
  // The walk below the root once the thread runs: watches every folder and reports, into
  // `changed`, each folder and file whose change time is not before start() (what changed
  // before its folder was watched). Stops early when the watcher is stopping.
  void watchBelowRoot(const std::filesystem::path& folder, Batch& changed);
  void unwatchTree(const std::filesystem::path& folder);
  void readEvents(Batch& pending);
  // After the kernel dropped events: watch again and report every folder and the root's files,
  // so each interested party rereads.
  void recoverFromOverflow(Batch& pending);

  std::filesystem::path root_;
  std::chrono::milliseconds latency_;
  Handler handler_;
  UniqueFd inotify_;
  // Made by start(); wakes the thread to stop.
  std::optional<StopSignal> wake_;
  std::atomic<bool> stopping_{false};
  // From when a change counts, on the clock file times are taken from.
  std::optional<timespec> changesSince_;
  timespec since_{};
  // The watched folders by watch descriptor; used only by the watcher's thread once started.
  std::map<int, std::filesystem::path> folders_;
  std::thread thread_;
};

}  // namespace varno
