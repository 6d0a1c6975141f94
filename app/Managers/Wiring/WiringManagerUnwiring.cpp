#include <algorithm>

#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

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

// Removes a folder the wiring made, when nothing has been put into it since.
void removeIfEmptyFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return;
  if (std::filesystem::is_empty(folder, error) && !error) std::filesystem::remove(folder, error);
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
  ClientFileText::write(file, *changed);
}

void WiringManager::removeRouterEntry(const std::filesystem::path& file,
                                      const ClientProfile& profile) {
  rewriteFile(file, profile,
              [&](const std::string& text) { return withoutRouter(text, file, profile); });
}

void WiringManager::unwireFile(const std::filesystem::path& file, const ClientProfile& profile) {
  const auto newest = backups_.mostRecent(file);
  const auto created = foldersCreatedFor(file);
  if (!newest && !created) {
    removeRouterEntry(file, profile);
    return;
  }
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  std::optional<std::string> restored;
  if (newest) {
    // Read first: backing up the current content prunes, and may prune this very backup.
    const auto backup = readFile(*newest);
    // The client keeps writing its file after the wiring (its own state, servers the user
    // added): only the router goes, and the servers the backup held come back. The whole backup
    // returns only when today's file cannot be understood.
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
  } else if (exists) {
    restored = ClientFileText::readQuietly(file, profile.format);
    // A file that cannot be read is nobody's to delete.
    if (!restored) return;
  }

  if (created) {
    if (restored) restored = createdKeysRemoved(*restored, file, profile);
    if (!restored || restored->empty()) {
      // Nothing but what the wiring brought: the client goes back to having no file.
      if (exists) std::filesystem::remove(file);
      for (auto folder = created->rbegin(); folder != created->rend(); ++folder) {
        removeIfEmptyFolder(*folder);
      }
      forgetCreated(file);
      return;
    }
    forgetCreated(file);
  }
  if (exists) backups_.backUp(file);
  ClientFileText::write(file, *restored);
}

std::string WiringManager::createdKeysRemoved(const std::string& text,
                                              const std::filesystem::path& file,
                                              const ClientProfile& profile) const {
  if (profile.format.isJson()) {
    return RouterEntryJson::createdKeysRemoved(text, profile.format.serversPath);
  }
  const auto rest = RouterEntryToml::verifiedWithoutRouter(text, file).value_or(text);
  return trimWhitespaceAndNewlines(rest).empty() ? std::string() : rest;
}

std::optional<std::vector<std::filesystem::path>> WiringManager::foldersCreatedFor(
    const std::filesystem::path& file) const {
  const auto record = defaults_.value(createdFilesKey);
  if (!record || !record->is_object()) return std::nullopt;
  const auto found = record->find(file.string());
  if (found == record->end()) return std::nullopt;
  std::vector<std::filesystem::path> folders;
  if (found->is_array()) {
    for (const auto& folder : *found) {
      if (folder.is_string()) folders.emplace_back(folder.get<std::string>());
    }
  }
  return folders;
}

void WiringManager::noteCreated(const std::filesystem::path& file,
                                const std::vector<std::filesystem::path>& folders) {
  auto record = defaults_.value(createdFilesKey).value_or(AnyCodable::object());
  if (!record.is_object()) record = AnyCodable::object();
  auto list = AnyCodable::array();
  for (const auto& folder : folders) list.push_back(folder.string());
  record[file.string()] = std::move(list);
  defaults_.setValue(createdFilesKey, std::move(record));
}

void WiringManager::forgetCreated(const std::filesystem::path& file) {
  auto record = defaults_.value(createdFilesKey);
  if (!record || !record->is_object() || !record->contains(file.string())) return;
  record->erase(file.string());
  defaults_.setValue(createdFilesKey, std::move(*record));
}

void WiringManager::unwire(const ClientProfile& profile) {
  // Folders the wiring made for one file may hold another's until that one is gone too.
  std::vector<std::filesystem::path> folders;
  for (const auto& file : profile.configPaths) {
    for (auto& folder : foldersCreatedFor(file).value_or(std::vector<std::filesystem::path>())) {
      folders.push_back(std::move(folder));
    }
  }
  for (const auto& file : profile.configPaths) unwireFile(file, profile);
  // A link the wiring made goes with the file it led to.
  for (const auto& expected : profile.expectedSymlinks) {
    const auto created = foldersCreatedFor(expected.link);
    if (!created) continue;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(expected.link, error)) &&
        !std::filesystem::exists(expected.target, error)) {
      std::filesystem::remove(expected.link, error);
      folders.insert(folders.end(), created->begin(), created->end());
    }
    forgetCreated(expected.link);
  }
  std::sort(folders.begin(), folders.end(),
            [](const auto& a, const auto& b) { return a.string().size() > b.string().size(); });
  for (const auto& folder : folders) removeIfEmptyFolder(folder);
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
