#include "QuorlMCPOps/ChildStart.hpp"

#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCPOps/ErrorText.hpp"

namespace varno {
namespace {

// Names only what makes it the user's: the switch in Varno, which shows the command before it
// does. Varno offers no edit of an agent's command, and its Refresh runs the command for the user
// alone.
std::string unapprovedText(const ServerInfo& server) {
  return "Server \"" + server.name +
         "\" was not started: an agent added or changed it, and its local command runs only "
         "once the user has made it theirs \u2014 in Varno, switch it " +
         (server.disabled ? "on" : "off and on again") + " and confirm its command.";
}

// Which servers an agent wrote is not known: none of them may run unseen.
std::string unreadableMarksText(const std::string& name, const std::exception& error) {
  return "Server \"" + name + "\" was not started: Varno cannot tell whether an agent wrote it (" +
         errorText(error) + "); fix or remove that file.";
}

}  // namespace

std::optional<std::string> unapprovedStartText(const StoreManager& store,
                                               const ServerInfo& server) {
  if (!TransportFactory::startsProgram(server)) return std::nullopt;
  try {
    if (!store.readAgentAddedServersOrThrow().contains(server.name)) return std::nullopt;
  } catch (const std::exception& error) {
    return unreadableMarksText(server.name, error);
  }
  return unapprovedText(server);
}

std::map<std::string, std::string> unapprovedStarts(const StoreManager& store,
                                                    const std::vector<ServerInfo>& servers) {
  std::map<std::string, std::string> refused;
  std::optional<std::map<std::string, std::string>> marks;
  for (const ServerInfo& server : servers) {
    if (!TransportFactory::startsProgram(server)) continue;
    try {
      if (!marks) marks = store.readAgentAddedServersOrThrow();
    } catch (const std::exception& error) {
      refused[server.name] = unreadableMarksText(server.name, error);
      continue;
    }
    if (marks->contains(server.name)) refused[server.name] = unapprovedText(server);
  }
  return refused;
}

std::shared_ptr<MCPTransport> childTransport(const StoreManager& store, const ServerInfo& server,
                                             StartedFor startedFor) {
  if (startedFor == StartedFor::unseen) {
    if (auto refusal = unapprovedStartText(store, server)) {
      throw UnapprovedServerError(*refusal);
    }
  }
  return TransportFactory::make(server, store.variablesWithheldFor(server.name));
}

}  // namespace varno
