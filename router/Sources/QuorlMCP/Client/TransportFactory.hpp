#pragma once

#include <memory>
#include <set>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"

namespace varno {

// Picks how a store entry is reached. Creates the transport only: nothing starts, nothing
// fails here.
struct TransportFactory {
  TransportFactory() = delete;

  // The HTTP transport when the entry's url is present, not empty and parses as a URL (even
  // when it also has a command): the older HTTP+SSE exchange's for an entry of type "sse", else
  // the streamable one's, behind a FilledURLTransport, which fills a url holding references when
  // it starts. A url that does not parse, with no command beside it, gets a transport whose start
  // fails naming the url. Otherwise a child process with the entry's command, args and env; an
  // entry with neither gets one with an empty command, whose handshake then fails.
  // Each secret is asked of the vault with the server's destination and definition digest
  // (serverSecretContext), built only when a reference is filled: a remote's origin and proxy,
  // a local program's path when its child starts.
  // A child is not handed `withheldVariables` of this process's environment (what the store
  // names only for other servers: StoreManager::variablesWithheldFrom).
  // Every transport made here keeps what it fills in (filledValues), local or remote alike, for
  // its client to hide in every text of the server's.
  // A transport is made for one start: what the user answers "Once" holds for that start.
  static std::shared_ptr<MCPTransport> make(const ServerInfo& server,
                                            WithheldVariables::ForServer withheld);
  static std::shared_ptr<MCPTransport> make(const ServerInfo& server,
                                            std::set<std::string> withheldVariables = {});

  // Whether make() gives the entry a child process, which runs its command on this computer:
  // it has no url (or an empty one), or a url that does not parse beside a command.
  static bool startsProgram(const ServerInfo& server);

 private:
  static std::shared_ptr<MCPTransport> makeChild(const ServerInfo& server,
                                                 WithheldVariables::ForServer withheld);
};

}  // namespace varno
