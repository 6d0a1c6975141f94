#include "Managers/Watching/StoreWatcher.hpp"

#include <mutex>
#include <stdexcept>
#include <string_view>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Watching/FolderTreeWatcher.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

std::mutex sharedWatcherMutex;
Dispatcher* storeWatcherDispatcher = nullptr;
// Made for one set of services: their dispatcher and the home of their time. Kept reachable until
// exit, so a batch handed over as it stops still finds it.
std::unique_ptr<StoreWatcher>& sharedWatcher() {
  static auto* watcher = new std::unique_ptr<StoreWatcher>();
  return *watcher;
}

bool concernsFolder(std::string_view relative, std::string_view folder) {
  const std::string inside = "/" + std::string(folder) + "/";
  return relative.find(inside) != std::string_view::npos ||
         relative.ends_with(inside.substr(0, inside.size() - 1));
}

}  // namespace

StoreWatcher::StoreWatcher(fs::path agentRoot, Dispatcher& mainDispatcher, SelfWriteGuard& guard,
                           Reloads reloads)
    : agentRoot_(std::move(agentRoot)),
      mainDispatcher_(mainDispatcher),
      guard_(guard),
      reloads_(std::move(reloads)) {}

StoreWatcher::~StoreWatcher() = default;

void StoreWatcher::configureShared(Dispatcher& mainDispatcher) {
  const std::lock_guard lock(sharedWatcherMutex);
  storeWatcherDispatcher = &mainDispatcher;
}

StoreWatcher& StoreWatcher::shared() {
  const std::lock_guard lock(sharedWatcherMutex);
  if (!storeWatcherDispatcher) {
    throw std::logic_error("StoreWatcher::configureShared must be called before shared()");
  }
  // A watcher made for earlier services would post to their closed dispatcher and watch the home
  // of their time: the services of now get one of their own.
  auto& watcher = sharedWatcher();
  const fs::path agentRoot = homeFolder() / ".agent";
  if (!watcher || &watcher->mainDispatcher_ != storeWatcherDispatcher ||
      watcher->agentRoot_ != agentRoot) {
    if (watcher) watcher->stop();
    watcher =
        std::make_unique<StoreWatcher>(agentRoot, *storeWatcherDispatcher, SelfWriteGuard::shared(),
                                       Reloads{[] { MCPServerManager::shared().loadServers(); },
                                               [] { AgentSkillManager::shared().loadSkills(); },
                                               [] { SystemRuleManager::shared().loadRules(); },
                                               [] { TrashManager::shared().reload(); }});
  }
  return *watcher;
}

void StoreWatcher::stopShared() {
  const std::lock_guard lock(sharedWatcherMutex);
  if (auto& watcher = sharedWatcher()) watcher->stop();
}

void StoreWatcher::stop() {
  // Destroying the tree watcher wakes its thread and joins it; a batch being handled finishes
  // its post first.
  watcher_.reset();
  started_ = false;
}

void StoreWatcher::start() {
  if (started_) return;
  auto watcher = std::make_unique<FolderTreeWatcher>(
      agentRoot_, latency, [this](FolderTreeWatcher::Batch batch) { handle(batch); });
  if (!watcher->start()) {
    appLog("StoreWatcher: failed to create FSEventStream for " + agentRoot_.string());
    return;
  }
  watcher_ = std::move(watcher);
  started_ = true;
  appLog("StoreWatcher: watching " + agentRoot_.string());
}

StoreWatcher::Routing StoreWatcher::route(const fs::path& agentRoot,
                                          const std::vector<std::string>& paths) {
  std::string root = agentRoot.lexically_normal().string();
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();

  Routing routing;
  for (const auto& path : paths) {
    // Only the part below the agent home counts, so a home folder that happens to be called
    // "rules" or "skills" does not look like the store's folders.
    if (path != root &&
        !(path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')) {
      continue;
    }
    const std::string_view relative = std::string_view(path).substr(root.size());
    const auto slash = relative.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (isAtomicWriteTemporaryName(last)) continue;

    // The trusted hosts and the agents' additions decide what the server list says.
    if (last == "router_config.json" || last == "trusted_mcp_domains.json" ||
        last == "agent_added_servers.json" || concernsFolder(relative, "mcp/schemas")) {
      routing.mcp = path;
    }
    if (concernsFolder(relative, "skills")) routing.skills = path;
    if (last == "rules_state.json" || concernsFolder(relative, "rules")) routing.rules = path;
    if (relative == "/.trash" || relative.starts_with("/.trash/")) routing.trash = path;
  }
  return routing;
}

void StoreWatcher::handle(const std::vector<std::string>& paths) {
  const Routing routing = route(agentRoot_, paths);
  if (!routing.mcp && !routing.skills && !routing.rules && !routing.trash) return;
  // The guard is asked on the main thread, after the application's write there has recorded
  // its date.
  mainDispatcher_.post([routing, reloads = reloads_, &guard = guard_] {
    const auto outside = [&](const std::optional<std::string>& path) {
      return path && !guard.isSelfCaused(fs::path(*path));
    };
    if (outside(routing.mcp) && reloads.servers) reloads.servers();
    if (outside(routing.skills) && reloads.skills) reloads.skills();
    if (outside(routing.rules) && reloads.rules) reloads.rules();
    if (routing.trash && reloads.trash) reloads.trash();
  });
}

}  // namespace varno
