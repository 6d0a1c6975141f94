/*
 * Inverts the servers' references into a map from secret name to the servers using it, then turns
 * that map into requirements.
 */
#include "Sync/PortableSetup.hpp"

#include <set>

namespace varno {

std::vector<SecretRequirement> PortableSetup::requiredSecretsIn(
    const std::vector<PortableServer>& servers,
    const std::map<std::string, std::string>& descriptions) {
  std::map<std::string, std::set<std::string>> users;
  for (const auto& server : servers) {
    for (const auto* values : {&server.env, &server.headers}) {
      for (const auto& [key, value] : *values) {
        // Set and map both remove repeats and sort: a server naming one secret in env and headers
        // is listed once.
        if (value.kind == ConfigValue::Kind::secretRef) users[value.text].insert(server.name);
      }
    }
  }
  std::vector<SecretRequirement> requirements;
  for (auto& [name, usedBy] : users) {
    const auto description = descriptions.find(name);
    requirements.push_back({name, description != descriptions.end() ? description->second : "",
                            std::vector<std::string>(usedBy.begin(), usedBy.end())});
  }
  return requirements;
}

}  // namespace varno
