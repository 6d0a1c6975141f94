#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sync/PortableSetup.hpp"

namespace varno {

class SetupSnapshotter;

// A value that looks secret by its name and is written in plain text, not as a vault reference:
// a pack, a sync record or a backup carries it as it is.
struct PlainSecretValue {
  std::string server;
  std::string name;

  bool operator==(const PlainSecretValue&) const = default;
};

// The non-empty `env` and `headers` values of the setup's servers whose name is a secret's by
// whole words (isSecretName, the rule onboarding uses) and that hold no reference to a vault
// secret or an environment variable, in the setup's server order, each server's `env` before
// its `headers`, names ascending.
std::vector<PlainSecretValue> plainSecretValues(const PortableSetup& setup);

// The warning symbol beside that notice on the sheets.
inline constexpr std::string_view kPlainSecretsSymbol = "exclamationmark.triangle.fill";

inline constexpr std::string_view kPlainSecretsPrefix =
    "These values are stored in plain text and will be included: ";

// The values of the live setup that a pack, a sync push or a backup would carry in plain text:
// only the servers are read.
std::vector<PlainSecretValue> plainSecretValues(SetupSnapshotter& snapshotter);

// kPlainSecretsPrefix followed by "<server> · <NAME>" for each value, joined by ", "; none when
// there are none.
std::optional<std::string> plainSecretsNotice(const std::vector<PlainSecretValue>& values);

}  // namespace varno
