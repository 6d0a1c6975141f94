#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One server of the store as the removal of routing writes it into a client.
struct StoreServer {
  std::string name;
  std::string command;  // empty when not a string
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  // A remote server's HTTP headers, as the store keeps them (vault references included).
  std::map<std::string, std::string> headers;
  // The store's mark of a remote server's exchange ("sse" for the older HTTP+SSE kind).
  std::optional<std::string> type = std::nullopt;
  // Switched off in the store.
  bool disabled = false;
  // Switched off only by an import that waits for the tools of an allow-list, not by the user.
  bool disabledUntilToolsKnown = false;
  // The projects the client it came from switched it off in, while offering it everywhere else
  // (the store's `disabledInProjects`). An older import also switched it off for that.
  std::vector<std::string> disabledInProjects = {};
  // The folder it runs in (the store's `cwd`), as the store writes it.
  std::optional<std::string> cwd = std::nullopt;
  // The server offers only the tools switched on by name (an allow-list).
  bool enabledToolsOnly = false;
  // The tools the store switches on (true) or off (false) by name; a tool without an
  // "enabled" member is not listed.
  std::map<std::string, bool> tools = {};
  // Variables passed on to a local server when set (the store's `envVars`).
  std::vector<std::string> envVars = {};
  // An agent wrote the entry and the user has not made it theirs since (the store's agent mark,
  // which read() does not look at).
  bool agentWritten = false;

  bool isRemote() const { return url && !url->empty(); }
  // Switched off by the user (not by an import waiting for an allow-list's tools).
  bool switchedOff() const { return disabled && !disabledUntilToolsKnown; }
  // Off in some projects only, as its client had it: the user runs it in the others. A server
  // switched off keeps its projects for when it is switched on again, but is off everywhere
  // (an older import's, switched off as well, included: it shows as off in Varno).
  bool offInProjectsOnly() const { return !switchedOff() && !disabledInProjects.empty(); }
  // Whether a vault secret may go to it in plain text: only to a server the user runs, switched
  // on and not written by an agent the user has not reviewed since (its program or host may be
  // anyone's).
  bool getsSecrets() const { return !switchedOff() && !agentWritten; }
  // The folder a client starts it in, as the client's "cwd" writes it: none for the folder
  // the client was started in (absent or "."), the home spelt out for "~" and "~/…".
  std::optional<std::string> clientFolder() const;
  // The tools of one switch's position, by name.
  std::vector<std::string> toolsSwitched(bool enabled) const;

  // The usable servers of router_config.json's mcpServers (a command or a url), without the
  // router's own entries, sorted by name; none when the file cannot be read or parsed.
  static std::vector<StoreServer> read(const std::filesystem::path& routerConfig);

  friend bool operator==(const StoreServer&, const StoreServer&) = default;
};

}  // namespace varno
