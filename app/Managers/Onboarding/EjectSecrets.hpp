#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Onboarding/SafetyEnv.hpp"
#include "Managers/Onboarding/StoreServer.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

namespace varno {

// Gives the values back that the onboarding import moved into the vault, for the servers the
// removal of routing writes into the clients: a client that starts its servers itself has no
// broker to ask, so a reference in its file would reach the server as text.
class EjectSecrets {
 public:
  // The vault item's value by name; nullopt when it cannot be read.
  using Reader = std::function<std::optional<std::string>(const std::string& name)>;

  // The servers as the clients listed them before the import, in the store's form (see
  // snapshotServers): by name, every definition found under it.
  using Snapshot = std::map<std::string, std::vector<StoreServer>>;

  EjectSecrets(Reader reader, Snapshot snapshot)
      : reader_(std::move(reader)), snapshot_(std::move(snapshot)) {}

  // The servers of the clients' files as the onboarding snapshot holds them, each client's
  // definition of a name in the order of the profiles. None without a snapshot; a file whose
  // copy does not verify gives none.
  static Snapshot snapshotServers(const SafetyEnv& env);

  // Puts each secret's value in place of its `${vault:NAME}` in the server's environment and
  // header values, and in its url (a url whose secret cannot be read stays as it is). A value with
  // a secret that cannot be read goes back as the client had it before the import, but only to a
  // server that still has the address (url, or command and arguments) it had then: under the same
  // name at another address the old value would reach a program or host it was never meant for, so
  // the value is left out. With no earlier value it stays as it is. Each case is noted. Returns
  // whether any secret's value went in; `fromVault` gets the names of the vault secrets whose
  // values went in.
  bool giveBack(StoreServer& server, std::set<std::string>* fromVault = nullptr);

  // "<server> (<NAME>)" of each value that went back as it was before the import, of each that
  // still refers to the vault, and of each left out because its earlier value belonged to
  // another address, in the order met.
  const std::vector<std::string>& asBeforeImport() const { return asBeforeImport_; }
  const std::vector<std::string>& stillReferences() const { return stillReferences_; }
  const std::vector<std::string>& capturedElsewhere() const { return capturedElsewhere_; }

 private:
  // What became of one value.
  enum class Outcome { unchanged, resolved, asBefore, leftOut };
  Outcome giveBack(const StoreServer& server, const std::string& key, std::string& value,
                   bool isHeader, std::set<std::string>& fromVault);
  // The vault item's value through reader_; the name of each that gives one goes into `names`,
  // which must outlive the lookup.
  VaultSecretResolver::Lookup lookupNoting(std::set<std::string>& names) const;

  Reader reader_;
  Snapshot snapshot_;
  std::vector<std::string> asBeforeImport_;
  std::vector<std::string> stillReferences_;
  std::vector<std::string> capturedElsewhere_;
};

}  // namespace varno
