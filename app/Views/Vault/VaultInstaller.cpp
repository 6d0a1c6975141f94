/*
 * Connects the vault to the main window: the list model and section view if the vault feature
 * exists, the sheet for adding a secret in either case, and the inspector if there is an audit
 * log. The list model fetches broker and server state through callbacks, while observers tell it
 * when to ask again. uninstall() takes those observers out, so it has to run while the broker and
 * the server manager still exist.
 */
#include "Views/Vault/VaultInstaller.hpp"

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Vault/AddSecretSheet.hpp"
#include "Views/Vault/VaultInspector.hpp"
#include "Views/Vault/VaultView.hpp"

namespace varno {

VaultInstaller::VaultInstaller(MainWindowView& window) {
  auto& shell = window.shell();
  auto& model = window.appModel();
  if (auto* feature = shell.vaultFeature) {
    vaultList_ = std::make_unique<VaultListModel>(
        *feature, shell.vault, shell.keychain,
        VaultListModel::Selection{[&model] { return model.selectedSecretID(); },
                                  [&model](VaultListModel::SecretID name) {
                                    model.setSelectedSecretID(std::move(name));
                                  }},
        [&shell] {
          // The broker is looked up at each call, and without one the call does nothing.
          if (auto* broker = shell.broker) broker->start();
        });
    if (auto* broker = shell.broker) {
      // The section says so when agents cannot reach the vault.
      broker_ = broker;
      vaultList_->setBrokerFailure([broker] { return broker->startFailure(); },
                                   [broker] { return broker->socketTaken(); });
      // And, once per cause, why it refused an agent's router.
      vaultList_->setRefusedRouters([broker] { return broker->refusedRouters(); });
      brokerToken_ =
          broker->statusObservers().add([list = vaultList_.get()] { list->brokerStatusChanged(); });
    }
    // Each secret names the servers that use it now, as router_config.json says.
    servers_ = &shell.servers;
    vaultList_->setSecretUsers([&servers = shell.servers](const std::string& secret) {
      return servers.serversUsingSecret(secret);
    });
    serversToken_ =
        shell.servers.addObserver([list = vaultList_.get()] { list->secretUsersChanged(); });
    window.setSectionView(AppSection::vault, new VaultView(*vaultList_, model));
  }
  window.commandIsland()->setSheet(IslandPresentation::addSecret,
                                   [&vault = shell.vault](OverlayHost::Dismiss dismiss) {
                                     return new AddSecretSheet(vault, std::move(dismiss));
                                   });
  if (auto* auditLog = shell.auditLog) {
    // A new inspector for each secret shown: it holds nothing a reload must keep.
    window.setFreshInspector(
        InspectorRoute::Kind::secret, [&window, &shell, auditLog](const InspectorRoute& route) {
          // The delete handler keeps its own copy of the route, because the reference passed in
          // need not last beyond this call.
          return new VaultInspector(shell.vault, shell.keychain, *auditLog, route.itemID,
                                    [&window, route] { window.inspectorRouting().remove(route); });
        });
  }
}

// Each pointer is cleared once its observer is removed, so a second call does nothing. Parts that
// were not connected are skipped.
void VaultInstaller::uninstall() {
  if (servers_) servers_->removeObserver(serversToken_);
  servers_ = nullptr;
  if (broker_) broker_->statusObservers().remove(brokerToken_);
  broker_ = nullptr;
}

}  // namespace varno
