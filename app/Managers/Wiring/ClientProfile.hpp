#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Wiring/ExpectedSymlink.hpp"
#include "Managers/Wiring/WiringEntryValue.hpp"
#include "Managers/Wiring/WiringFormat.hpp"

namespace varno {

// Everything the application knows about where one supported agent client keeps its MCP
// configuration and in which form. Two profiles are the same client when their ids are equal.
struct ClientProfile {
  // Stable identifier; the key of the client's wiring state.
  std::string id;
  std::string displayName;
  // Name of the symbol image shown beside the client.
  std::string symbol;
  // The client's MCP configuration files, absolute, in the order every operation visits them.
  std::vector<std::filesystem::path> configPaths;
  WiringFormat format;
  // Further keys of the router entry; sorted, which is also the order they are written in.
  std::map<std::string, WiringEntryValue> extraEntryKeys;
  std::vector<ExpectedSymlink> expectedSymlinks;
  // The "type" a remote (url) server's JSON entry must carry for this client to start it; a
  // client that reads an entry without one as a command server skips it.
  std::optional<std::string> remoteType;
  // The configuration paths are places where the client's one file may be, tried in order,
  // rather than files the client reads all of.
  bool pathsAreAlternatives = false;
  // The client names a variable of its environment inside a header value as "${NAME}", where
  // the store writes "${env:NAME}".
  bool bareVariableReferences = false;
  // The client switches servers off per project in its file (ProjectSwitches).
  bool perProjectSwitches = false;
  // The client starts a local server in the folder its entry names ("cwd"); one that does not
  // starts every server where the client itself runs.
  bool readsServerFolder = false;

  // The files a wiring writes: every configuration path, or, for alternatives, the first that
  // exists, else the first.
  std::vector<std::filesystem::path> writtenPaths() const {
    return writtenPaths(configPaths, pathsAreAlternatives);
  }
  static std::vector<std::filesystem::path> writtenPaths(
      const std::vector<std::filesystem::path>& paths, bool alternatives);

  friend bool operator==(const ClientProfile& a, const ClientProfile& b) { return a.id == b.id; }

  // The seven supported clients, in their fixed order, with paths under the current user's
  // home folder (HOME, never AGENT_HOME); Claude Desktop's under the XDG configuration folder
  // first, where its Linux builds keep it. Computed anew on every call.
  static std::vector<ClientProfile> all();
};

}  // namespace varno
