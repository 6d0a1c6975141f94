#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

// The text without any router entry, or nullopt when it holds none (or cannot be read as the
// profile's format).
std::optional<std::string> withoutRouter(const std::string& text, const std::filesystem::path& file,
                                         const ClientProfile& profile) {
  if (profile.format.isJson()) {
    return RouterEntryJson::withoutRouterKeys(text, profile.format.serversPath);
  }
  return RouterEntryToml::verifiedWithoutRouter(text, file);
}

// Today's content with the backup's servers put back in place of the router, or nullopt when
// today's content cannot be parsed.
std::optional<std::string> unwired(const std::string& today, const std::string& backup,
                                   const std::filesystem::path& file,
                                   const ClientProfile& profile) {
  if (profile.format.isJson()) {
    return RouterEntryJson::unwiredData(today, backup, profile.format.serversPath);
  }
  return RouterEntryToml::unwiredText(today, backup, file);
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
  rewriteFile(file, profile,
              [&](const std::string& text) { return withoutRouter(text, file, profile); });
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
  const auto backup = readFile(*newest);
  // The client keeps writing its file after the wiring (its own state, servers the user added):
  // only the router goes, and the servers the backup held come back. The whole backup returns
  // only when today's file cannot be understood.
  std::optional<std::string> restored;
  if (exists) {
    if (const auto today = ClientFileText::readQuietly(file, profile.format)) {
      restored = unwired(*today, backup, file, profile);
    }
  }
  if (!restored) {
    restored = backup;
    try {
      if (auto unwiredBackup = withoutRouter(backup, file, profile)) {
        restored = std::move(unwiredBackup);
      }
    } catch (const WiringError&) {
      // The backup's router entry cannot be cut out safely: the backup as it is beats a file
      // nobody can parse.
    }
  }
  if (exists) backups_.backUp(file);
  writeFileAtomically(file, *restored);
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
    if (const auto problem = TomlDocument::rewriteProblem(text, migrated.text, std::nullopt)) {
      throw WiringError::unsafeRewrite(file.string(), *problem);
    }
    return std::move(migrated.text);
  });
}

}  // namespace varno
