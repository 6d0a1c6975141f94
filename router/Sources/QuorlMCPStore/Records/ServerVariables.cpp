/*
 * Gathers the environment variables an entry names into one set, from references inside its values
 * and from its plain `envVars` list, so a name used twice appears once.
 */
#include "QuorlMCPStore/Records/ServerVariables.hpp"

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {
namespace {

void addReferences(const std::string& text, std::set<std::string>& names) {
  EnvironmentReference::forEach(text, [&names](const EnvironmentReference::Parts& parts) {
    if (!parts.name.empty()) names.insert(parts.name);
  });
}

}  // namespace

std::set<std::string> namedVariables(const ServerEntry& entry) {
  std::set<std::string> names;
  // Only the values are scanned: a reference written in a map key adds nothing.
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) addReferences(value, names);
  }
  if (entry.args) {
    for (const auto& argument : *entry.args) addReferences(argument, names);
  }
  if (entry.url) addReferences(*entry.url, names);
  if (entry.envVars) {
    for (const auto& name : *entry.envVars) {
      if (!name.empty()) names.insert(name);
    }
  }
  return names;
}

}  // namespace varno
