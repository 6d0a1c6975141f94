#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

class FolderTreeWatcher;

// Watches the whole agent home for changes made outside the application (by routers, the
// management server, the command-line tool or the user) and asks the server, skill and rule
// managers and the trash to reload. Batches arrive on the watcher's own thread, are routed there,
// and every reload runs through the main-thread dispatcher, where the application's own writes are
// told apart through the write guard.
class StoreWatcher {
 public:
  // The outcome of routing one batch: for each manager, the last path of the batch that concerns
  // it.
  struct Routing {
    std::optional<std::string> mcp;
    std::optional<std::string> skills;
    std::optional<std::string> rules;
    std::optional<std::string> trash;

    bool operator==(const Routing&) const = default;
  };

  // What to run on the main thread for each manager.
  struct Reloads {
    std::function<void()> servers;
    std::function<void()> skills;
    std::function<void()> rules;
    // Rereading the trash has no effect on disk, so the application's own records reload it too.
    std::function<void()> trash;
  };

  static constexpr std::chrono::milliseconds latency{300};

  StoreWatcher(std::filesystem::path agentRoot, Dispatcher& mainDispatcher, SelfWriteGuard& guard,
               Reloads reloads);
  // Stops watching.
  ~StoreWatcher();
  StoreWatcher(const StoreWatcher&) = delete;
  StoreWatcher& operator=(const StoreWatcher&) = delete;

  // The application names its main-thread dispatcher once, before the first use of shared().
  static void configureShared(Dispatcher& mainDispatcher);
  // The application's watcher over <home>/.agent, reloading the shared managers and posting to
  // the dispatcher named last; made on first use, and made again once the dispatcher or the home
  // changed (the one before is stopped then).
  static StoreWatcher& shared();

  // Starts watching; does nothing once started. Logs "StoreWatcher: watching <path>", or
  // "StoreWatcher: failed to create FSEventStream for <path>" when the agent home cannot be
  // watched (the watcher then stays stopped). Call on the main thread.
  void start();
  bool isStarted() const { return started_; }
  const std::filesystem::path& agentRoot() const { return agentRoot_; }
  // Stops watching and waits for the watcher's thread, so no batch is handed to the dispatcher
  // once this returns. start() may watch again later. Call on the main thread.
  void stop();

  // Stops the shared watcher if it was ever made. The shared watcher lives until the program
  // exits or later services get their own, longer than the dispatcher it posts to: whoever owns
  // that dispatcher calls this before letting it go.
  static void stopShared();

  // Routes a batch by each path's place below `agentRoot` (paths elsewhere and the temporary
  // files of atomic writes concern nobody): the servers for router_config.json, the schema
  // cache, trusted_mcp_domains.json and agent_added_servers.json, the skills for the skills folder,
  // the rules for rules_state.json and the rules folder, the trash for its folder .trash (where
  // agents put what they delete).
  static Routing route(const std::filesystem::path& agentRoot,
                       const std::vector<std::string>& paths);

 private:
  // On the watcher's thread: routes the batch and hands the reloads to the main thread.
  void handle(const std::vector<std::string>& paths);

  std::filesystem::path agentRoot_;
  Dispatcher& mainDispatcher_;
  SelfWriteGuard& guard_;
  Reloads reloads_;
  bool started_ = false;
  std::unique_ptr<FolderTreeWatcher> watcher_;
};

}  // namespace varno
