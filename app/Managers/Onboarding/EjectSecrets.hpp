#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/SafetyEnv.hpp"
#include "Managers/Onboarding/StoreServer.hpp"

namespace varno {

// Gives the values back that the onboarding import moved into the vault, for the servers the
// removal of routing writes into the clients: a client that starts its servers itself has no
// broker to ask, so a reference in its file would reach the server as text.
class EjectSecrets {
 public:
  // The vault item's value by name; nullopt when it cannot be read.
  using Reader = std::function<std::optional<std::string>(const std::string& name)>;

  // `snapshot`: the servers as the clients listed them before the import, by name, in the
  // store's form (see snapshotServers).
  EjectSecrets(Reader reader, std::map<std::string, StoreServer> snapshot)
      : reader_(std::move(reader)), snapshot_(std::move(snapshot)) {}

  // The servers of the clients' files as the onboarding snapshot holds them; the first file to
  // list a name wins. None without a snapshot; a file whose copy does not verify gives none.
  static std::map<std::string, StoreServer> snapshotServers(const SafetyEnv& env);

  // Puts each secret's value in place of its `${vault:NAME}` in the server's environment and
  // header values. A value with a secret that cannot be read goes back as the client had it
  // before the import when the snapshot holds it, else stays as it is; either way it is noted.
  void giveBack(StoreServer& server);

  // "<server> (<NAME>)" of each value that went back as it was before the import, and of each
  // that still refers to the vault, in the order met.
  const std::vector<std::string>& asBeforeImport() const { return asBeforeImport_; }
  const std::vector<std::string>& stillReferences() const { return stillReferences_; }

 private:
  void giveBack(const std::string& server, const std::string& key, std::string& value,
                const std::map<std::string, std::string>* before);

  Reader reader_;
  std::map<std::string, StoreServer> snapshot_;
  std::vector<std::string> asBeforeImport_;
  std::vector<std::string> stillReferences_;
};

}  // namespace varno
