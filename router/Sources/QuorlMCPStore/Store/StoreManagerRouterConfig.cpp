/*
 * Reads, caches, checks and writes the router configuration file. Readers share an immutable
 * snapshot and get a fallback when the file cannot be decoded: the last configuration that parsed
 * if the store's cache was told to keep it, otherwise an empty one. Changes take the strict path
 * instead: updateRouterConfig holds the file lock while it reads afresh, applies the caller's
 * change, validates and writes, and a file that does not decode stops it. The caches live per
 * store root for the whole process, so every StoreManager on the same root shares them.
 */
#include <map>
#include <memory>
#include <mutex>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/RouterConfigError.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Decodes the file's bytes; throws the read, parse or decode error.
std::optional<RouterConfig> loadRouterConfig(const std::filesystem::path& file) {
  const auto bytes = readFileIfExists(file);
  if (!bytes) return std::nullopt;
  return RouterConfig::fromJson(parseJson(*bytes));
}

// The cached reader's decode step.
RouterConfig decodedRouterConfig(std::string&& bytes) {
  return RouterConfig::fromJson(parseJson(bytes));
}

}  // namespace

RouterConfig StoreManager::readRouterConfig() const { return *routerConfigSnapshot(*this); }

// The mutex guards only the map of caches, not what is done with the returned cache. The reference
// stays valid because entries are never removed. Roots are compared as written, so two spellings
// of one folder get separate caches.
StoreReadCache& storeReadCache(const std::filesystem::path& root) {
  // Never destroyed, so a thread still reading as the process ends cannot find it gone.
  static std::mutex mutex;
  static auto* caches = new std::map<std::filesystem::path, std::unique_ptr<StoreReadCache>>();
  std::lock_guard lock(mutex);
  auto& cache = (*caches)[root];
  if (!cache) cache = std::make_unique<StoreReadCache>();
  return *cache;
}

namespace {

const std::shared_ptr<const RouterConfig>& emptyRouterConfig() {
  static const auto* kEmpty =
      new std::shared_ptr<const RouterConfig>(std::make_shared<const RouterConfig>());
  return *kEmpty;
}

constexpr std::string_view kReadFailure =
    "[StoreManager] Failed to read/parse router_config.json: ";

}  // namespace

// Clearing the failure ends the spell, so the next failed read is logged again.
void LastParsedRouterConfig::parsed(const std::shared_ptr<const RouterConfig>& config) {
  std::lock_guard lock(mutex_);
  lastParsed_ = config;
  failure_.reset();
}

// Never returns null. If A parsed and the next two reads fail, both serve A, but only the first is
// logged; the stored reason is still updated each time. The log call is made after the mutex is
// released.
std::shared_ptr<const RouterConfig> LastParsedRouterConfig::failed(const std::string& reason) {
  std::shared_ptr<const RouterConfig> served;
  bool spellStarts = false;
  {
    std::lock_guard lock(mutex_);
    spellStarts = !failure_;
    failure_ = reason;
    served = lastParsed_;
  }
  // Once per spell: every routed call reads the file, and a half-saved file fails them all.
  if (spellStarts) {
    mcpLog(std::string(kReadFailure) + reason +
           (served ? "; serving the last configuration that parsed until it parses again" : ""));
  }
  return served ? served : emptyRouterConfig();
}

std::optional<std::string> LastParsedRouterConfig::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

// Applies to every StoreManager on this root. Only configurations read from now on are remembered,
// so a failure before the first good read still serves the empty one.
void StoreManager::keepLastParsedRouterConfig() const {
  storeReadCache(rootURL_).lastParsedRouterConfig.enable();
}

std::optional<std::string> StoreManager::routerConfigReadFailure() const {
  StoreReadCache& cache = storeReadCache(rootURL_);
  // When the last configuration is kept, taking a snapshot first brings the stored failure up to
  // date. Otherwise the snapshot would swallow the error, so the cached reader is asked directly
  // below. A missing file is no failure either way.
  if (cache.lastParsedRouterConfig.enabled()) {
    (void)routerConfigSnapshot(*this);
    return cache.lastParsedRouterConfig.failure();
  }
  try {
    (void)cache.routerConfig.read(routerConfigURL(), decodedRouterConfig);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

// A reason that already contains the path is returned unchanged, so the path is not shown twice.
std::string StoreManager::namingFile(const std::filesystem::path& file, const std::string& reason) {
  if (reason.find(file.string()) != std::string::npos) return reason;
  return "Couldn't read " + file.string() + ": " + reason;
}

std::string StoreManager::routerConfigUnreadableText(const std::string& reason) const {
  return namingFile(routerConfigURL(), reason) +
         ". The file was left as it is; until it can be read, no server of it can be listed or "
         "changed";
}

std::shared_ptr<const RouterConfig> routerConfigSnapshot(const StoreManager& store) {
  StoreReadCache& cache = storeReadCache(store.rootURL());
  LastParsedRouterConfig& lastParsed = cache.lastParsedRouterConfig;
  try {
    // Read on every routed call: decoded again only when the file has changed.
    auto config = cache.routerConfig.read(store.routerConfigURL(), decodedRouterConfig);
    // A missing file counts as a good read of an empty configuration. It replaces the last parsed
    // one, so deleting the file drops its servers instead of serving them on.
    if (!config) config = emptyRouterConfig();
    if (lastParsed.enabled()) lastParsed.parsed(config);
    return config;
  } catch (const std::exception& error) {
    if (lastParsed.enabled()) return lastParsed.failed(error.what());
    mcpLog(std::string(kReadFailure) + error.what());
    return emptyRouterConfig();
  }
}

RouterConfig StoreManager::readRouterConfigForChange() const {
  // A reader may fall back to the empty configuration, but a change built on it would replace
  // the user's servers with nothing but the change, so a file that exists and does not decode
  // stops every change.
  const auto file = routerConfigURL();
  try {
    // Reads the file itself, not the cache or its fallback; only a missing file starts from an
    // empty configuration.
    return loadRouterConfig(file).value_or(RouterConfig{});
  } catch (const std::exception& error) {
    throw FileError("Couldn't change " + file.string() +
                    ": it cannot be read or decoded, so it was left untouched (" + error.what() +
                    ")");
  }
}

// Throws at the first broken rule. A command or url of only whitespace counts as absent; having
// both is accepted.
void StoreManager::validateRouterConfig(const RouterConfig& config) {
  for (const auto& [name, entry] : config.mcpServers) {
    if (trimWhitespaceAndNewlines(name).empty()) throw RouterConfigError::emptyServerName();
    const bool hasCommand = entry.command && !trimWhitespaceAndNewlines(*entry.command).empty();
    const bool hasUrl = entry.url && !trimWhitespaceAndNewlines(*entry.url).empty();
    if (!hasCommand && !hasUrl) throw RouterConfigError::serverMissingTransport(name);
  }
  if (!config.namespaces) return;
  for (const auto& [name, group] : *config.namespaces) {
    for (const auto& member : group.servers) {
      // Because of this check, a change that removes a server must also take it out of every
      // namespace listing it, or the whole change is refused.
      if (!config.mcpServers.contains(member)) {
        throw RouterConfigError::namespaceRefsUnknownServer(name, member);
      }
    }
  }
}

void StoreManager::writeRouterConfigFile(const std::filesystem::path& file,
                                         std::string_view bytes) {
  // A bare file name has no parent folder to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  writeUsersFile(file, bytes, [](std::string_view current) {
    try {
      (void)RouterConfig::fromJson(parseJson(current));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

// Replaces the whole file without looking at what it holds, so a change to part of it belongs in
// updateRouterConfig. Validation comes first: an invalid configuration throws before the lock is
// taken.
void StoreManager::writeRouterConfig(const RouterConfig& config) const {
  validateRouterConfig(config);
  const auto file = routerConfigURL();
  withFileLock(file, [&] { writeRouterConfigFile(file, prettyJson(config.toJson(), true)); });
}

// Reading and writing under one lock keeps another holder's change from landing in between and
// being lost. If the callback returns false or throws, or validation fails, the file stays as it
// was.
void StoreManager::updateRouterConfig(const std::function<bool(RouterConfig&)>& change) const {
  const auto file = routerConfigURL();
  withFileLock(file, [&] {
    auto config = readRouterConfigForChange();
    if (!change(config)) return;
    validateRouterConfig(config);
    const auto json = config.toJson();
    // The same bytes written again would still give the file a new date, and every router
    // watching it would reload its catalogue for nothing.
    const std::string bytes = prettyJson(json, true);
    // A missing file equals no text, so the first change is written even if it leaves the
    // configuration empty.
    if (readFileIfExists(file) == bytes) return;
    writeRouterConfigFile(file, bytes);
  });
}

}  // namespace varno
