#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

class VaultManager;

// The add-secret sheet's fields and rules: a name (trimmed of spaces and tabs) that no listed
// secret has, a value stored exactly as typed, an optional description. Main thread only.
class AddSecretModel {
 public:
  static constexpr std::string_view title = "Add Secret";
  static constexpr int formWidth = 320;
  static constexpr std::string_view nameLabel = "Name";
  static constexpr std::string_view namePrompt = "OPENAI_API_KEY";
  static constexpr std::string_view valueLabel = "Value";
  static constexpr std::string_view valuePrompt = "key_1a2b\u2026";
  static constexpr std::string_view descriptionLabel = "Description";
  static constexpr std::string_view descriptionPrompt = "optional";
  static constexpr std::string_view warningSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view addTitle = "Add";

  explicit AddSecretModel(VaultManager& vault) : vault_(vault) {}

  std::string name;
  std::string value;
  std::string description;

  std::string trimmedName() const;
  // The vault on, a name, a value, and no listed secret of exactly that (trimmed) name.
  bool canAdd() const;
  // While the vault is off (nothing may be stored then): "The Vault is off. Turn it on in
  // Settings to store secrets in your system keyring."; else "A secret named “<name>” already
  // exists." while the trimmed name is taken.
  std::optional<std::string> warning() const;

  // Stores the secret when canAdd(). True when it was stored and the sheet closes; false leaves
  // the sheet open with its fields, and after a write the keyring refused, with errorText().
  bool add();
  // "Couldn't store secret “<name>” in the Vault." (red) after the last add() failed to write.
  const std::optional<std::string>& errorText() const { return errorText_; }

 private:
  VaultManager& vault_;
  std::optional<std::string> errorText_;
};

}  // namespace varno
