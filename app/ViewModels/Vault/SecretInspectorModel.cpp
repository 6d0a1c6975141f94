#include "ViewModels/Vault/SecretInspectorModel.hpp"

#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"

namespace varno {
namespace {

struct DecisionLook {
  const char* symbol;
  VaultTint color;
  const char* label;
};

DecisionLook lookOf(VaultAccessDecision decision) {
  switch (decision) {
    case VaultAccessDecision::allowed:
      return {"checkmark.circle.fill", VaultTint::green, "Allowed"};
    case VaultAccessDecision::denied:
      return {"hand.raised.fill", VaultTint::secondary, "Denied"};
    case VaultAccessDecision::absent:
      return {"questionmark.circle", VaultTint::secondary, "Not found"};
    case VaultAccessDecision::deniedUnverified:
      return {"shield.slash.fill", VaultTint::red, "Refused (unverified)"};
  }
  return {"hand.raised.fill", VaultTint::secondary, "Denied"};
}

}  // namespace

SecretInspectorModel::SecretInspectorModel(VaultManager& vault, const VaultKeychain& keychain,
                                           const VaultAuditLog& auditLog)
    : vault_(vault), keychain_(keychain), auditLog_(auditLog) {}

void SecretInspectorModel::show(const VaultSecret& secret) {
  const bool newName = !showing_ || secret.name != secret_.name;
  secret_ = secret;
  showing_ = true;
  if (!newName) return;
  descriptionDraft_ = secret.description;
  replacementValue_.clear();
  revealed_.reset();
  copied_ = false;
}

bool SecretInspectorModel::hasPendingChanges() const {
  return !replacementValue_.empty() || descriptionDraft_ != secret_.description;
}

std::string SecretInspectorModel::valueText() const {
  return revealed_.value_or(std::string(maskedValue));
}

void SecretInspectorModel::toggleReveal() {
  if (revealed_) {
    revealed_.reset();
    return;
  }
  revealed_ = keychain_.value(secret_.name, VaultKeychain::Sync::any);
}

std::optional<std::string> SecretInspectorModel::copy() {
  std::optional<std::string> value = keychain_.value(secret_.name, VaultKeychain::Sync::any);
  if (value) copied_ = true;
  return value;
}

void SecretInspectorModel::save() {
  if (!replacementValue_.empty()) {
    // New values are stored on this computer only, like every new secret.
    const bool stored = keychain_.set(secret_.name, replacementValue_, descriptionDraft_,
                                      VaultKeychain::Sync::local);
    replacementValue_.clear();
    revealed_.reset();
    if (stored) vault_.load();
    return;
  }
  if (descriptionDraft_ != secret_.description &&
      keychain_.setComment(secret_.name, descriptionDraft_, VaultKeychain::Sync::any)) {
    vault_.load();
  }
}

std::vector<SecretInspectorModel::AccessRow> SecretInspectorModel::accessRows() const {
  std::vector<AccessRow> rows;
  for (const VaultAccessEvent& event : auditLog_.events(secret_.name)) {
    if (rows.size() == accessRowLimit) break;
    const DecisionLook look = lookOf(event.decision);
    rows.push_back({event.id, look.symbol, look.color, look.label,
                    event.server.value_or("unknown server"), !event.trusted, event.time});
  }
  return rows;
}

}  // namespace varno
