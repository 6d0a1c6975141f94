#include "Sync/PlainSecretValues.hpp"

#include "QuorlMCPStore/Text/SecretName.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"

namespace varno {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Whether the text names a value kept elsewhere rather than holding one: a vault secret or an
// environment variable, in any form a client or the store writes ("${vault:NAME}",
// "${env:NAME}", "${NAME}", "${NAME:-default}"), alone or inside longer text.
bool holdsReference(std::string_view text) {
  for (auto start = text.find("${"); start != std::string_view::npos;
       start = text.find("${", start + 2)) {
    const auto inside = text.substr(start + 2);
    if (inside.find('}') == std::string_view::npos) return false;
    if (inside.starts_with("vault:") || inside.starts_with("env:")) return true;
    if (!inside.empty() && isNameStart(inside.front())) return true;
  }
  return false;
}

// A literal whose name the store takes for a secret's (the rule onboarding moves secrets into
// the vault by) and that holds the value itself.
bool holdsPlainSecret(const std::string& name, const ConfigValue& value) {
  return value.kind == ConfigValue::Kind::literal && !value.text.empty() &&
         !holdsReference(value.text) && isSecretName(name);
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
