#pragma once

#include <string>

namespace varno {

// Tells whether the vault holds a secret of a given name. It looks at the secret's attributes
// only: it never reads a value and never asks the user to unlock anything, so the server list
// may ask it during every refresh.
class VaultSecretLookup {
 public:
  virtual ~VaultSecretLookup() = default;

  // False also when the vault cannot be reached.
  virtual bool containsSecret(const std::string& name) const = 0;
};

}  // namespace varno
