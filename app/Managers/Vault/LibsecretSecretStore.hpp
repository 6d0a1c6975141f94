#pragma once

#include <mutex>

#include "Managers/Vault/SecretStore.hpp"

namespace varno {

// The vault's items in the desktop's Secret Service (GNOME Keyring, KWallet's bridge, …) through
// libsecret. Each item is of the schema "app.varno.vault" with the string attributes `account`,
// `form` ("local" or "synced") and `comment`, labelled "Varno: <name>", in the default
// collection; its secret is the value's bytes with their length. The comment is an attribute, so
// a write looks the item up by account and form and changes it in place rather than storing a
// second item under a new comment.
//
// Calls are serialised by one mutex (libsecret's synchronous calls each run a main loop of their
// own). A service that cannot be reached gives the failure results of SecretStore and one log
// line that names no secret.
class LibsecretSecretStore final : public SecretStore {
 public:
  std::optional<std::vector<SecretRecord>> list(SecretForm form) override;
  std::optional<std::string> value(std::string_view account, SecretForm form) override;
  bool set(std::string_view account, std::string_view value, std::string_view comment,
           SecretForm form) override;
  bool setComment(std::string_view account, std::string_view comment, SecretForm form) override;
  void remove(std::string_view account, SecretForm form) override;
  bool exists(std::string_view account, SecretForm form) override;

 private:
  std::mutex mutex_;
};

}  // namespace varno
