/*
 * Works out whether each client's configuration files start the router and nothing else, and
 * publishes the answers. detect() reads the files on the caller's thread into a new map, then
 * posts a task that puts it into the shared published state and notifies the observers. statuses()
 * and wiredCount() read that state, so they show the previous map until the task has run.
 * configureShared() must come before shared().
 */
#include "Managers/Wiring/WiringManager.hpp"

#include <stdexcept>

#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/LoginShell.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/ServerDiscovery.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {
namespace {

// Not owned: the shared manager keeps references to both objects, so they must outlive it.
UserDefaults* wiringManagerDefaults = nullptr;
Dispatcher* wiringManagerDispatcher = nullptr;

// The last component of a command path ("/a/b/quorl-mcp-router/" gives "quorl-mcp-router").
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // A path without a slash is returned whole, and "/" gives "".
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Held through a shared pointer so that a posted task can tell, by a weak one, whether the manager
// still exists.
struct WiringManager::PublishedStatuses {
  Statuses statuses;
  std::function<void(const Statuses&)> observer;
  ObserverList observers;
};

// `home_` is declared first and so is set first; the default paths are built from it because
// `home` has been moved from by then. An empty function in the options counts as absent.
WiringManager::WiringManager(std::filesystem::path home, UserDefaults& defaults,
                             Dispatcher& dispatcher, Options options)
    : home_(std::move(home)),
      defaults_(defaults),
      dispatcher_(dispatcher),
      profiles_(options.profiles ? std::move(*options.profiles) : ClientProfile::all()),
      nativeRouterPath_(options.nativeRouterPath
                            ? std::move(*options.nativeRouterPath)
                            : home_ / ".agent/bin" / std::string(RouterKeys::executableName)),
      routerConfigPath_(options.routerConfigPath ? std::move(*options.routerConfigPath)
                                                 : home_ / ".agent/router_config.json"),
      loginShell_(options.loginShell
                      ? std::move(options.loginShell)
                      : [](const std::string& command) { return LoginShell::run(command); }),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::steady_clock::now(); }),
      backups_(5, std::chrono::seconds(2592000)),
      published_(std::make_shared<PublishedStatuses>()) {}

WiringManager::~WiringManager() = default;

void WiringManager::configureShared(UserDefaults& defaults, Dispatcher& dispatcher) {
  wiringManagerDefaults = &defaults;
  wiringManagerDispatcher = &dispatcher;
}

WiringManager& WiringManager::shared() {
  if (!wiringManagerDefaults || !wiringManagerDispatcher) {
    throw std::logic_error("WiringManager::configureShared must be called before shared()");
  }
  // Built once, on the first call that gets this far; a later configureShared() does not change
  // the manager already made.
  static WiringManager manager(homeFolder(), *wiringManagerDefaults, *wiringManagerDispatcher);
  return manager;
}

const WiringManager::Statuses& WiringManager::statuses() const { return published_->statuses; }

void WiringManager::setOnStatusesChanged(std::function<void(const Statuses&)> observer) {
  published_->observer = std::move(observer);
}

ObserverList::Token WiringManager::addStatusesObserver(ObserverList::Observer observer) {
  return published_->observers.add(std::move(observer));
}

void WiringManager::removeStatusesObserver(ObserverList::Token token) {
  published_->observers.remove(token);
}

// Gives 0 until the first map has been published.
std::size_t WiringManager::wiredCount() const {
  std::size_t count = 0;
  for (const auto& profile : profiles_) {
    const auto found = published_->statuses.find(profile.id);
    if (found != published_->statuses.end() && found->second == WiringStatus::wired) ++count;
  }
  return count;
}

void WiringManager::detect() {
  Statuses statuses;
  for (const auto& profile : profiles_) statuses[profile.id] = detect(profile);
  // The task holds no owning pointer: if the manager is destroyed before the task runs, lock()
  // fails and nothing is published.
  std::weak_ptr<PublishedStatuses> weak = published_;
  dispatcher_.post([weak, statuses = std::move(statuses)]() mutable {
    const auto published = weak.lock();
    if (!published) return;
    // The map is replaced before anyone is told, so an observer that calls statuses() or
    // wiredCount() sees the new state.
    published->statuses = std::move(statuses);
    if (published->observer) published->observer(published->statuses);
    published->observers.notify();
  });
}

// Missing files are skipped: with two paths, one wired and one absent gives `wired`, one wired and
// one not gives `other`, and both absent gives `notConfigured`.
WiringStatus WiringManager::detect(const ClientProfile& profile) const {
  bool anyExists = false;
  bool allWired = true;
  for (const auto& file : profile.configPaths) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be checked counts as
    // missing.
    if (!std::filesystem::exists(file, error)) continue;
    anyExists = true;
    if (!fileIsWired(file, profile)) {
      allWired = false;
      break;
    }
  }
  // Comes before the link check, so a client without files is `notConfigured` whatever state its
  // links are in.
  if (!anyExists) return WiringStatus::notConfigured;
  for (const auto& expected : profile.expectedSymlinks) {
    if (!SymlinkRepair::isHealthy(expected.link, expected.target)) return WiringStatus::other;
  }
  return allWired ? WiringStatus::wired : WiringStatus::other;
}

bool WiringManager::fileIsWired(const std::filesystem::path& file,
                                const ClientProfile& profile) const {
  // A file that exists but gives no text counts as not wired, which makes the client `other`.
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return false;
  const auto command = profile.format.isJson()
                           ? RouterEntryJson::routerCommand(*text, profile.format.serversPath)
                           : RouterEntryToml::routerCommand(*text);
  // Wherever the router was installed, an entry that starts it counts.
  if (lastPathComponent(command.value_or("")) != RouterKeys::executableName) return false;
  // The router must be the only server the client starts, whatever the file's format.
  return profile.format.isJson()
             ? !RouterEntryJson::holdsOtherServers(*text, profile.format.serversPath)
             : !RouterEntryToml::holdsOtherServers(*text);
}

std::string WiringManager::loginShellPATH() {
  const auto now = now_();
  // With the 300-second lifetime, a PATH cached at second 0 is still used at second 299 and looked
  // up again at second 300. The time is taken before the shell runs, so its running time counts
  // towards the age.
  if (cachedLoginShellPATH_ && now - cachedLoginShellPATH_->second < loginPathLifetime) {
    return cachedLoginShellPATH_->first;
  }
  auto path = loginShell_("echo $PATH");
  if (!path || path->empty()) path = fallbackPATH();
  cachedLoginShellPATH_ = std::pair{*path, now};
  return *path;
}

std::string WiringManager::fallbackPATH() const {
  return "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + home_.string() + "/.local/bin";
}

std::vector<std::string> WiringManager::importServers(const ClientProfile& profile,
                                                      const ServerImport::BeforeAdd& beforeAdd) {
  return ServerImport::addToRouterConfig(ServerImport::collect(profile), routerConfigPath_,
                                         backups_, beforeAdd);
}

std::vector<DiscoveredServer> WiringManager::discoveredServers(const ClientProfile& profile) const {
  auto servers = ServerDiscovery::discoveredServers(profile);
  // Only a server the import would switch off is explained as one.
  for (auto& server : servers) {
    // The flag can be cleared here but never set, and the router configuration is consulted only
    // for servers that discovery flagged.
    if (server.allowsNamedToolsOnly) {
      server.allowsNamedToolsOnly = ServerImport::wouldWaitForTools(routerConfigPath_, server.name);
    }
  }
  return servers;
}

}  // namespace varno
