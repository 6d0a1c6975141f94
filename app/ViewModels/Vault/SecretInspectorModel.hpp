#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Vault/VaultAccessEvent.hpp"
#include "Models/VaultSecret.hpp"
#include "ViewModels/Vault/VaultTint.hpp"

namespace varno {

class VaultAuditLog;
class VaultKeychain;
class VaultManager;

// What the secret inspector computes for the selected secret: the masked or revealed value,
// copying, the replacement and description drafts, saving, and the recent access rows. Main
// thread only.
class SecretInspectorModel {
 public:
  static constexpr std::string_view subtitle = "Stored in your system keyring";
  static constexpr std::string_view maskedValue =
      "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  static constexpr std::string_view replaceHint = "Press Save to replace the stored value.";
  static constexpr std::string_view noAccessText =
      "No access yet. Every time a server asks for this key, it's recorded here.";
  static constexpr std::size_t accessRowLimit = 8;

  // One line of the access history.
  struct AccessRow {
    std::string id;
    std::string symbol;
    VaultTint color;
    std::string label;
    // The server name, or "unknown server".
    std::string server;
    // The orange shield for a caller that was not verified.
    bool unverifiedBadge;
    std::chrono::system_clock::time_point time;
  };

  SecretInspectorModel(VaultManager& vault, const VaultKeychain& keychain,
                       const VaultAuditLog& auditLog);

  // The selected secret, at every rebuild. A new name resets the four states (description
  // draft from the secret, no replacement, masked, not copied); the same name keeps them.
  void show(const VaultSecret& secret);
  const VaultSecret& secret() const { return secret_; }

  const std::string& descriptionDraft() const { return descriptionDraft_; }
  void setDescriptionDraft(std::string text) { descriptionDraft_ = std::move(text); }
  const std::string& replacementValue() const { return replacementValue_; }
  void setReplacementValue(std::string text) { replacementValue_ = std::move(text); }
  const std::optional<std::string>& revealed() const { return revealed_; }
  bool copied() const { return copied_; }

  // A replacement typed, or a description that differs from the stored one.
  bool hasPendingChanges() const;
  bool showsReplaceHint() const { return !replacementValue_.empty(); }

  // The revealed value, else twelve bullets.
  std::string valueText() const;
  std::string_view revealSymbol() const { return revealed_ ? "eye.slash" : "eye"; }
  std::string_view revealTooltip() const { return revealed_ ? "Hide value" : "Reveal value"; }
  std::string_view copySymbol() const { return copied_ ? "checkmark" : "doc.on.doc"; }

  // Masks a shown value, else reads it (it stays masked when none can be read).
  void toggleReveal();
  // The value to put on the clipboard, marking it copied; nothing when none can be read.
  std::optional<std::string> copy();
  // Replaces the value (with the drafted description) or else updates the description.
  void save();

  // The 8 newest events of this secret, newest first.
  std::vector<AccessRow> accessRows() const;

 private:
  VaultManager& vault_;
  const VaultKeychain& keychain_;
  const VaultAuditLog& auditLog_;
  VaultSecret secret_;
  bool showing_ = false;
  std::string descriptionDraft_;
  std::string replacementValue_;
  std::optional<std::string> revealed_;
  bool copied_ = false;
};

}  // namespace varno
