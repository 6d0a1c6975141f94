#include <exception>

#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {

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
  for (const auto& file : profile.configPaths) {
    std::filesystem::create_directories(file.parent_path());
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    const auto bytes = wiredBytes(file, exists, profile, loginPath);
    if (exists) backups_.backUp(file);
    writeFileAtomically(file, bytes);
  }
  for (const auto& expected : profile.expectedSymlinks) {
    SymlinkRepair::ensure(expected.link, expected.target,
                          [this](const std::filesystem::path& path) { backups_.backUp(path); });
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
                                            profile.extraEntryKeys);
}

}  // namespace varno
