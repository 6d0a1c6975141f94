#pragma once

#include <optional>
#include <string>

namespace varno {

class VaultManager;

// The add-secret sheet's fields and rules: a name (trimmed of spaces and tabs) that no listed
// secret has, a value stored exactly as typed, an optional description. Main thread only.
class AddSecretModel {
 public:
  explicit AddSecretModel(VaultManager& vault) : vault_(vault) {}

  std::string name;
  std::string value;
  std::string description;

  std::string trimmedName() const;
  // A name, a value, and no listed secret of exactly that (trimmed) name.
  bool canAdd() const;
  // "A secret named “<name>” already exists." while the trimmed name is taken.
  std::optional<std::string> warning() const;

  // Stores the secret when canAdd(); true when the sheet closes (whatever the write gave).
  bool add();

 private:
  VaultManager& vault_;
};

}  // namespace varno
