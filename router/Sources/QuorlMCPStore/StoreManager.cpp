#include "QuorlMCPStore/StoreManager.hpp"

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"
#include "QuorlMCPStore/JsonWriter.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

fs::path defaultRoot() {
  if (const char* agentHome = std::getenv("AGENT_HOME");
      agentHome && !trimSpacesAndTabs(agentHome).empty()) {
    // The value is used as given (blanks kept, no "~" expansion); a relative one is anchored
    // at the current folder now, so later changes of the folder do not move the store.
    std::error_code error;
    auto absolute = fs::absolute(agentHome, error);
    return error ? fs::path(agentHome) : absolute;
  }
  return homeFolder() / ".agent";
}

}  // namespace

StoreManager::StoreManager(std::optional<fs::path> rootURL)
    : rootURL_(rootURL ? std::move(*rootURL) : defaultRoot()) {}

void StoreManager::ensureScaffold() const {
  for (const auto& folder : {rootURL_, skillsDirURL(), rulesDirURL(), schemasDirURL()}) {
    if (!fs::exists(folder)) fs::create_directories(folder);
  }
}

void StoreManager::atomicWriteJSON(const fs::path& file, const AnyCodable& value) const {
  const auto text = prettyJson(value, true);
  const auto folder = file.parent_path();
  if (!folder.empty() && !fs::exists(folder)) fs::create_directories(folder);
  writeFileAtomically(file, text);
}

std::recursive_mutex& StoreManager::lockFor(const fs::path& file) {
  // One lock per file for the life of the process. Handles are cheap and many may point at
  // the same store, so the locks live here rather than in a handle. The store has only a few
  // files that are ever read, changed and written back, so the table stays small.
  static std::mutex tableLock;
  static std::unordered_map<std::string, std::unique_ptr<std::recursive_mutex>> locks;

  std::error_code error;
  auto key = fs::absolute(file, error);
  if (error) key = file;
  std::lock_guard<std::mutex> guard(tableLock);
  auto& slot = locks[key.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace varno
