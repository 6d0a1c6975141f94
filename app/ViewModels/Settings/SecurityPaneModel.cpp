/*
 * Combines a vault switch, copied at construction, with two settings read from the user defaults
 * on demand. Changes to those two reach the pane's observers through the defaults, while
 * setVaultEnabled notifies them itself.
 */
#include "ViewModels/Settings/SecurityPaneModel.hpp"

#include "Managers/Vault/VaultFeature.hpp"

namespace varno {

// vaultEnabled_ is initialised from the member vault_, so vault_ must stay declared before it.
SecurityPaneModel::SecurityPaneModel(ObservableUserDefaults& defaults, VaultSwitch vault)
    : defaults_(defaults), vault_(std::move(vault)), vaultEnabled_(vault_.feature.isEnabled()) {
  for (const auto key : {allowUnverifiedKey, VaultGrantDefaults::key}) {
    defaultsTokens_.push_back(defaults_.addObserver(key, [this] { observers_.notify(); }));
  }
}

SecurityPaneModel::~SecurityPaneModel() {
  for (const auto token : defaultsTokens_) defaults_.removeObserver(token);
}

void SecurityPaneModel::setVaultEnabled(bool on) {
  if (on == vaultEnabled_) return;
  vaultEnabled_ = on;
  // The flag is stored before the callbacks run, so one that reads the feature finds the new
  // setting. An empty callback is skipped.
  vault_.feature.setEnabled(on);
  if (on) {
    if (vault_.startBroker) vault_.startBroker();
    if (vault_.loadVault) vault_.loadVault();
  } else if (vault_.stopBroker) {
    vault_.stopBroker();
  }
  observers_.notify();
}

std::vector<RememberDefault> SecurityPaneModel::rememberItems() {
  return {kRememberDefaults.begin(), kRememberDefaults.end()};
}

std::size_t SecurityPaneModel::rememberIndex() const {
  return static_cast<std::size_t>(stopIndex(VaultGrantDefaults::global(defaults_)));
}

void SecurityPaneModel::setRemember(RememberDefault value) {
  defaults_.setString(VaultGrantDefaults::key, std::string(storedValue(value)));
}

bool SecurityPaneModel::allowUnverified() const {
  return defaults_.boolean(allowUnverifiedKey).value_or(false);
}

void SecurityPaneModel::setAllowUnverified(bool on) {
  // The second test asks whether a value is stored at all: with none, switching to false still
  // writes an explicit false.
  if (on == allowUnverified() && defaults_.boolean(allowUnverifiedKey)) return;
  defaults_.setBoolean(allowUnverifiedKey, on);
}

}  // namespace varno
