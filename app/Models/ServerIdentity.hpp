#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Endpoints.hpp"

namespace varno {

// A human identity for a server, worked out from text alone (no network, no files): from a
// local server's command line, a remote server's endpoint, or a registry name of the form
// "<namespace>/<server>". Icon addresses point at the favicon service or at an owner's avatar
// on the code-hosting service, as the endpoints name them; without those, there is no icon.
//
// Only ASCII letters are upper-cased; registry and package names are ASCII.
struct ServerIdentity {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> iconURL;
  std::optional<std::string> packageIdentifier;  // e.g. "@acme/weather-mcp-server"
  std::optional<std::string> host;

  bool operator==(const ServerIdentity&) const = default;

  static ServerIdentity local(const std::string& command, const std::vector<std::string>& args,
                              const Endpoints& endpoints = Endpoints::shared());
  static ServerIdentity remote(const std::string& url,
                               const Endpoints& endpoints = Endpoints::shared());

  // The package among a command's arguments: the first candidate (not a flag, path, long
  // hexadecimal id or version number, with a letter) that holds "/" or "mcp", else the first
  // candidate; nullopt without candidates.
  static std::optional<std::string> packageIdentifierIn(const std::vector<std::string>& args);

  // From a registry name.
  static std::string friendlyTitle(std::string_view name);
  static std::optional<std::string> authorFromName(std::string_view name);
  static std::optional<std::string> iconURLFor(std::string_view name,
                                               const std::optional<std::string>& repositoryURL,
                                               const Endpoints& endpoints = Endpoints::shared());

  // Split at "-", "_" and spaces, each piece's first letter upper-cased, joined by spaces.
  static std::string titleCase(std::string_view text);
};

}  // namespace varno
