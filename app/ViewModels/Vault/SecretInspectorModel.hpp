#pragma once

#include <chrono>
#include <functional>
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
  using TimeFormat = std::function<std::string(std::chrono::system_clock::time_point)>;

  static constexpr std::string_view headerSymbol = "key.fill";
  static constexpr std::string_view subtitle = "Stored in your system keyring";
  static constexpr std::string_view valueTitle = "Value";
  static constexpr std::string_view descriptionTitle = "Description";
  static constexpr std::string_view accessTitle = "Recent access";
  static constexpr std::string_view maskedValue =
      "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  static constexpr std::string_view copyTooltip = "Copy value";
  static constexpr std::string_view replaceLabel = "Replace value";
  static constexpr std::string_view replacePrompt = "Enter a new value to replace it";
  static constexpr std::string_view replaceHint = "Press Save to replace the stored value.";
  static constexpr std::string_view descriptionLabel = "Description";
  static constexpr std::string_view descriptionPrompt = "optional";
  static constexpr int descriptionMinLines = 1;
  static constexpr int descriptionMaxLines = 4;
  static constexpr std::string_view noAccessText =
      "No access yet. Every time a server asks for this key, it's recorded here.";
  static constexpr std::size_t accessRowLimit = 8;
  static constexpr std::string_view unverifiedSymbol = "exclamationmark.shield";
  static constexpr std::string_view unverifiedTooltip = "Caller's code signature was not verified";
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";
  static constexpr std::string_view saveTitle = "Save";
  static constexpr std::string_view saveSymbol = "checkmark";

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
    // "<label> · <abbreviated date and short time>".
    std::string detail;
    // Where the value was to go, worded from the kind the router named: "sent to <origin>"
    // (" through <proxy>"), "given to <program>" (" in <folder>"), "ran <command>"
    // (" in <folder>") for an injected command, or "to <destination>" as it was named by a
    // router that gave no kind; empty when the event names no destination.
    std::string destination;
    // For a refused caller whose cause is known, why and what to do: "started with LD_PRELOAD:
    // start the client without it"; empty otherwise.
    std::string cause = {};
  };

  // `timeFormat` writes the access rows' times; by default the user's locale and time zone.
  SecretInspectorModel(VaultManager& vault, const VaultKeychain& keychain,
                       const VaultAuditLog& auditLog, TimeFormat timeFormat = {});

  // The selected secret, at every rebuild. A new name resets the states (description draft from
  // the secret, no replacement, masked, not copied, no error); the same name keeps them, but an
  // unedited description draft follows the stored description.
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
  VaultTint copyTint() const { return copied_ ? VaultTint::green : VaultTint::primary; }

  // Masks a shown value, else reads it (it stays masked when none can be read).
  void toggleReveal();
  // The value to put on the clipboard, marking it copied; nothing when none can be read.
  std::optional<std::string> copy();
  // Replaces the value (with the drafted description) or else updates the description. A value
  // the keyring did not take stays typed, with the error line; a stored one is cleared and the
  // value masked again. False when a write failed.
  bool save();
  // "Couldn't store secret “<name>” in the Vault." (red) after a replacement that failed.
  const std::optional<std::string>& errorText() const { return errorText_; }

  // The 8 newest events of this secret, newest first.
  std::vector<AccessRow> accessRows() const;

 private:
  VaultManager& vault_;
  const VaultKeychain& keychain_;
  const VaultAuditLog& auditLog_;
  TimeFormat timeFormat_;
  VaultSecret secret_;
  bool showing_ = false;
  std::string descriptionDraft_;
  std::string replacementValue_;
  std::optional<std::string> revealed_;
  bool copied_ = false;
  std::optional<std::string> errorText_;
};

}  // namespace varno
