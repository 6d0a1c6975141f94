/*
 * Decides whether the add-secret form may be submitted and hands its fields to the vault. The name
 * is trimmed afresh at each call, so the check for a taken name, the warning and the stored name
 * all agree on the same text.
 */
#include "ViewModels/Vault/AddSecretModel.hpp"

#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "ViewModels/Vault/SecretWriteFailure.hpp"

namespace varno {

std::string AddSecretModel::trimmedName() const { return std::string(trimSpacesAndTabs(name)); }

bool AddSecretModel::canAdd() const {
  const std::string trimmed = trimmedName();
  return vault_.isEnabled() && !trimmed.empty() && !value.empty() && !vault_.exists(trimmed);
}

std::optional<std::string> AddSecretModel::warning() const {
  if (!vault_.isEnabled()) {
    return "The Vault is off. Turn it on in Settings to store secrets in your system keyring.";
  }
  const std::string trimmed = trimmedName();
  if (!vault_.exists(trimmed)) return std::nullopt;
  return "A secret named \u201C" + trimmed + "\u201D already exists.";
}

bool AddSecretModel::add() {
  if (!canAdd()) return false;
  const std::string trimmed = trimmedName();
  if (!vault_.addSecret(trimmed, value, trimSpacesAndTabs(description))) {
    // The typed value exists nowhere else: the sheet keeps it for another try.
    errorText_ = couldNotStoreSecretText(trimmed);
    return false;
  }
  // Clears the message of an earlier failed write; a call that canAdd() stops leaves that message
  // as it was.
  errorText_.reset();
  return true;
}

}  // namespace varno
