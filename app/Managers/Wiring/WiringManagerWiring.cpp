#include <exception>

#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/StoreVariables.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

// The folders create_directories would make for `folder`, outermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (auto at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

bool startsRouter(const std::filesystem::path& file, const ClientProfile& profile) {
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return false;
  return (profile.format.isJson()
              ? RouterEntryJson::routerCommand(*text, profile.format.serversPath)
              : RouterEntryToml::routerCommand(*text))
      .has_value();
}

}  // namespace

WiringResult WiringManager::wire(const ClientProfile& profile) {
  WiringResult result;
  try {
    result.imported = importServers(profile);
  } catch (const std::exception& error) {
    // The client's servers are not in the store, so its own list is all that starts them:
    // rewriting it now would lose them from both places.
    result.importError = error.what();
    detect();
    return result;
  }

  std::error_code missing;
  if (!std::filesystem::exists(nativeRouterPath_, missing)) {
    throw WiringError::nativeRouterMissing();
  }
  const auto loginPath = loginShellPATH();
  for (const auto& file : profile.writtenPaths()) {
    const auto folders = missingFolders(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    const auto bytes = wiredBytes(file, exists, profile, loginPath);
    if (exists) backups_.backUp(file);
    // A file that no longer starts the router is the client's own now, whoever made it first.
    if (exists && !startsRouter(file, profile)) forgetCreated(file);
    ClientFileText::write(file, bytes);
    if (!exists) noteCreated(file, folders);
  }
  for (const auto& expected : profile.expectedSymlinks) {
    const auto folders = missingFolders(expected.link.parent_path());
    std::error_code error;
    const bool existed =
        std::filesystem::exists(std::filesystem::symlink_status(expected.link, error));
    SymlinkRepair::ensure(expected.link, expected.target,
                          [this](const std::filesystem::path& path) { backups_.backUp(path); });
    if (!existed) noteCreated(expected.link, folders);
  }
  // The import may have brought variables that other clients' router entries must pass on.
  try {
    refreshRouterVariables();
  } catch (const std::exception&) {
    // This client is wired; a file that cannot take the new list keeps its old one.
  }
  detect();
  return result;
}

std::string WiringManager::wiredBytes(const std::filesystem::path& file, bool exists,
                                      const ClientProfile& profile,
                                      const std::string& loginPath) const {
  const auto router = nativeRouterPath_.string();
  if (profile.format.isJson()) {
    const auto entry = RouterEntryJson::entry(router, loginPath, profile.extraEntryKeys);
    std::optional<std::string> existing;
    if (exists) existing = readFile(file);
    return RouterEntryJson::wiredData(existing, file, profile.format.serversPath, entry);
  }
  const auto existing = exists ? ClientFileText::readUtf8(file) : std::string();
  return RouterEntryToml::verifiedWiredText(existing, file, router, loginPath,
                                            profile.extraEntryKeys,
                                            StoreVariables::names(routerConfigPath_));
}

void WiringManager::refreshRouterVariables() {
  const auto names = StoreVariables::names(routerConfigPath_);
  for (const auto& profile : profiles_) {
    if (profile.format.isJson()) continue;
    for (const auto& file : profile.configPaths) {
      const auto text = ClientFileText::readQuietly(file, profile.format);
      if (!text) continue;
      // Only the router's own line changes, so no backup is made: the newest backup must stay
      // the client's file from before the wiring, which unwiring gives back.
      if (auto changed = RouterEntryToml::withRouterVariables(*text, names, file)) {
        ClientFileText::write(file, *changed);
      }
    }
  }
}

}  // namespace varno
