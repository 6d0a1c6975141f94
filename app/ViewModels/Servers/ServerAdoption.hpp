#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Models/MCPServer.hpp"

namespace varno {

class MCPServerManager;

// The confirmation a switch-on of a server an agent wrote asks first: switched on by the user,
// the server becomes theirs and agents may start it, so the user sees what that lets run (its
// command whole, as the inspector shows it, and where it runs; a remote's address) before it
// does. Both switches, the row's or card's and the inspector's, ask it.
struct ServerAdoption {
  std::string title;
  std::string message;
  // The command line or address, whole (shownCommand::text).
  std::string shown;
  // "Runs in …" for a local server.
  std::optional<std::string> folder;

  static constexpr std::string_view confirmTitle = "Switch On";
  static constexpr std::string_view cancelTitle = "Cancel";

  bool operator==(const ServerAdoption&) const = default;

  // What the alert shows under its title: the message, the command and where it runs.
  std::string alertText() const;

  // The confirmation turning `server`'s switch to `active` needs; none for a switch-off or a
  // server no agent's mark stands on.
  static std::optional<ServerAdoption> forSwitch(const MCPServerManager& manager,
                                                 const MCPServer& server, bool active);
};

}  // namespace varno
