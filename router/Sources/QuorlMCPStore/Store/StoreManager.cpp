#include "QuorlMCPStore/Store/StoreManager.hpp"

#include <cstdlib>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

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

}  // namespace varno
