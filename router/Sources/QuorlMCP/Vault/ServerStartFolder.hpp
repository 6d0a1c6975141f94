#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// Where a local server's child will run, as the router will choose it (StdioTransport with
// localProgram and folderGivenVaultValue), told before any router runs: for the onboarding's
// review and the server's inspector, which know the entry but not the folder a client will
// start the router in.
struct ServerStartFolder {
  enum class Kind {
    // The entry's `cwd` chooses it (`chosen` holds it as written).
    chosen,
    // The folder the router was started in (the agent's project): where a client starts its
    // own servers.
    agentsFolder,
    // The user's home: a child given a vault value whose command and arguments name no
    // relative path.
    home,
  };
  Kind kind = Kind::agentsFolder;
  std::optional<std::string> chosen = std::nullopt;

  // Whether the client that started the server itself ran it elsewhere (it ran it in its own
  // folder, or in `clientFolder` when it named one).
  bool differsFrom(const std::optional<std::string>& clientFolder) const;

  friend bool operator==(const ServerStartFolder&, const ServerStartFolder&) = default;
};

// For a local server with `command` and `args` (references as written) and `cwd`: a chosen
// folder wins; else a server given a vault value (`givenVaultValue`, or a "${vault:" in `env`)
// whose program or arguments name no relative path runs in the home; else in the agent's
// folder.
ServerStartFolder serverStartFolder(const std::string& command,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env,
                                    const std::optional<std::string>& cwd,
                                    bool givenVaultValue = false);

}  // namespace varno
