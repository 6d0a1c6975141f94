#include "Views/Shell/AppServices.hpp"

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/StartupSequence.hpp"
#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "Managers/Wiring/WiringManager.hpp"

namespace varno {

AppServices::AppServices() : defaults_(storage_) {
  WiringManager::configureShared(defaults_, dispatcher_);
  MCPServerManager::configureShared(defaults_, dispatcher_);
  TrashManager::configureShared(dispatcher_);
  StoreWatcher::configureShared(dispatcher_);
  SkillsInjector::configureShared(defaults_, dispatcher_);
  RulesInjector::configureShared(defaults_, dispatcher_);
  SkillCatalog::configureShared(dispatcher_);
  SkillStackStore::configureShared(dispatcher_);
  updater_ = std::make_unique<UpdaterController>(defaults_, dispatcher_,
                                                 std::make_shared<CurlFeedFetcher>());
  context_ = std::unique_ptr<AppContext>(
      new AppContext{defaults_, dispatcher_, TrashManager::shared(), updater_.get()});
}

AppServices::~AppServices() = default;

void AppServices::runStartupSequence() {
  auto loginItem = XdgAutostartLoginItem::forCurrentUser();
  StartupSequence sequence{updater_.get(),
                           AgentDirectoryManager::shared(),
                           defaults_,
                           loginItem,
                           [] { StoreWatcher::shared().start(); },
                           [] { WiringManager::shared().migrateLegacyRouterKeysIfNeeded(); },
                           [] { SkillsInjector::shared().migrateLegacyPluginDirIfNeeded(); },
                           [] { SkillsInjector::shared().regenerateMirror(); }};
  sequence.run();
}

}  // namespace varno
