#include "Sync/PlainSecretValues.hpp"

#include "Support/LooksSecret.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"

namespace varno {
namespace {

// A literal that still names a vault secret carries a reference, not the secret.
bool holdsPlainSecret(const std::string& name, const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::literal && !value.text.empty() &&
         value.text.find("${vault:") == std::string::npos && looksSecret(name);
}

}  // namespace

std::vector<PlainSecretValue> plainSecretValues(const PortableSetup& setup) {
  std::vector<PlainSecretValue> values;
  for (const PortableServer& server : setup.servers) {
    for (const auto* map : {&server.env, &server.headers}) {
      for (const auto& [name, value] : *map) {
        if (holdsPlainSecret(name, value)) values.push_back({server.name, name});
      }
    }
  }
  return values;
}

std::vector<PlainSecretValue> plainSecretValues(SetupSnapshotter& snapshotter) {
  return plainSecretValues(snapshotter.snapshot(SnapshotOptions{true, false, false}));
}

std::optional<std::string> plainSecretsNotice(const std::vector<PlainSecretValue>& values) {
  if (values.empty()) return std::nullopt;
  std::string text(kPlainSecretsPrefix);
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (index > 0) text += ", ";
    text += values[index].server + " \u00b7 " + values[index].name;
  }
  return text;
}

}  // namespace varno
