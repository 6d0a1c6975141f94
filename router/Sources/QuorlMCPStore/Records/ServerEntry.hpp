#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ExposureMode.hpp"
#include "QuorlMCPStore/Records/ToolOverride.hpp"

namespace varno {

// One server definition of router_config.json. Every field is optional; an absent field is
// different from an empty one (absent args differ from an empty list).
struct ServerEntry {
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> url;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<bool> disabled;
  std::optional<std::map<std::string, ToolOverride>> tools;  // by the tool's own name
  std::optional<ExposureMode> exposure;                      // absent means routed
  // The exchange a remote server speaks, as the client it came from wrote it: "sse" is the
  // older HTTP+SSE one (an event stream opened with GET, each message posted to the endpoint
  // the stream names); absent or any other text, streamable HTTP. Kept as written, so a client
  // file's form goes back out unchanged.
  std::optional<std::string> type;
  // true: the server offers only the tools whose override says "enabled": true (a client's
  // allow-list, such as Codex's `enabled_tools`); every other tool is off, also one the server
  // lists later. Absent or false: every tool not switched off is offered.
  std::optional<bool> enabledToolsOnly = std::nullopt;
  // true: `disabled` was set by an import only because the tools of a server with
  // `enabledToolsOnly` were not known yet, not by the user; it means nothing once the server is
  // switched on.
  std::optional<bool> disabledUntilToolsKnown = std::nullopt;
  // The projects the client the server was imported from switched it off in, while offering it
  // everywhere else (absolute folders). A router started in one of them, or below one that is
  // below the home, neither lists nor starts the server (ServerFolder::isInProjects); elsewhere
  // it is offered as any other. Eject gives the client its per-project switches back. An older
  // import also switched such a server off (`disabled`); that switch stays the user's to turn.
  std::optional<std::vector<std::string>> disabledInProjects = std::nullopt;
  // The folder a local server runs in, chosen by the user (ServerFolder::chosen): an absolute
  // path, "~" or "~/…" for the home, or a relative path ("." itself) read against the folder
  // the router was started in (the agent's project). Absent: the router's folder, except a
  // server given a vault value whose command and arguments name no relative path, which runs
  // in the home.
  std::optional<std::string> cwd = std::nullopt;
  // Variables of the environment a local server is handed when they are set, as a client's
  // pass-through list (Codex's `env_vars`) names them: the child inherits them from the
  // router's environment, and one that is not set is simply absent. Unlike a reference in
  // `env`, an unset one fails nothing.
  std::optional<std::vector<std::string>> envVars = std::nullopt;

  // Whether the server's own tool `name` is switched off by the entry (see ToolOverride.hpp).
  bool isToolSwitchedOff(const std::string& name) const;

  // Whether both start the same program with the same arguments and environment in the same
  // folder, or reach the same endpoint with the same headers and exchange (absent lists and maps
  // read as empty, as the router reads them). Switches, tool overrides and exposure change how a server is used, not
  // which server it is.
  bool reachesSameServer(const ServerEntry& other) const;

  bool operator==(const ServerEntry&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError; `path` names the member in error texts.
  static ServerEntry fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
