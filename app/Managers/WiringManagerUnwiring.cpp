#include "Managers/ClientFileText.hpp"
#include "Managers/RouterEntryJson.hpp"
#include "Managers/RouterEntryToml.hpp"
#include "Managers/WiringManager.hpp"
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

void WiringManager::removeRouterEntry(const std::filesystem::path& file,
                                      const ClientProfile& profile) {
  const auto text = profile.format.isJson() ? ClientFileText::readQuietly(file)
                                            : ClientFileText::readUtf8Quietly(file);
  if (!text) return;
  const auto unwired = withoutRouter(*text, profile);
  if (!unwired) return;
  backups_.backUp(file);
  writeFileAtomically(file, *unwired);
}

void WiringManager::unwireFile(const std::filesystem::path& file, const ClientProfile& profile) {
  const auto newest = backups_.mostRecent(file);
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  if (!newest) {
    if (exists) removeRouterEntry(file, profile);
    return;
  }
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
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  if (profile.format.isJson()) {
    const auto bytes = ClientFileText::readQuietly(file);
    if (!bytes) return;
    const auto migrated = RouterEntryJson::migratedLegacyKeys(*bytes, profile.format.serversPath);
    if (!migrated) return;
    backups_.backUp(file);
    writeFileAtomically(file, *migrated);
    return;
  }
  const auto text = ClientFileText::readUtf8Quietly(file);
  if (!text) return;
  const auto migrated = RouterEntryToml::migratedLegacyTables(*text);
  if (!migrated.changed) return;
  backups_.backUp(file);
  writeFileAtomically(file, migrated.text);
}

}  // namespace varno
