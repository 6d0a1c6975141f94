#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"

namespace varno {
namespace {

// The text without any router entry, or nullopt when it holds none (or cannot be read as the
// profile's format).
std::optional<std::string> withoutRouter(const std::string& text, const ClientProfile& profile) {
  if (profile.format.isJson()) {
    return RouterEntryJson::withoutRouterKeys(text, profile.format.serversPath);
  }
  if (!RouterEntryToml::containsRouterTable(text)) return std::nullopt;
  return RouterEntryToml::withoutRouterTables(text);
}

}  // namespace

void WiringManager::rewriteFile(
    const std::filesystem::path& file, const ClientProfile& profile,
    const std::function<std::optional<std::string>(const std::string&)>& rewritten) {
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return;
  const auto changed = rewritten(*text);
  if (!changed) return;
  backups_.backUp(file);
  writeFileAtomically(file, *changed);
}

void WiringManager::removeRouterEntry(const std::filesystem::path& file,
                                      const ClientProfile& profile) {
  rewriteFile(file, profile, [&](const std::string& text) { return withoutRouter(text, profile); });
}

void WiringManager::unwireFile(const std::filesystem::path& file, const ClientProfile& profile) {
  const auto newest = backups_.mostRecent(file);
  if (!newest) {
    removeRouterEntry(file, profile);
    return;
  }
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  // Read first: backing up the current content prunes, and may prune this very backup.
  auto restored = readFile(*newest);
  if (exists) backups_.backUp(file);
  if (auto unwired = withoutRouter(restored, profile)) restored = std::move(*unwired);
  writeFileAtomically(file, restored);
}

void WiringManager::unwire(const ClientProfile& profile) {
  for (const auto& file : profile.configPaths) unwireFile(file, profile);
  detect();
}

void WiringManager::migrateLegacyRouterKeysIfNeeded() {
  if (defaults_.boolean(routerKeyMigratedKey).value_or(false)) return;
  for (const auto& profile : profiles_) {
    for (const auto& file : profile.configPaths) {
      try {
        migrateLegacyKey(file, profile);
      } catch (const std::exception&) {
        // A file that cannot be migrated now keeps its legacy entry, which still counts as the
        // router; the other files must not wait for it.
      }
    }
  }
  defaults_.setBoolean(routerKeyMigratedKey, true);
  detect();
}

void WiringManager::migrateLegacyKey(const std::filesystem::path& file,
                                     const ClientProfile& profile) {
  rewriteFile(file, profile, [&](const std::string& text) -> std::optional<std::string> {
    if (profile.format.isJson()) {
      return RouterEntryJson::migratedLegacyKeys(text, profile.format.serversPath);
    }
    auto migrated = RouterEntryToml::migratedLegacyTables(text);
    if (!migrated.changed) return std::nullopt;
    return std::move(migrated.text);
  });
}

}  // namespace varno
