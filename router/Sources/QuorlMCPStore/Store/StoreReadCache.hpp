#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "QuorlMCPStore/Files/StampedFileCache.hpp"
#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"
#include "QuorlMCPStore/Store/DefinitionDigests.hpp"
#include "QuorlMCPStore/Store/PerConfiguration.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/SharedText.hpp"

namespace varno {

// The discovery state's records as a listing last read them, with the file's stamp then (set
// only when that stamp was settled and unchanged across the read).
struct KeptDiscoveryRecords {
  std::mutex mutex;
  std::optional<FileStamp> stamp;  // guarded by mutex
  std::map<std::string, DiscoveryRecord> records;  // guarded by mutex
};

// One cached tool schema file as the catalogue needs it, overrides not yet applied.
struct CachedToolSchema {
  bool isTool = false;  // a JSON object with a string "name"; other files are skipped
  std::string toolName;
  std::string description;
  SharedText text;  // the file's bytes; empty when they are not UTF-8

  // Parses the file's bytes; throws the parse error.
  static CachedToolSchema decode(std::string&& bytes);
};

// For a process that serves from router_config.json for long (the router): the last
// configuration the file gave, served while the file gives none (an editor saving it in place
// leaves it empty or half written for a moment), and the spell of failed reads under way.
class LastParsedRouterConfig {
 public:
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void enable() { enabled_ = true; }

  // A read that gave `config` (the empty configuration for a missing file) ends any spell.
  void parsed(const std::shared_ptr<const RouterConfig>& config);
  // A read that failed with `reason`: the configuration to serve instead, logging the first
  // failure of a spell only.
  std::shared_ptr<const RouterConfig> failed(const std::string& reason);
  // The reason of the spell under way; nullopt when the last read gave a configuration.
  std::optional<std::string> failure();

 private:
  std::atomic<bool> enabled_{false};
  std::mutex mutex_;
  std::shared_ptr<const RouterConfig> lastParsed_;  // guarded by mutex_
  std::optional<std::string> failure_;              // guarded by mutex_
};

// What this process keeps of the store files it reads most: router_config.json, read on every
// routed call, and the many small tool schema files, read at every reload; and what it works
// out of them that only a change can change: the variables withheld from each child (asked at
// every start), each server's definition digest and the definition its cached tools were
// learned from (both asked for every cached server at every reload); and the agents' marks and
// the names of the discovery records, asked at every start of a child; and the records
// themselves, which every listing of the servers shows.
struct StoreReadCache {
  StampedFileCache<RouterConfig> routerConfig;
  StampedFileCache<CachedToolSchema> toolSchemas;
  LastParsedRouterConfig lastParsedRouterConfig;
  PerConfiguration<WithheldVariables> withheldVariables;
  DefinitionDigests definitionDigests;
  StampedFileCache<std::string> toolCacheDefinitions;  // trimmed, as toolCacheDefinition gives
  // Asked at every start of a child: the servers an agent wrote (with their hosts), and the
  // servers the discovery state holds a record of.
  StampedFileCache<std::map<std::string, std::string>> agentMarks;
  StampedFileCache<std::set<std::string>> discoveryRecordNames;
  KeptDiscoveryRecords discoveryRecords;
};

// The cache of the store at `root`, one per root for the life of the process.
StoreReadCache& storeReadCache(const std::filesystem::path& root);

// What StoreManager::readRouterConfig returns, shared rather than copied: the same object while
// the file stays unchanged.
std::shared_ptr<const RouterConfig> routerConfigSnapshot(const StoreManager& store);

}  // namespace varno
