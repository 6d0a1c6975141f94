// The programs that ship beside the application, installed into <agent root>/bin, and the
// registration of the management server in the store.

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// A modification date that cannot be read counts as the distant past.
fs::file_time_type modificationDate(const fs::path& file) {
  std::error_code error;
  const auto date = fs::last_write_time(file, error);
  return error ? fs::file_time_type::min() : date;
}

// Removes the temporary copy of an install that did not finish.
class InstallingCopy {
 public:
  explicit InstallingCopy(fs::path path) : path_(std::move(path)) {}
  ~InstallingCopy() {
    if (!done_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  InstallingCopy(const InstallingCopy&) = delete;
  InstallingCopy& operator=(const InstallingCopy&) = delete;

  const fs::path& path() const { return path_; }
  void markDone() { done_ = true; }

 private:
  fs::path path_;
  bool done_ = false;
};

constexpr std::string_view kReharvestPrefix = "Re-harvested varno-management after update — ";

}  // namespace

std::optional<fs::path> AgentDirectoryManager::shippedProgram(std::string_view name) const {
  const fs::path source = programsDir_ / name;
  std::error_code error;
  if (!fs::exists(source, error)) return std::nullopt;
  return source;
}

bool AgentDirectoryManager::installBinaryIfNewer(const fs::path& source,
                                                 const fs::path& destination,
                                                 std::string_view label) {
  try {
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error))) {
      if (!(modificationDate(source) > modificationDate(destination))) return false;
    }
    fs::create_directories(destination.parent_path());

    // The program is copied next to its destination and then renamed over it, so a client that
    // starts the router meanwhile finds either the old program or the new one, never none.
    InstallingCopy copy(destination.parent_path() /
                        (destination.filename().string() + ".installing"));
    fs::remove(copy.path());
    fs::copy_file(source, copy.path(), fs::copy_options::overwrite_existing);
    fs::permissions(copy.path(), static_cast<fs::perms>(0755), fs::perm_options::replace);
    // The copy keeps the shipped program's date, so the next start compares like with like.
    fs::last_write_time(copy.path(), fs::last_write_time(source));
    fs::rename(copy.path(), destination);
    copy.markDone();
  } catch (const std::exception& error) {
    appLog("Failed to install " + std::string(label) + ": " + error.what());
    return false;
  }
  appLog("Installed " + std::string(label) + " to " + destination.string());
  return true;
}

void AgentDirectoryManager::ensureNativeRouterInstalled() {
  const auto source = shippedProgram(nativeRouterBinaryName);
  if (!source) return;
  const fs::path destination = binURL() / nativeRouterBinaryName;
  installBinaryIfNewer(*source, destination, "native router");
  recordRouterHashIfShipped(*source, destination);
}

void AgentDirectoryManager::recordRouterHashIfShipped(const fs::path& source,
                                                      const fs::path& installed) {
  // A copy the user replaced by another program is never recorded as the genuine router.
  const auto installedHash = sha256HexOfFile(installed);
  if (!installedHash || installedHash != sha256HexOfFile(source)) return;
  try {
    RouterHashRecord(routerHashRecordFile_).record(*installedHash);
  } catch (const std::exception& error) {
    appLog(std::string("Failed to record the router's hash: ") + error.what());
  }
}

void AgentDirectoryManager::ensureVarnoCLIInstalled() {
  const auto source = shippedProgram(cliBinaryName);
  if (!source) return;
  installBinaryIfNewer(*source, binURL() / cliBinaryName, cliBinaryName);
}

void AgentDirectoryManager::ensureVarnoManagementMCPRegistered() {
  const fs::path destination = binURL() / managementBinaryName;
  bool updated = false;
  if (const auto source = shippedProgram(managementBinaryName)) {
    updated = installBinaryIfNewer(*source, destination, managementBinaryName);
  }
  std::error_code error;
  if (!fs::exists(destination, error)) return;

  try {
    // Re-registered at every start: the entry is active and routed again, whatever the user
    // changed; the store keeps its per-tool overrides.
    ServerEntry entry;
    entry.command = destination.string();
    entry.exposure = ExposureMode::routed;
    StoreManager(agentRootURL_).addServer(std::string(managementServerName), entry);
    appLog("Registered varno-management MCP -> " + destination.string());
  } catch (const std::exception& failure) {
    appLog(std::string("Failed to register varno-management MCP: ") + failure.what());
  }
  if (updated) startReharvest();
}

void AgentDirectoryManager::startReharvest() {
  std::lock_guard<std::mutex> guard(backgroundMutex_);
  if (!reharvest_) return;
  background_.emplace_back([reharvest = reharvest_] {
    // Background work at a lower priority than the application's own threads.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    try {
      const auto outcomes = reharvest(std::string(managementServerName));
      if (outcomes.empty()) return;
      const auto& first = outcomes.front();
      appLog(std::string(kReharvestPrefix) + (first.ok
                                                  ? std::to_string(first.toolCount) + " tool(s)"
                                                  : "failed: " + first.error.value_or("?")));
    } catch (...) {
      // A harvest that throws is not logged; the next update harvests again.
    }
  });
}

void AgentDirectoryManager::waitForBackgroundWork() {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> guard(backgroundMutex_);
    running.swap(background_);
  }
  for (auto& thread : running) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace varno
