#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// Where a local server's child will run, as the router will choose it (StdioTransport with
// localProgram and folderGivenVaultValue), told before any router runs: for the onboarding's
// review and the server's inspector, which know the entry but not the folder a client will
// start the router in. Decided from the entry alone, never from the folder the asking program
// runs in: what a bare word names is known only in the folder the router is started in.
struct ServerStartFolder {
  enum class Kind {
    // The entry's `cwd` chooses it (`chosen` holds it as written).
    chosen,
    // The folder the router was started in (the agent's project): where a client starts its
    // own servers.
    agentsFolder,
    // The user's home: a child given a vault value whose command and arguments name no
    // relative path; unless the agent's folder holds a file named by one of `heldWords`.
    home,
  };
  Kind kind = Kind::agentsFolder;
  std::optional<std::string> chosen = std::nullopt;
  // For `home`: the bare words of its arguments ("server.py" in `python3 server.py`). The router
  // reads each against the folder it was started in, and a start naming a file held there runs
  // there instead.
  std::vector<std::string> heldWords = {};
  // Whether the start is given a vault value.
  bool givenVaultValue = false;

  // Whether the client that started the server itself ran it elsewhere (it ran it in its own
  // folder, or in `clientFolder` when it named one).
  bool differsFrom(const std::optional<std::string>& clientFolder) const;
  // Whether it runs in the agent's folder, where the agent changes what runs: a start given a
  // vault value there asks again each time ("Once" only). A chosen folder is there when it is
  // relative ("." or below it); one elsewhere is the user's.
  bool inAgentsFolder() const;

  friend bool operator==(const ServerStartFolder&, const ServerStartFolder&) = default;
};

// For a local server with `command` and `args` (references as written) and `cwd`: a chosen
// folder wins; else a server given a vault value (`givenVaultValue`, or a "${vault:" in `env`)
// runs in the agent's folder when its program or an argument is a relative path by its words,
// else in the home (unless the agent's folder holds one of its bare words); a server given none
// runs in the agent's folder.
ServerStartFolder serverStartFolder(const std::string& command,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env,
                                    const std::optional<std::string>& cwd,
                                    bool givenVaultValue = false);

}  // namespace varno
