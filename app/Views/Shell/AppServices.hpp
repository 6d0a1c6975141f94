#pragma once

#include <memory>
#include <set>
#include <string>

#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/LibsecretSecretStore.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Sync/Backup/ApplicationBackup.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "VarnoControlPlane/JsonFileUserDefaults.hpp"
#include "ViewModels/Feedback/FeedbackServices.hpp"
#include "ViewModels/Sync/SetupPortability.hpp"
#include "ViewModels/Sync/SyncSettingsBuilder.hpp"
#include "Views/Components/Icons/CachedIconPngSource.hpp"
#include "Views/Components/Icons/ImageCache.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/QtDispatcher.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Vault/ApprovalPanel.hpp"

namespace varno {

// The running application's shared services: the settings file, the main-thread dispatcher, the
// updater and the shared managers, configured once, before the first window. Made on the main
// thread after the QApplication.
class AppServices {
 public:
  // `secrets`: where the vault keeps its values; the desktop's keyring when none.
  explicit AppServices(std::unique_ptr<SecretStore> secrets = nullptr);
  // Waits for the shared managers' work (beginQuit first, when nothing did).
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // The start-up sequence: updater, agent home, watcher, migrations, mirror, login item.
  void runStartupSequence();

  // The window's services; the shared managers are made on the first call.
  AppContext& context();

  // The main thread's dispatcher, which the shared managers post to.
  Dispatcher& dispatcher() { return dispatcher_; }

  // The application quits, and its main thread takes up nothing more. Before anything waits for
  // a worker (the window's own, this object's, the shared managers'), nothing a worker may wait
  // on is left waiting: the vault's broker answers every request "Varno quit" and refuses what
  // comes, and the harvests and one-shot calls running stop (OperationStop). What is left to wait
  // for is local and short (the skills' syncs, file work). Once; main thread.
  void beginQuit();
  // The display is gone (the session ended) and the toolkit is about to end the process with
  // status 1: a quit as above, then the shared managers' workers are waited for, two seconds at
  // most, and the process ends at once with that status. Nothing is destroyed under a worker
  // that may still run, and nothing of the display is touched.
  [[noreturn]] void endAfterLostDisplay();

 private:
  void makeVaultBroker(const std::filesystem::path& agentRoot);
  void makeSetupServices();
  void makeBackups();
  void makeSetupSync();
  // Waits for the shared managers' workers, which outlive this object (see the destructor).
  void waitForSharedWork();

  JsonFileUserDefaults storage_;
  ObservableUserDefaults defaults_;
  // Not owned: the shared managers live until the program exits and their workers may still
  // post after this object went, so the dispatcher stays for the whole process, closed.
  QtDispatcher& dispatcher_;
  std::unique_ptr<UpdaterController> updater_;
  // The login item the settings' "Launch Varno at login" switches.
  XdgAutostartLoginItem loginItem_ = XdgAutostartLoginItem::forCurrentUser();
  // The vault over the desktop's keyring, read by the main window's inspector column.
  std::unique_ptr<SecretStore> secretStore_;
  VaultFeature vaultFeature_;
  VaultKeychain keychain_;
  std::unique_ptr<VaultManager> vault_;
  // Keeps the router entries of wired clients naming the variables the store's servers need.
  std::uint64_t serverVariablesToken_ = 0;
  bool serverVariablesPending_ = false;
  // The broker forgets the approvals of a server that leaves the store (see forgetGrants).
  std::uint64_t brokerServersToken_ = 0;
  std::set<std::string> storedServerNames_;
  // What waited for onboarding's consent follows its completion.
  std::uint64_t onboardedToken_ = 0;
  std::unique_ptr<ShellManagers> shell_;
  std::unique_ptr<AppContext> context_;
  // The vault broker for the application's lifetime, made with the shell managers. A quit
  // answers what waits at its start (beginQuit). Declared after the vault, its panel and its log
  // so it goes before them.
  std::unique_ptr<VaultAuditLog> auditLog_;
  std::unique_ptr<ApprovalPanel> approvalPanel_;
  std::unique_ptr<VaultBrokerController> broker_;
  // The feedback form's configuration and its workers, which outlive every form: a report sent
  // as its form closed still goes. Before the dispatcher's end, as its workers answer through it.
  std::unique_ptr<FeedbackServices> feedback_;
  // The icons' one cache; its workers answer through dispatcher_. Before the pack writer that
  // bundles icons from it, so it outlives every write.
  std::unique_ptr<ImageCache> imageCache_;
  // The one snapshot of the live setup, applier, pack writer and reader, shared by the Export
  // and Import sheets, the Sync sheet and the backups (which write without icons).
  std::unique_ptr<LiveSetupSnapshotter> snapshotter_;
  std::unique_ptr<LiveSetupApplier> applier_;
  std::unique_ptr<CachedIconPngSource> packIcons_;
  std::unique_ptr<VarnoPackExporter> exporter_;
  VarnoPackReader reader_;
  // The Sync sheet's builder; its worker outlives every sheet.
  std::unique_ptr<SyncSettingsBuilder> setupSync_;
  // The Export and Import sheets' workers, which outlive every sheet: a pack whose sheet closed
  // is still written or read. Gone before the writer, the reader and the icon cache they use.
  std::unique_ptr<BackgroundWork> portabilityWork_;
  std::unique_ptr<SetupPortability> portability_;
  // The one backup coordinator, made with the shared managers and kept until quit, so automatic
  // backups follow every change whether or not the Backup sheet is open. Last, so its file work
  // ends first.
  std::unique_ptr<ApplicationBackup> backup_;
  bool quitBegun_ = false;
};

}  // namespace varno
