#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Endpoints.hpp"
#include "Models/DiscoverItem.hpp"
#include "Models/InstallablePackage.hpp"
#include "Models/RegistryWire.hpp"
#include "Models/RemoteEndpoint.hpp"

namespace varno {

// One server of the public MCP registry as the application shows and installs it. Its identity
// `id` is its registry name (from() and fromJson() set both; the JSON form carries only
// "name"); equality and hashing cover every field.
struct RegistryServer {
  using Date = std::chrono::system_clock::time_point;

  std::string id;
  std::string name;
  std::string title;
  std::string description;
  std::string version;
  bool isLatest = true;
  std::optional<std::string> repositoryURL;
  std::optional<InstallablePackage> package;
  std::optional<RemoteEndpoint> remote;
  bool isRemoteOnly = false;  // no usable package, but a usable remote
  std::optional<Date> updatedAt;
  std::string author;
  std::optional<std::string> iconURL;

  bool operator==(const RegistryServer&) const = default;

  // Never fails: what cannot be used is dropped.
  static RegistryServer from(const RegistryEntry& entry,
                             const Endpoints& endpoints = Endpoints::shared());

  // A registry timestamp: fractional seconds removed, then an internet date-time.
  static std::optional<Date> parseISO(std::string_view text);

  // Keys equal the field names, absent fields left out, updatedAt as seconds since
  // 2001-01-01 UTC. Decoding requires every other field and throws RecordDecodeError.
  AnyCodable toJson() const;
  static RegistryServer fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno

template <>
struct std::hash<varno::RegistryServer> {
  std::size_t operator()(const varno::RegistryServer& server) const noexcept {
    return std::hash<std::string>()(server.toJson().dump());
  }
};

// Registry servers are items of the Discover screens.
static_assert(varno::DiscoverItem<varno::RegistryServer>);
