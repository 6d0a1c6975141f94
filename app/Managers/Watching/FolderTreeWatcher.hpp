#pragma once

#include <chrono>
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
// appear (and what they already hold is reported). The first change after a quiet spell is
// handed over at once; later ones are gathered until `latency` has passed since the last batch.
// Creation, change, renaming and deletion are reported alike; the temporary files of atomic
// writes are left out. Symbolic links are not followed.
class FolderTreeWatcher {
 public:
  using Batch = std::vector<std::string>;
  // Runs on the watcher's thread.
  using Handler = std::function<void(Batch)>;

  FolderTreeWatcher(std::filesystem::path root, std::chrono::milliseconds latency, Handler handler);
  // Stops the thread and waits for it.
  ~FolderTreeWatcher();
  FolderTreeWatcher(const FolderTreeWatcher&) = delete;
  FolderTreeWatcher& operator=(const FolderTreeWatcher&) = delete;

  // Watches the tree and starts the thread; false (and nothing started) when the root cannot be
  // watched. Call once.
  bool start();

 private:
  void run();
  // Watches `folder` and the folders below it; reports what it finds into `found` when given.
  // False when `folder` itself cannot be watched.
  bool watchTree(const std::filesystem::path& folder, Batch* found);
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
  // The watched folders by watch descriptor; used only by the watcher's thread once started.
  std::map<int, std::filesystem::path> folders_;
  std::thread thread_;
};

}  // namespace varno
