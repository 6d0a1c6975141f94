#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Vault/SecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultSecretLookup.hpp"

namespace varno {

// Every read, write and delete of a vault item goes through here, over the application's one
// SecretStore. Everything is gated by the vault switch: while it is off the keyring is never
// touched (the switch promises so), reads find nothing and writes and deletes fail. Nothing
// throws and nothing is logged here: a failed lookup is empty, a failed write false.
class VaultKeychain final : public VaultSecretLookup {
 public:
  // The storage mode: `local` (this computer only; every new or replaced secret), `synced`
  // (secret sync only), `any` (either form, for lookups, comment edits and deletes).
  using Sync = SecretForm;

  // One listed item, attributes only.
  struct Record {
    std::string account;
    std::string comment;
    std::optional<SecretRecord::Date> created;
    std::optional<SecretRecord::Date> modified;

    bool operator==(const Record&) const = default;
  };

  VaultKeychain(SecretStore& store, const VaultFeature& feature)
      : store_(store), feature_(feature) {}

  // The vault switch: while false, every call below leaves the keyring alone.
  bool isEnabled() const { return feature_.isEnabled(); }

  // The records of every item of that mode, in the store's order; empty while the vault is off
  // or on any failure.
  std::vector<Record> list(Sync sync) const;
  // The value as text; nothing while the vault is off, for no such item, on a failure, or when
  // the stored bytes are not valid UTF-8.
  std::optional<std::string> value(std::string_view account, Sync sync) const;
  // True when the item of the write mode (`any` writes `local`) now holds this value and
  // comment. Only that form's item is touched. False, and nothing written, while the vault is
  // off.
  bool set(std::string_view account, std::string_view value, std::string_view comment,
           Sync sync) const;
  // True when an existing item's comment was changed; never creates one. False while the vault
  // is off.
  bool setComment(std::string_view account, std::string_view comment, Sync sync) const;
  // Removes the item(s) of that mode; `any` removes the local and the synced one. Nothing while
  // the vault is off.
  void remove(std::string_view account, Sync sync = Sync::any) const;
  // Whether an item of that name exists in either form, from its attributes alone; false while
  // the vault is off.
  bool exists(std::string_view name) const;
  bool containsSecret(const std::string& name) const override { return exists(name); }

 private:
  SecretStore& store_;
  const VaultFeature& feature_;
};

}  // namespace varno
