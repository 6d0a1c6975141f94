#pragma once

#include <memory>

#include "ViewModels/Vault/VaultListModel.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;
class MCPServerManager;
class VaultBrokerController;

// The Vault section (where the window has the vault's switch), the inspector of a secret (where
// it has the audit log) and the island's "Add Secret" sheet.
class VaultInstaller final : public SectionInstaller {
 public:
  explicit VaultInstaller(MainWindowView& window);
  void uninstall() override;

 private:
  std::unique_ptr<VaultListModel> vaultList_;
  VaultBrokerController* broker_ = nullptr;
  ObserverList::Token brokerToken_ = 0;
  MCPServerManager* servers_ = nullptr;
  ObserverList::Token serversToken_ = 0;
};

}  // namespace varno
