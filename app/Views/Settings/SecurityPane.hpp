#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "Managers/Vault/VaultFeature.hpp"
#include "ViewModels/Settings/SecurityPaneModel.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

class SettingsSection;

// The Security pane: the vault's switch with its status, and, while the vault is on, the default
// approval duration and whether unverified callers are asked.
class SecurityPane final : public QWidget {
 public:
  explicit SecurityPane(AppContext& context, QWidget* parent = nullptr);
  ~SecurityPane() override;

  SecurityPaneModel& model() { return *model_; }

 private:
  void refresh();

  std::unique_ptr<VaultFeature> ownFeature_;
  std::unique_ptr<SecurityPaneModel> model_;
  ObserverList::Token token_ = 0;
  QCheckBox* enable_;
  QLabel* vaultStatusSymbol_;
  QLabel* vaultStatus_;
  SettingsSection* approval_;
  SettingsSection* unverified_;
  QComboBox* remember_;
  QCheckBox* allowUnverified_;
  QLabel* unverifiedStatusSymbol_;
  QLabel* unverifiedStatus_;
};

}  // namespace varno
