#include "ViewModels/Vault/VaultListModel.hpp"

#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

VaultListModel::VaultListModel(VaultFeature& feature, VaultManager& vault,
                               const VaultKeychain& keychain, std::function<void()> startBroker)
    : feature_(feature),
      vault_(vault),
      keychain_(keychain),
      startBroker_(std::move(startBroker)),
      vaultEnabled_(feature.isEnabled()),
      featureToken_(feature.didChange.add([this] { onVaultFeatureChanged(); })) {}

VaultListModel::~VaultListModel() { feature_.didChange.remove(featureToken_); }

std::vector<VaultSecret> VaultListModel::visibleSecrets(std::string_view search) const {
  if (trimSpacesAndTabs(search).empty()) return vault_.secrets();
  const std::string needle = unicodeLowercase(search);
  std::vector<VaultSecret> matching;
  for (const VaultSecret& secret : vault_.secrets()) {
    if (unicodeLowercase(secret.name).find(needle) != std::string::npos ||
        unicodeLowercase(secret.description).find(needle) != std::string::npos) {
      matching.push_back(secret);
    }
  }
  return matching;
}

void VaultListModel::enableVault() {
  feature_.setEnabled(true);
  if (!vaultEnabled_) {
    vaultEnabled_ = true;
    observers.notify();
  }
  if (startBroker_) startBroker_();
  vault_.load();
}

void VaultListModel::onAppear() {
  if (vaultEnabled_) vault_.load();
}

void VaultListModel::onVaultFeatureChanged() {
  const bool enabled = feature_.isEnabled();
  if (enabled != vaultEnabled_) {
    vaultEnabled_ = enabled;
    observers.notify();
  }
  if (enabled) vault_.load();
}

void VaultListModel::setSelectedSecretID(std::optional<std::string> name) {
  if (name == selectedSecretID_) return;
  selectedSecretID_ = std::move(name);
  observers.notify();
}

void VaultListModel::deleteSecret(const std::string& name) {
  // The inspector closes before its secret disappears.
  if (selectedSecretID_ == name) setSelectedSecretID(std::nullopt);
  keychain_.remove(name, VaultKeychain::Sync::any);
  vault_.load();
}

std::optional<std::string> VaultListModel::valueToCopy(const std::string& name) const {
  return keychain_.value(name, VaultKeychain::Sync::any);
}

std::optional<std::string> VaultListModel::rowDescription(const VaultSecret& secret) {
  if (secret.description.empty()) return std::nullopt;
  return secret.description;
}

std::string VaultListModel::cardDescription(const VaultSecret& secret) {
  return secret.description.empty() ? std::string(noDescription) : secret.description;
}

std::string VaultListModel::summary(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " secret" : " secrets");
}

}  // namespace varno
