#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/DiscoveryState.hpp"
#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

// How the server screens show a server's tool-discovery state: the chip's label, symbol and
// colour, and the one-line hint of its tooltip (and of the inspector's callout).
struct DiscoveryStateDisplay {
  std::string_view label;
  std::string_view symbol;
  ServersTint tint = ServersTint::secondary;

  bool operator==(const DiscoveryStateDisplay&) const = default;

  static DiscoveryStateDisplay of(DiscoveryState state);
  // An absent or empty error counts as none; only "Needs auth" and "Failed" show it.
  static std::string actionHint(DiscoveryState state, const std::optional<std::string>& error);

  // A remote server an agent added while its host was not trusted, still off: the chip, and the
  // hint that names the host and the file that trusts it.
  static DiscoveryStateDisplay untrustedAgentServer();
  static std::string untrustedAgentHint(const std::string& host);

  // A server whose entry reads variables from the environment the agents run in, which the
  // application's harvest does not have: the chip, and the hint that names them and offers the
  // vault instead.
  static DiscoveryStateDisplay agentEnvironment();
  static std::string agentEnvironmentHint(const std::vector<std::string>& variables);

  // A server whose entry refers to vault secrets while the vault is off: "Needs auth", and why.
  static std::string vaultOffHint(const std::vector<std::string>& secrets);
};

}  // namespace varno
