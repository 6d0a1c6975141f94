#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

// The registry's list reply exactly as the application reads it (read only, never written).
// Keys not listed are ignored; an optional key may be missing or null; a missing or null
// required key, or a value of the wrong JSON type anywhere, fails the whole reply with
// RecordDecodeError naming the member.
namespace varno {

struct ArgWire {
  std::optional<std::string> type;
  std::optional<std::string> value;
  std::optional<std::string> name;
};

struct EnvVarWire {
  std::string name;
  std::optional<std::string> description;
  std::optional<bool> isRequired;
  std::optional<bool> isSecret;
  std::optional<std::string> defaultValue;  // the key "default"
};

struct HeaderWire {
  std::string name;
  std::optional<std::string> description;
  std::optional<bool> isRequired;
  std::optional<bool> isSecret;
  std::optional<std::string> value;
  std::optional<std::string> defaultValue;  // the key "default"
};

struct PackageWire {
  std::optional<std::string> registryType;
  std::optional<std::string> identifier;
  std::optional<std::string> version;
  std::optional<std::string> runtimeHint;
  std::optional<std::vector<ArgWire>> runtimeArguments;
  std::optional<std::vector<ArgWire>> packageArguments;
  std::optional<std::vector<EnvVarWire>> environmentVariables;
};

struct RemoteWire {
  std::optional<std::string> type;
  std::string url;
  std::optional<std::vector<HeaderWire>> headers;
};

struct ServerWire {
  struct Repo {
    std::optional<std::string> url;
    std::optional<std::string> source;
  };

  std::string name;
  std::string description;
  std::optional<std::string> title;
  std::string version;
  std::optional<std::vector<PackageWire>> packages;
  std::optional<std::vector<RemoteWire>> remotes;
  std::optional<Repo> repository;
};

struct MetaWire {
  // The registry's official metadata, under officialKey.
  struct Official {
    std::optional<std::string> status;
    std::optional<bool> isLatest;
    std::optional<std::string> updatedAt;
    std::optional<std::string> publishedAt;
  };

  static constexpr std::string_view officialKey = "io.modelcontextprotocol.registry/official";

  std::optional<Official> official;
};

struct RegistryEntry {
  ServerWire server;
  std::optional<MetaWire> meta;  // the key "_meta"
};

struct RegistryListResponse {
  struct PageMeta {
    std::optional<std::string> nextCursor;
    std::optional<std::int64_t> count;
  };

  std::vector<RegistryEntry> servers;
  std::optional<PageMeta> metadata;

  static RegistryListResponse fromJson(const AnyCodable& json);
};

}  // namespace varno
