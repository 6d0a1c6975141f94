#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Text/SharedText.hpp"
#include "QuorlMCPStore/Files/StampedFileCache.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// One cached tool schema file as the catalogue needs it, overrides not yet applied.
struct CachedToolSchema {
  bool isTool = false;  // a JSON object with a string "name"; other files are skipped
  std::string toolName;
  std::string description;
  SharedText text;  // the file's bytes; empty when they are not UTF-8

  // Parses the file's bytes; throws the parse error.
  static CachedToolSchema decode(std::string&& bytes);
};

// What this process keeps of the store files it reads most: router_config.json, read on every
// routed call, and the many small tool schema files, read at every reload.
struct StoreReadCache {
  StampedFileCache<RouterConfig> routerConfig;
  StampedFileCache<CachedToolSchema> toolSchemas;
};

// The cache of the store at `root`, one per root for the life of the process.
StoreReadCache& storeReadCache(const std::filesystem::path& root);

// What StoreManager::readRouterConfig returns, shared rather than copied: the same object while
// the file stays unchanged.
std::shared_ptr<const RouterConfig> routerConfigSnapshot(const StoreManager& store);

}  // namespace varno
