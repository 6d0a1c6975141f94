#include "ViewModels/Vault/SecretInspectorModel.hpp"

#include "Managers/Vault/ApprovalRequest.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"
#include "Support/DateTimeText.hpp"
#include "ViewModels/Vault/SecretWriteFailure.hpp"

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
                                           const VaultAuditLog& auditLog, TimeFormat timeFormat)
    : vault_(vault),
      keychain_(keychain),
      auditLog_(auditLog),
      timeFormat_(timeFormat ? std::move(timeFormat)
                             : [](std::chrono::system_clock::time_point moment) {
                                 return abbreviatedDateTime(moment);
                               }) {}

void SecretInspectorModel::show(const VaultSecret& secret) {
  const bool newName = !showing_ || secret.name != secret_.name;
  // An unedited description follows the stored one; one the user changed stays.
  if (!newName && descriptionDraft_ == secret_.description) descriptionDraft_ = secret.description;
  secret_ = secret;
  showing_ = true;
  if (!newName) return;
  descriptionDraft_ = secret.description;
  replacementValue_.clear();
  revealed_.reset();
  copied_ = false;
  errorText_.reset();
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

bool SecretInspectorModel::save() {
  if (!replacementValue_.empty()) {
    // New values are stored on this computer only, like every new secret.
    if (!keychain_.set(secret_.name, replacementValue_, descriptionDraft_,
                       VaultKeychain::Sync::local)) {
      // What was typed is all there is of the new value: it stays for another try.
      errorText_ = couldNotStoreSecretText(secret_.name);
      return false;
    }
    errorText_.reset();
    replacementValue_.clear();
    revealed_.reset();
    vault_.load();
    return true;
  }
  if (descriptionDraft_ == secret_.description) return true;
  // A description the keyring did not take stays drafted, so Save stays on.
  if (!keychain_.setComment(secret_.name, descriptionDraft_, VaultKeychain::Sync::any)) {
    return false;
  }
  vault_.load();
  return true;
}

namespace {

// An access event's destination as the recent-access row words it: a program's path as a
// shell reads it, and nothing that shows a control character in the clear.
std::string destinationText(const VaultAccessEvent& event) {
  const auto present = [](const std::optional<std::string>& text) {
    return text && !text->empty();
  };
  const auto shown = [](const std::string& text) { return visibleControlCharacters(text); };
  const std::string folder = present(event.cwd) ? " in " + shown(*event.cwd) : std::string();
  // An injected command is named as the agent wrote it, with the folder it ran in.
  if (present(event.command)) return "ran " + shown(*event.command) + folder;
  if (!present(event.destination)) return {};
  switch (destinationKindOf(event.destinationKind)) {
    case DestinationKind::remote:
      return "sent to " + shown(*event.destination) +
             (present(event.proxy) ? " through " + shown(*event.proxy) : std::string());
    case DestinationKind::program:
      return "given to " + shellQuotedWord(*event.destination) + folder;
    case DestinationKind::command:
    case DestinationKind::unnamed:
      break;
  }
  return "to " + shown(*event.destination);
}

}  // namespace

std::vector<SecretInspectorModel::AccessRow> SecretInspectorModel::accessRows() const {
  std::vector<AccessRow> rows;
  for (const VaultAccessEvent& event : auditLog_.events(secret_.name)) {
    if (rows.size() == accessRowLimit) break;
    const DecisionLook look = lookOf(event.decision);
    rows.push_back({event.id, look.symbol, look.color, look.label,
                    event.server.value_or("unknown server"), !event.trusted, event.time,
                    std::string(look.label) + " \u00B7 " + timeFormat_(event.time),
                    destinationText(event),
                    event.cause ? visibleControlCharacters(*event.cause) : std::string()});
  }
  return rows;
}

}  // namespace varno
