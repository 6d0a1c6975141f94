#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// Counts routed tool calls into usage.json off the calls' own path. A call only notes its use;
// a thread of the recorder's own adds what has gathered within `gatherTime` to the file
// (through StoreManager::recordToolUse, one read-add-write per tool), so a burst of calls costs
// one rewrite of the file per tool called instead of one per call, and no call waits for the
// disk.
class UsageRecorder {
 public:
  static constexpr std::chrono::milliseconds kGatherTime{200};

  explicit UsageRecorder(std::chrono::milliseconds gatherTime = kGatherTime)
      : gatherTime_(gatherTime) {}
  // Writes what is still noted, then stops the thread.
  ~UsageRecorder();
  UsageRecorder(const UsageRecorder&) = delete;
  UsageRecorder& operator=(const UsageRecorder&) = delete;

  // Notes one use of `toolName` in the store's usage.json; an empty name is ignored.
  void record(const StoreManager& store, const std::string& toolName);
  // The same, for the store whose root is `root`.
  void record(const std::filesystem::path& root, const std::string& toolName);
  // Starts the thread ahead of the first use, so that use does not wait for its start.
  void prepare();
  // Returns once every use noted before it has been written (or its failure logged).
  void flush();

 private:
  // Uses to add, per store root and tool.
  using Pending = std::map<std::filesystem::path, std::map<std::string, std::int64_t>>;

  void run();
  // With mutex_ held: false when no thread could be had.
  bool startThreadLocked();
  static void write(const Pending& batch);

  const std::chrono::milliseconds gatherTime_;
  std::mutex mutex_;
  std::condition_variable noted_;
  std::condition_variable written_;
  Pending pending_;
  bool writing_ = false;
  bool hurry_ = false;  // a flush waits: write without gathering
  bool stopping_ = false;
  std::thread thread_;  // started with the first use, or by prepare()
};

}  // namespace varno
