#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Servers/RouterConfigJSON.hpp"
#include "Sync/ConfigValue.hpp"

namespace varno {

// How a portable server is reached: a command line (`local`) or an address (`remote`).
struct Transport {
  enum class Kind { local, remote };

  Kind kind = Kind::local;
  std::string command;            // local
  std::vector<std::string> args;  // local
  std::string url;                // remote
  // remote: the store's mark of the exchange ("sse" for the older HTTP+SSE kind), which the
  // router needs to reach such a server at all.
  std::optional<std::string> type = std::nullopt;

  static Transport local(std::string command, std::vector<std::string> args) {
    return {Kind::local, std::move(command), std::move(args), {}};
  }
  static Transport remote(std::string url, std::optional<std::string> type = std::nullopt) {
    return {Kind::remote, {}, {}, std::move(url), std::move(type)};
  }

  bool operator==(const Transport&) const = default;
};

// A server's icon: its web address, or the file name of a PNG in a pack's icons/ folder.
struct IconRef {
  enum class Kind { url, bundled };

  Kind kind = Kind::url;
  std::string value;

  static IconRef url(std::string address) { return {Kind::url, std::move(address)}; }
  static IconRef bundled(std::string fileName) { return {Kind::bundled, std::move(fileName)}; }

  bool operator==(const IconRef&) const = default;
};

// Registry and icon information from the server catalog.
struct Provenance {
  std::optional<std::string> registryName;
  std::optional<std::string> author;
  std::optional<std::string> version;
  std::optional<IconRef> iconRef;

  bool operator==(const Provenance&) const = default;
};

// Whether a server's definition can run on another computer.
struct Portability {
  enum class Kind { portable, localOnly };

  Kind kind = Kind::portable;
  std::string reason;  // localOnly

  static Portability portable() { return {}; }
  static Portability localOnly(std::string reason) { return {Kind::localOnly, std::move(reason)}; }

  bool operator==(const Portability&) const = default;
};

// One MCP server of a portable setup.
struct PortableServer {
  static constexpr const char* kAbsolutePathReason =
      "Absolute command path \u2014 differs per machine";
  static constexpr const char* kNoPackageReason = "No resolvable package identifier";

  std::string name;
  Transport transport;
  std::map<std::string, ConfigValue> env;
  std::map<std::string, ConfigValue> headers;
  std::string exposure = "routed";
  bool disabled = false;
  // An agent wrote the entry (the store's agent mark) and the user had not made it theirs when
  // it was taken. Such a server arrives switched off and marked, and is not started. Records
  // and setup.json files that do not say so are unmarked.
  bool addedByAgent = false;
  std::optional<Provenance> provenance;
  Portability portability;

  // The store's entry under its name, without provenance and unmarked. A non-empty `url` makes a
  // remote server (a command beside it is dropped); otherwise a local one, which is local-only when
  // its command is an absolute path or names no package. Per-tool overrides are not carried.
  static PortableServer from(const std::string& name, const MCPServerJSON& entry);
  // The entry written back into the store.
  MCPServerJSON toJSON() const;

  bool operator==(const PortableServer&) const = default;
};

}  // namespace varno
