#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/DiscoveredServer.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/WiringResult.hpp"
#include "Managers/Wiring/WiringStatus.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Makes the router the only MCP server each supported client starts, tells whether it is, and
// undoes it. Wiring a client first copies the servers it had into the store, then replaces its
// whole server list in every configuration file by one entry, "varno", that starts the router
// installed under <home>/.agent/bin with the user's login PATH. Every file is backed up before
// it changes and replaced whole, atomically.
//
// Belongs to the main thread: every call, file access and the wait for the login shell happen
// on the caller's thread. Status changes are published through the dispatcher.
class WiringManager {
 public:
  using Statuses = std::map<std::string, WiringStatus>;
  // Runs a command in the user's login shell; gives its trimmed output or nullopt.
  using LoginShellRunner = std::function<std::optional<std::string>(const std::string& command)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Everything a test may replace; each absent value takes its default.
  struct Options {
    // Default: ClientProfile::all() read when the manager is made.
    std::optional<std::vector<ClientProfile>> profiles;
    // Default: <home>/.agent/bin/quorl-mcp-router.
    std::optional<std::filesystem::path> nativeRouterPath;
    // Default: <home>/.agent/router_config.json (the home folder, never AGENT_HOME).
    std::optional<std::filesystem::path> routerConfigPath;
    // Default: /bin/zsh -lc, at most 5 seconds.
    LoginShellRunner loginShell;
    // Default: the steady clock; measures the age of the cached login PATH.
    Clock now;
  };

  // Set once the legacy router key migration has run for this user account.
  static constexpr std::string_view routerKeyMigratedKey = "varno.routerKeyMigrated.v1";
  // The configuration files the wiring created, each with the folders it made for it: unwiring
  // takes away what the wiring brought, so the client is left as it was, without a file.
  static constexpr std::string_view createdFilesKey = "varno.wiringCreatedFiles";
  // How long a login PATH (the fallback included) is reused.
  static constexpr std::chrono::seconds loginPathLifetime{300};

  WiringManager(std::filesystem::path home, UserDefaults& defaults, Dispatcher& dispatcher,
                Options options = {});
  ~WiringManager();
  WiringManager(const WiringManager&) = delete;
  WiringManager& operator=(const WiringManager&) = delete;

  // The application's manager, made on first use for the current home folder. The application
  // names its user defaults and main-thread dispatcher once, before the first use.
  static void configureShared(UserDefaults& defaults, Dispatcher& dispatcher);
  static WiringManager& shared();

  // The state of each client by ClientProfile id, as last published by detect().
  const Statuses& statuses() const;
  // Called on the dispatcher's thread each time detect() publishes a new map.
  void setOnStatusesChanged(std::function<void(const Statuses&)> observer);
  // Every screen that shows the statuses (toolbar pill, wiring popover, account panel) hears
  // each publication here, after the observer above.
  ObserverList::Token addStatusesObserver(ObserverList::Observer observer);
  void removeStatusesObserver(ObserverList::Token token);
  // How many of the profiles are wired by the published statuses; a profile without a status
  // counts as not wired, as does `other`.
  std::size_t wiredCount() const;

  const std::vector<ClientProfile>& profiles() const { return profiles_; }
  const std::filesystem::path& nativeRouterPath() const { return nativeRouterPath_; }
  const std::filesystem::path& routerConfigPath() const { return routerConfigPath_; }
  const BackupRetention& backups() const { return backups_; }

  // Imports the client's servers into the store, rewrites each of its configuration files to
  // hold only the router entry (creating missing files and folders), repairs the links it
  // needs, then detects. When the import fails, no client file is touched and the result
  // carries the import's error. Throws WiringError (an unusable JSON file, left untouched; the
  // router not installed), ControlPlaneError::backupFailed, and the file system's own errors;
  // files written before the failure stay written.
  WiringResult wire(const ClientProfile& profile);

  // Recomputes every client's status and publishes the new map on the dispatcher, after the
  // current main-thread work.
  void detect();
  // One client's status, from the files now on disk.
  WiringStatus detect(const ClientProfile& profile) const;

  // Removes the router entries (current and legacy keys) from one configuration file; other
  // servers stay. A file that is missing, cannot be read or parsed, or has no router entry is
  // left alone without an error. Throws the backup's error (nothing changed then) and write
  // errors.
  void removeRouterEntry(const std::filesystem::path& file, const ClientProfile& profile);

  // Undoes the wiring of one file while keeping what the client wrote since: in today's file,
  // the router entry is replaced by the servers of the newest backup (servers listed today stay,
  // with today's definitions), everything else stays as it is today; when nothing changed since
  // the wiring, the backup's own bytes come back. A file the wiring created loses what the
  // wiring put there; when nothing else is left, the file goes, with the folders made for it
  // that are empty then. Only when today's file cannot be parsed is the whole backup restored.
  // Without a backup the router entry is removed. The backup is read before the current content
  // is backed up, since that backup may prune it. Whatever router entry the restored content
  // still holds (the newest backup of a file wired twice is itself wired) is removed, so the
  // file never keeps starting the router. A missing file without a backup is skipped; with one
  // it is recreated. Throws at the first failure (WiringError::unsafeRewrite for a TOML file
  // whose router entry cannot be removed without touching anything else).
  void unwireFile(const std::filesystem::path& file, const ClientProfile& profile);
  // unwireFile for every configuration file of the client, in order, stopping at the first
  // failure (which is thrown); then detect().
  void unwire(const ClientProfile& profile);

  // Makes the router entry of every TOML client file name in "env_vars" exactly the variables
  // the store's servers refer to (StoreVariables), so that the client passes them on to the
  // router; files that already do, or hold no router entry, are not touched. Call after every
  // change of the store's servers; wire() does. No backup is made (the router's own line is all
  // that changes). Throws the file system's errors, and WiringError::unsafeRewrite for a file
  // whose entry cannot be rewritten safely.
  void refreshRouterVariables();

  // Once per user account: moves the legacy router key to "varno" in every configuration file
  // (failures are skipped), records that it ran, then detects.
  void migrateLegacyRouterKeysIfNeeded();

  // The PATH written into router entries: the login shell's, reused for 5 minutes, or a
  // fallback when the shell fails, hangs or prints nothing.
  std::string loginShellPATH();

  // Adds the client's servers the store does not have to router_config.json; see ServerImport.
  std::vector<std::string> importServers(const ClientProfile& profile,
                                         const ServerImport::BeforeAdd& beforeAdd = {});
  // What the client's files list; never fails.
  std::vector<DiscoveredServer> discoveredServers(const ClientProfile& profile) const;

 private:
  struct PublishedStatuses;

  std::string fallbackPATH() const;
  bool fileIsWired(const std::filesystem::path& file, const ClientProfile& profile) const;
  std::string wiredBytes(const std::filesystem::path& file, bool exists,
                         const ClientProfile& profile, const std::string& loginPath) const;
  void migrateLegacyKey(const std::filesystem::path& file, const ClientProfile& profile);
  // The record of files the wiring created (createdFilesKey): the folders made for `file`, or
  // nullopt when the wiring did not create it.
  std::optional<std::vector<std::filesystem::path>> foldersCreatedFor(
      const std::filesystem::path& file) const;
  void noteCreated(const std::filesystem::path& file,
                   const std::vector<std::filesystem::path>& folders);
  void forgetCreated(const std::filesystem::path& file);
  // Takes away what the wiring put into a file it created; "" when nothing else is left.
  std::string createdKeysRemoved(const std::string& text, const std::filesystem::path& file,
                                 const ClientProfile& profile) const;
  // Reads the file as the client's format reads it and, when `rewritten` gives new text for it,
  // backs the file up and replaces it whole. A file that cannot be read, or for which
  // `rewritten` gives nothing, stays as it is.
  void rewriteFile(const std::filesystem::path& file, const ClientProfile& profile,
                   const std::function<std::optional<std::string>(const std::string&)>& rewritten);

  std::filesystem::path home_;
  UserDefaults& defaults_;
  Dispatcher& dispatcher_;
  std::vector<ClientProfile> profiles_;
  std::filesystem::path nativeRouterPath_;
  std::filesystem::path routerConfigPath_;
  LoginShellRunner loginShell_;
  Clock now_;
  BackupRetention backups_;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>>
      cachedLoginShellPATH_;
  // Shared with work posted to the dispatcher, which must not outlive the manager's state.
  std::shared_ptr<PublishedStatuses> published_;
};

}  // namespace varno
