/*
 * Filters the vault's secrets for display, passes deletes and copies on to the keyring, and words
 * the notices and descriptions shown beside them. The model caches no secrets: each query reads
 * the vault manager, and a delete is followed by `load()` so that the manager catches up with the
 * keyring. Changes of the feature switch and of the vault reach the views through `observers`. The
 * broker, router and server details come from callbacks asked anew at each call, so their setters
 * and change methods need only notify.
 */
#include "ViewModels/Vault/VaultListModel.hpp"

#include <set>

#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

// The feature, vault and keychain are held by reference and must outlive the model. Both
// subscriptions capture `this`, which is why the destructor has to remove them.
VaultListModel::VaultListModel(VaultFeature& feature, VaultManager& vault,
                               const VaultKeychain& keychain, Selection selection,
                               std::function<void()> startBroker)
    : feature_(feature),
      vault_(vault),
      keychain_(keychain),
      selection_(std::move(selection)),
      startBroker_(std::move(startBroker)),
      vaultEnabled_(feature.isEnabled()),
      featureToken_(feature.didChange.add([this] { onVaultFeatureChanged(); })),
      vaultToken_(vault.observers.add([this] { observers.notify(); })) {}

VaultListModel::~VaultListModel() {
  feature_.didChange.remove(featureToken_);
  vault_.observers.remove(vaultToken_);
}

std::vector<VaultSecret> VaultListModel::visibleSecrets(std::string_view search) const {
  const bool all = trimSpacesAndTabs(search).empty();
  const std::string needle = all ? std::string() : unicodeLowercase(search);
  std::vector<VaultSecret> matching;
  std::set<std::string> listed;
  for (const VaultSecret& secret : vault_.secrets()) {
    if (!all && unicodeLowercase(secret.name).find(needle) == std::string::npos &&
        unicodeLowercase(secret.description).find(needle) == std::string::npos) {
      continue;
    }
    // Only matches enter `listed`, so of two items with one name the first that matches is kept,
    // even when an earlier one was filtered out by its description.
    if (listed.insert(secret.name).second) matching.push_back(secret);
  }
  return matching;
}

void VaultListModel::enableVault() {
  feature_.setEnabled(true);
  // If `setEnabled` reports the change during the call, `onVaultFeatureChanged` has already
  // updated the flag and notified; this check then prevents a second notification.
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

VaultListModel::SecretID VaultListModel::selectedSecretID() const {
  // A missing getter reads as no selection.
  return selection_.get ? selection_.get() : std::nullopt;
}

void VaultListModel::setSelectedSecretID(SecretID name) {
  if (selection_.set) selection_.set(std::move(name));
}

void VaultListModel::deleteSecret(const std::string& name) {
  // The inspector closes before its secret disappears.
  if (selectedSecretID() == name) setSelectedSecretID(std::nullopt);
  keychain_.remove(name, VaultKeychain::Sync::any);
  vault_.load();
}

std::optional<std::string> VaultListModel::valueToCopy(const std::string& name) const {
  return keychain_.value(name, VaultKeychain::Sync::any);
}

std::optional<std::string> VaultListModel::brokerNotice() const {
  if (!vaultEnabled_ || !brokerFailure_) return std::nullopt;
  const auto failure = brokerFailure_();
  if (!failure) return std::nullopt;
  const std::string notice = "The Vault isn\u2019t answering your agents (" + *failure +
                             "). Their calls get no secrets until Varno can listen again";
  // Asked only once a failure is known, since the advice to quit the other program makes sense
  // only then.
  if (brokerSocketTaken_ && brokerSocketTaken_()) {
    return notice + ": quit the other Varno, and this one takes over within a few seconds.";
  }
  return notice + ".";
}

std::optional<std::string> VaultListModel::refusalNotice() const {
  if (!vaultEnabled_ || !refusedRouters_) return std::nullopt;
  std::string notice;
  for (const std::string& cause : refusedRouters_()) {
    // Two causes give two sentences on separate lines, with no newline before the first or after
    // the last.
    notice += (notice.empty() ? "" : "\n") +
              std::string("Your agents get no secrets from a router ") + cause + ".";
  }
  if (notice.empty()) return std::nullopt;
  return notice;
}

namespace {

constexpr std::string_view kUsedBy = "Used by ";

// "a", "a and b", "a, b and c", "a, b, c and 3 more".
std::string serverNames(const std::vector<std::string>& servers) {
  constexpr std::size_t kNamed = 3;
  // Four servers are all named, because "and 1 more" would save nothing: "a, b, c and d". Five
  // give `named` = 3 and "a, b, c and 2 more".
  const std::size_t named = servers.size() > kNamed + 1 ? kNamed : servers.size();
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    // False throughout when names are left out, so that "and" comes only before the count.
    const bool last = i + 1 == named && named == servers.size();
    text += (i == 0 ? "" : (last ? " and " : ", ")) + servers[i];
  }
  if (named < servers.size()) text += " and " + std::to_string(servers.size() - named) + " more";
  return text;
}

}  // namespace

// An empty list would leave the bare prefix, so `rowDescription` returns before calling this
// without users.
std::string VaultListModel::usedByText(const std::vector<std::string>& servers) {
  return std::string(kUsedBy) + serverNames(servers);
}

std::optional<std::string> VaultListModel::rowDescription(const VaultSecret& secret) const {
  // Varno's own words of the day it stored the secret; who uses it is read from the servers.
  const bool own = !secret.description.empty() && !secret.description.starts_with(kUsedBy);
  const std::vector<std::string> users =
      secretUsers_ ? secretUsers_(secret.name) : std::vector<std::string>{};
  if (users.empty()) return own ? std::optional(secret.description) : std::nullopt;
  if (!own) return usedByText(users);
  return secret.description + " \u00b7 used by " + serverNames(users);
}

std::string VaultListModel::cardDescription(const VaultSecret& secret) const {
  return rowDescription(secret).value_or(std::string(noDescription));
}

std::string VaultListModel::summary(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " secret" : " secrets");
}

}  // namespace varno
