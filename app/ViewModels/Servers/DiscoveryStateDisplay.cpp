/*
 * Turns a server's tool-discovery state, and a few situations that take its place, into what the
 * screens show: a chip of label, symbol and tint, and a sentence on what to do next. The functions
 * are static and share no state, so each answer depends on its arguments alone. A chip and its
 * hint are built apart, and the caller must pair them; ServerInspectorModel::discoveryCallout does
 * so, and also decides which situation wins.
 */
#include "ViewModels/Servers/DiscoveryStateDisplay.hpp"

namespace varno {

DiscoveryStateDisplay DiscoveryStateDisplay::of(DiscoveryState state) {
  switch (state) {
    case DiscoveryState::available:
      return {"Available", "checkmark.circle.fill", ServersTint::green};
    case DiscoveryState::needsActivation:
      return {"Not activated", "bolt.circle", ServersTint::blue};
    case DiscoveryState::needsAuth:
      return {"Needs auth", "key.fill", ServersTint::orange};
    case DiscoveryState::failed:
      return {"Failed", "exclamationmark.triangle.fill", ServersTint::red};
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumerators. With no default label, a compiler's switch warning can point at a state added
    // later.
    case DiscoveryState::emptyByDesign:
      break;
  }
  return {"Empty", "circle.dashed", ServersTint::secondary};
}

std::string DiscoveryStateDisplay::actionHint(DiscoveryState state,
                                              const std::optional<std::string>& error) {
  const bool hasError = error && !error->empty();
  switch (state) {
    case DiscoveryState::available:
      return "Tools harvested and ready.";
    case DiscoveryState::needsActivation:
      return "Not activated \u2014 Refresh to connect and fetch its tools.";
    case DiscoveryState::needsAuth:
      if (hasError) return "Needs auth \u2014 " + *error;
      return "Needs auth \u2014 grant the required secret in the Vault, then Refresh.";
    case DiscoveryState::failed: {
      // The error "exit 1" gives "Failed: exit 1. Check the command/endpoint, then Refresh."
      std::string text = "Failed: " + (hasError ? *error : std::string("connection error"));
      // An error that ends its own sentence gets no second full stop.
      if (!text.ends_with('.')) text += '.';
      return text + " Check the command/endpoint, then Refresh.";
    }
    case DiscoveryState::emptyByDesign:
      break;
  }
  return "Connected \u2014 this server exposes no tools.";
}

DiscoveryStateDisplay DiscoveryStateDisplay::agentEnvironment() {
  return {"Agents\u2019 environment", "terminal", ServersTint::blue};
}

std::string DiscoveryStateDisplay::agentEnvironmentHint(const std::vector<std::string>& variables) {
  std::string names;
  std::string references;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    // The test for the first name comes first because a lone name is also the last one, and must
    // not get " and " before it. Three names give "A, B and C".
    const char* separator = i == 0 ? "" : (i + 1 == variables.size() ? " and " : ", ");
    names += separator + variables[i];
    // The parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    references += separator + ("${vault:" + variables[i] + "}");
  }
  // The sentence expects at least one name; discoveryCallout asks for it only when the list is not
  // empty.
  const bool one = variables.size() == 1;
  return "Reads " + names + " from the environment your agents run in, which Varno does not " +
         "see: agents can use it, but Varno cannot list its tools. To keep " +
         (one ? "the value" : "the values") + " in the Vault instead, add " + names +
         " to the Vault and use " + references + " in the server\u2019s settings.";
}

std::string DiscoveryStateDisplay::vaultOffHint(const std::vector<std::string>& secrets) {
  std::string references;
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    // Same joining as above: "${vault:A}, ${vault:B} and ${vault:C}".
    references += i == 0 ? "" : (i + 1 == secrets.size() ? " and " : ", ");
    references += "${vault:" + secrets[i] + "}";
  }
  return "Needs auth \u2014 the Vault is off, so Varno can\u2019t read " + references +
         ". Turn the Vault on in Settings, or put the value in the server\u2019s settings.";
}

DiscoveryStateDisplay DiscoveryStateDisplay::untrustedAgentServer() {
  return {"Host not trusted", "hand.raised.fill", ServersTint::orange};
}

std::string DiscoveryStateDisplay::untrustedAgentHint(const std::string& host) {
  return "Added by an agent and off until you trust its host \u201c" + host +
         "\u201d: add it to ~/.agent/trusted_mcp_domains.json as {\"domains\": [{\"host\": \"" +
         host + "\"}]}, or switch the server on.";
}

}  // namespace varno
