/*
 * Decides whether switching a server on must be confirmed first, and builds the text of that
 * question. forSwitch only reads the manager and writes nothing; the caller shows the result and
 * does the switching itself.
 */
#include "ViewModels/Servers/ServerAdoption.hpp"

#include "Managers/Servers/MCPServerManager.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"
#include "Support/ShownCommand.hpp"
#include "ViewModels/Servers/ServerFolderText.hpp"

namespace varno {

// A blank line sets the message apart from the command; the folder line is left out for a remote
// server, whose folder is never set.
std::string ServerAdoption::alertText() const {
  std::string text = message + "\n\n" + shown;
  if (folder) text += "\n" + *folder;
  return text;
}

std::optional<ServerAdoption> ServerAdoption::forSwitch(const MCPServerManager& manager,
                                                        const MCPServer& server, bool active) {
  // Only a real change from off to on asks, so `server` must carry its current switch state; an
  // outdated copy could ask wrongly or not at all.
  if (!active || server.isActive || !manager.isAgentMarked(server.name)) return std::nullopt;
  ServerAdoption adoption;
  adoption.title = "Switch On \u201c" + server.name + "\u201d?";
  if (server.isRemote) {
    adoption.message =
        "An agent added or changed this server. Switched on, it is yours, and agents can reach "
        "it at this address:";
    adoption.shown = shownCommand::text(server.url.value_or(""), false);
    return adoption;
  }
  adoption.message =
      "An agent added or changed this server. Switched on, it is yours, and agents can start "
      "this command:";
  adoption.shown = shownCommand::text(shellCommandLine(server.command, server.args), false);
  if (const auto folder = manager.startFolderOf(server.name)) {
    adoption.folder = "Runs in " + ServerFolderText::described(*folder);
  }
  return adoption;
}

}  // namespace varno
