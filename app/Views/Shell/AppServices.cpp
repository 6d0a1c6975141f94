#include "Views/Shell/AppServices.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "Managers/Account/AccountIdentity.hpp"
#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/StartupSequence.hpp"
#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Uninstall/UninstallCoordinator.hpp"
#include "Managers/Vault/StoreAgentMarks.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPOps/OperationStop.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Sync/CloudSyncEngine.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/ExeHashCallerVerifier.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"

namespace varno {
namespace {

// A new dispatcher that is never destroyed: it is closed when its services go, and kept
// reachable so nothing counts it as lost.
QtDispatcher& retainedDispatcher() {
  static std::mutex mutex;
  static auto* retained = new std::vector<std::unique_ptr<QtDispatcher>>();
  std::lock_guard lock(mutex);
  return *retained->emplace_back(std::make_unique<QtDispatcher>());
}

}  // namespace

AppServices::AppServices(std::unique_ptr<SecretStore> secrets)
    : defaults_(storage_),
      dispatcher_(retainedDispatcher()),
      secretStore_(secrets ? std::move(secrets) : std::make_unique<LibsecretSecretStore>()),
      vaultFeature_(defaults_),
      keychain_(*secretStore_, vaultFeature_) {
  WiringManager::configureShared(defaults_, dispatcher_);
  MCPServerManager::configureShared(defaults_, dispatcher_);
  TrashManager::configureShared(dispatcher_);
  StoreWatcher::configureShared(dispatcher_);
  // Before onboarding's consent nothing is written outside the store: the skills come into the
  // clients once onboarding is complete, and so does the login item.
  SkillsInjector::configureShared(defaults_, dispatcher_, [&defaults = defaults_] {
    return defaults.boolean(VaultFeature::didOnboardKey).value_or(false);
  });
  onboardedToken_ = defaults_.addObserver(VaultFeature::didOnboardKey, [this] {
    if (!defaults_.boolean(VaultFeature::didOnboardKey).value_or(false)) return;
    StartupSequence::registerLoginItemOnce(defaults_, loginItem_);
    SkillsInjector::shared().autoSyncIfEnabled();
  });
  RulesInjector::configureShared(defaults_, dispatcher_);
  SkillCatalog::configureShared(dispatcher_);
  SkillStackStore::configureShared(dispatcher_);
  AccountIdentity::configureShared(dispatcher_);
  ServerCatalog::configureShared(dispatcher_);
  updater_ = std::make_unique<UpdaterController>(defaults_, dispatcher_,
                                                 std::make_shared<CurlFeedFetcher>());
  context_ = std::unique_ptr<AppContext>(new AppContext{
      defaults_, dispatcher_, TrashManager::shared(), updater_.get(), nullptr, nullptr});
  // Icons load only when a view first shows one.
  imageCache_ = std::make_unique<ImageCache>(applicationSupportFolder() / "icon-cache",
                                             CurlHttpGet::shared(), dispatcher_);
  context_->imageCache = imageCache_.get();
  feedback_ = FeedbackServices::application(defaults_, dispatcher_);
  context_->feedback = feedback_.get();
  context_->loginItem = &loginItem_;
  // Each uninstall section makes its own, over the shared managers, when the settings show it;
  // its run works on a worker of its own, which a quit waits for.
  context_->makeUninstall = [this] {
    auto collaborators = UninstallCoordinator::applicationCollaborators();
    collaborators.dispatcher = &dispatcher_;
    return std::make_unique<UninstallCoordinator>(std::move(collaborators));
  };
}

void AppServices::beginQuit() {
  if (quitBegun_) return;
  quitBegun_ = true;
  // The harvests first, so that one the broker's answer ends records no failure of its server.
  OperationStop::stopRunning();
  if (broker_) broker_->quit();
}

void AppServices::endAfterLostDisplay() {
  beginQuit();
  // Nothing posted runs any more.
  dispatcher_.close();
  // The waits of a quit, bounded: a worker still busy then is ended with the process.
  auto waited = std::async(std::launch::async, [this] { waitForSharedWork(); });
  waited.wait_for(std::chrono::seconds(2));
  std::fflush(nullptr);
  std::_Exit(1);
}

void AppServices::waitForSharedWork() {
  // The shared watcher outlives this object (it is destroyed at exit): its thread stops watching
  // the home here, while the objects its batches reach are still there.
  StoreWatcher::stopShared();
  // The management server's re-harvest after an update runs on the shared directory manager's
  // thread and takes the store's lock; that manager is destroyed at exit, after statics the
  // harvest still uses, so a quit during the harvest must wait for it here, while main runs.
  AgentDirectoryManager::shared().waitForBackgroundWork();
  // The same holds for the skills' syncs and renders and for the harvests of servers: their
  // shared managers go at exit too.
  SkillsInjector::waitForSharedWork();
  if (shell_) MCPServerManager::shared().waitForHarvestWorkers();
}

AppServices::~AppServices() {
  // However this object goes, nothing waits below for the broker or a server.
  beginQuit();
  defaults_.removeObserver(onboardedToken_);
  // The shared server list outlives the vault made here.
  if (vault_) MCPServerManager::shared().followVault(nullptr);
  if (serverVariablesToken_) MCPServerManager::shared().removeObserver(serverVariablesToken_);
  if (brokerServersToken_) MCPServerManager::shared().removeObserver(brokerServersToken_);
  // What the workers still running post from here on is dropped: it would reach objects that are
  // going, or run under the next services in a process that makes them again.
  dispatcher_.close();
  waitForSharedWork();
}

AppContext& AppServices::context() {
  // Made on first use, after the start-up sequence has laid out the agent home, since the shared
  // managers read it when they are made.
  if (!shell_) {
    vault_ = std::make_unique<VaultManager>(keychain_);
    const auto agentRoot = homeFolder() / ".agent";
    // What the user deletes goes to the application's trash, which gives it back through the
    // same managers.
    auto& trash = TrashManager::shared();
    MCPServerManager::shared().setTrash(&trash);
    AgentSkillManager::shared().setTrash(&trash);
    SystemRuleManager::shared().setTrash(&trash);
    // "Needs auth" asks the vault the application runs, as last loaded, and follows its changes.
    MCPServerManager::shared().followVault(vault_.get());
    // A changed server may name a variable a client must now pass on to the router. Each pass
    // reads the whole store's configuration and every such client's file, so a burst of changes
    // (the load, a harvest of every server) makes one pass, once the burst is over.
    serverVariablesToken_ = MCPServerManager::shared().addObserver([this] {
      if (serverVariablesPending_) return;
      serverVariablesPending_ = true;
      dispatcher_.post([this] {
        serverVariablesPending_ = false;
        try {
          WiringManager::shared().refreshRouterVariables();
        } catch (const std::exception& error) {
          appLog(std::string("Wiring: couldn't update the router's variables: ") + error.what());
        }
      });
    });
    shell_ = std::unique_ptr<ShellManagers>(new ShellManagers{
        MCPServerManager::shared(), AgentSkillManager::shared(), SystemRuleManager::shared(),
        *vault_, keychain_, WiringManager::shared(), ShellEvents::shared(), agentRoot,
        RefreshAll::harvestStore(agentRoot), AccountIdentity::shared(), &SkillsInjector::shared(),
        &RulesInjector::shared()});
    makeVaultBroker(agentRoot);
    shell_->catalog = &ServerCatalog::shared();
    shell_->skillCatalog = &SkillCatalog::shared();
    shell_->skillStacks = &SkillStackStore::shared();
    context_->shell = shell_.get();
    makeSetupServices();
    makeBackups();
    makeSetupSync();
  }
  return *context_;
}

void AppServices::makeSetupServices() {
  snapshotter_ = std::make_unique<LiveSetupSnapshotter>(
      MCPServerManager::shared(), ServerCatalog::shared(), *vault_, SystemRuleManager::shared(),
      AgentDirectoryManager::shared());
  applier_ =
      std::make_unique<LiveSetupApplier>(MCPServerManager::shared(), *vault_,
                                         SystemRuleManager::shared(), AgentSkillManager::shared());
  // Backups name the computer that made them, so restoring one here keeps what runs here.
  const std::string computer = CloudSyncEngine::defaultDeviceID(storage_);
  snapshotter_->setComputerID(computer);
  applier_->setComputerID(computer);
  packIcons_ = std::make_unique<CachedIconPngSource>(*imageCache_);
  exporter_ = std::make_unique<VarnoPackExporter>(*packIcons_);
  portabilityWork_ = std::make_unique<BackgroundWork>(dispatcher_);
  portability_ = std::unique_ptr<SetupPortability>(
      new SetupPortability{*snapshotter_, *applier_, *exporter_, reader_, *portabilityWork_});
  context_->portability = portability_.get();
}

void AppServices::makeSetupSync() {
  // The engine reads and writes its keys from its worker: through the settings file itself,
  // which is safe across threads, not through the observers' wrapper.
  setupSync_ = std::make_unique<SyncSettingsBuilder>(
      SyncSettingsBuilder::Sources{storage_, *snapshotter_, *applier_,
                                   SyncSettingsBuilder::heldServersOf(MCPServerManager::shared()),
                                   AgentDirectoryManager::shared().rulesURL(),
                                   AgentDirectoryManager::shared().skillsURL()},
      dispatcher_);
  context_->setupSync = setupSync_.get();
}

void AppServices::makeVaultBroker(const std::filesystem::path& agentRoot) {
  auditLog_ = std::make_unique<VaultAuditLog>();
  approvalPanel_ = std::make_unique<ApprovalPanel>(defaults_, dispatcher_);
  VaultBrokerController::Options options;
  options.vault = VaultBrokerController::vaultOf(vaultFeature_, *vault_, keychain_);
  options.dispatcher = &dispatcher_;
  options.defaults = &defaults_;
  options.auditLog = auditLog_.get();
  options.presenter = approvalPanel_.get();
  // Only the router the start-up installed, whose digest it recorded, is the verified caller.
  options.verifier = std::make_shared<ExeHashCallerVerifier>(
      agentRoot / "bin" / std::string(RouterKeys::executableName), RouterHashRecord::defaultFile());
  options.socketPath = BrokerWire::defaultSocketPath().string();
  useStoreAgentMarks(options, agentRoot);
  broker_ = std::make_unique<VaultBrokerController>(std::move(options));
  // A server removed (and perhaps added again) is a new server to the user's approvals.
  const auto storedNames = [] {
    std::set<std::string> names;
    for (const auto& server : MCPServerManager::shared().servers()) names.insert(server.name);
    return names;
  };
  storedServerNames_ = storedNames();
  brokerServersToken_ = MCPServerManager::shared().addObserver([this, storedNames] {
    std::set<std::string> names = storedNames();
    for (const auto& name : storedServerNames_) {
      if (!names.contains(name)) broker_->forgetGrants(name);
    }
    storedServerNames_ = std::move(names);
  });
  approvalPanel_->setResolve(
      [broker = broker_.get()](const ApprovalDecision& decision) { broker->resolve(decision); });
  shell_->broker = broker_.get();
  shell_->auditLog = auditLog_.get();
  shell_->vaultFeature = &vaultFeature_;
}

void AppServices::makeBackups() {
  // Backups write without icons, so they never reach the icon cache through the shared writer.
  backup_ = std::make_unique<ApplicationBackup>(
      defaults_, *exporter_, *snapshotter_, MCPServerManager::shared(), *vault_,
      SystemRuleManager::shared(), AgentSkillManager::shared(), dispatcher_, varnoDataFolder());
  context_->backups = &backup_->coordinator();
}

void AppServices::runStartupSequence() {
  StartupSequence sequence{updater_.get(),
                           AgentDirectoryManager::shared(),
                           defaults_,
                           loginItem_,
                           [] { StoreWatcher::shared().start(); },
                           [] { WiringManager::shared().migrateLegacyRouterKeysIfNeeded(); },
                           [] { SkillsInjector::shared().migrateLegacyPluginDirIfNeeded(); },
                           [] { SkillsInjector::shared().regenerateMirrorInBackground(); }};
  sequence.run();
}

}  // namespace varno
