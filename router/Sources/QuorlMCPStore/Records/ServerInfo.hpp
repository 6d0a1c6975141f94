#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/ExposureMode.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Records/ToolOverride.hpp"

namespace varno {

// A server as the store lists it: the entry's fields with their listing defaults filled in.
// Not stored, so it has no JSON form.
struct ServerInfo {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;
  bool disabled = false;
  std::map<std::string, ToolOverride> tools;
  ExposureMode exposure = ExposureMode::routed;
  bool active = true;
  std::optional<std::string> type;  // the entry's type, kept absent when absent
  bool enabledToolsOnly = false;    // the entry's enabledToolsOnly, else false
  // The entry's cwd as written (ServerFolder::chosen reads it), kept absent when absent.
  std::optional<std::string> cwd = std::nullopt;
  // The projects the server is off in (the entry's disabledInProjects, else none): a router
  // started there does not offer it (ServerFolder::isInProjects).
  std::vector<std::string> disabledInProjects = {};

  // Whether the server is reached over the older HTTP+SSE exchange rather than streamable HTTP.
  bool speaksLegacySSE() const { return type == "sse"; }

  // Builds the listing form of `entry`: absent fields get their defaults and the server is
  // active unless the entry says disabled.
  static ServerInfo from(const std::string& name, const ServerEntry& entry);

  // Whether the server's own tool `name` is switched off (see ToolOverride.hpp).
  bool isToolSwitchedOff(const std::string& name) const {
    return toolSwitchedOff(&tools, enabledToolsOnly, name);
  }

  const std::string& id() const { return name; }
  // Remote exactly when a url is present, even an empty one.
  bool isRemote() const { return url.has_value(); }

  bool operator==(const ServerInfo&) const = default;
};

}  // namespace varno
