/*
 * Turns the parsed JSON of a registry list reply into the wire structs, with one reader function
 * per kind of object. RegistryListResponse::fromJson starts at the top and the readers call each
 * other downwards, from entry to server to packages and remotes and on to their arguments,
 * variables and headers. Each reader is handed the path of its own object, so an error deep in the
 * tree can say where it arose. Nothing here catches an exception, so one bad entry means no
 * response at all, even if the entries before it were read.
 */
#include "Models/RegistryWire.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {
namespace {

using namespace coding;

// A member that, when present and not null, must be an array; each element read by `read`.
template <typename T, typename Read>
std::optional<std::vector<T>> optionalArray(const AnyCodable& object, std::string_view key,
                                            std::string_view path, Read read) {
  // A missing or null member gives nullopt, but an empty array gives a present, empty vector, so
  // callers can tell the two apart.
  const auto* member = optionalMember(object, key);
  if (!member) return std::nullopt;
  const auto arrayPath = memberPath(path, key);
  if (!member->is_array()) throw RecordDecodeError(arrayPath + " must be an array");
  std::vector<T> items;
  for (std::size_t i = 0; i < member->size(); ++i) {
    // The index becomes part of the path: the second element of "headers" is read under a path
    // ending in "headers[1]". If `read` throws, the items gathered so far are discarded.
    items.push_back(read((*member)[i], arrayPath + "[" + std::to_string(i) + "]"));
  }
  return items;
}

// An empty object passes, since all three members are optional; an element that is not an object
// throws.
ArgWire argFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  // The values are matched to fields by position. All three have the same type, so a changed order
  // in ArgWire would still compile and silently swap them.
  return ArgWire{optionalString(json, "type", path), optionalString(json, "value", path),
                 optionalString(json, "name", path)};
}

EnvVarWire envVarFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  // The flags stay optional here, which keeps "not stated" distinct from false; choosing a default
  // is left to the code that uses the wire struct.
  return EnvVarWire{requiredString(json, "name", path), optionalString(json, "description", path),
                    optionalBool(json, "isRequired", path), optionalBool(json, "isSecret", path),
                    optionalString(json, "default", path)};
}

HeaderWire headerFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  // "value" and "default" are kept apart at this stage; RemoteEndpoint::from later picks one of
  // them. They are neighbours of the same type, so their order must follow HeaderWire.
  return HeaderWire{requiredString(json, "name", path), optionalString(json, "description", path),
                    optionalBool(json, "isRequired", path), optionalBool(json, "isSecret", path),
                    optionalString(json, "value", path), optionalString(json, "default", path)};
}

PackageWire packageFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  PackageWire package;
  package.registryType = optionalString(json, "registryType", path);
  package.identifier = optionalString(json, "identifier", path);
  package.version = optionalString(json, "version", path);
  package.runtimeHint = optionalString(json, "runtimeHint", path);
  package.runtimeArguments = optionalArray<ArgWire>(json, "runtimeArguments", path, argFromJson);
  package.packageArguments = optionalArray<ArgWire>(json, "packageArguments", path, argFromJson);
  package.environmentVariables =
      optionalArray<EnvVarWire>(json, "environmentVariables", path, envVarFromJson);
  return package;
}

RemoteWire remoteFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  RemoteWire remote;
  remote.type = optionalString(json, "type", path);
  // The only member a remote must have. Without it the whole reply fails, not just this remote.
  remote.url = requiredString(json, "url", path);
  remote.headers = optionalArray<HeaderWire>(json, "headers", path, headerFromJson);
  return remote;
}

ServerWire serverFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  ServerWire server;
  server.name = requiredString(json, "name", path);
  server.description = requiredString(json, "description", path);
  server.title = optionalString(json, "title", path);
  server.version = requiredString(json, "version", path);
  server.packages = optionalArray<PackageWire>(json, "packages", path, packageFromJson);
  server.remotes = optionalArray<RemoteWire>(json, "remotes", path, remoteFromJson);
  // "repository": {} gives a present Repo with two empty members, whereas a missing or null key
  // leaves the repository itself empty.
  if (const auto* repo = optionalMember(json, "repository")) {
    const auto repoPath = memberPath(path, "repository");
    requireObject(*repo, repoPath);
    server.repository = ServerWire::Repo{optionalString(*repo, "url", repoPath),
                                         optionalString(*repo, "source", repoPath)};
  }
  return server;
}

MetaWire metaFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  MetaWire meta;
  // The key contains dots and a slash but is a single member name, not a route through nested
  // objects. Without it the result is a MetaWire whose `official` is empty.
  if (const auto* official = optionalMember(json, MetaWire::officialKey)) {
    const auto officialPath = memberPath(path, MetaWire::officialKey);
    requireObject(*official, officialPath);
    meta.official = MetaWire::Official{
        optionalString(*official, "status", officialPath),
        optionalBool(*official, "isLatest", officialPath),
        optionalString(*official, "updatedAt", officialPath),
        optionalString(*official, "publishedAt", officialPath)};
  }
  return meta;
}

RegistryEntry entryFromJson(const AnyCodable& json, const std::string& path) {
  requireObject(json, path);
  RegistryEntry entry;
  entry.server = serverFromJson(requiredMember(json, "server", path), memberPath(path, "server"));
  if (const auto* meta = optionalMember(json, "_meta")) {
    entry.meta = metaFromJson(*meta, memberPath(path, "_meta"));
  }
  return entry;
}

}  // namespace

RegistryListResponse RegistryListResponse::fromJson(const AnyCodable& json) {
  requireObject(json, "");
  RegistryListResponse response;
  // The list has to be present even when there is nothing to show: an empty array is a valid
  // reply, a missing one is an error.
  const auto& servers = requiredMember(json, "servers", "");
  if (!servers.is_array()) throw RecordDecodeError("servers must be an array");
  for (std::size_t i = 0; i < servers.size(); ++i) {
    response.servers.push_back(entryFromJson(servers[i], "servers[" + std::to_string(i) + "]"));
  }
  if (const auto* metadata = optionalMember(json, "metadata")) {
    requireObject(*metadata, "metadata");
    PageMeta page;
    page.nextCursor = optionalString(*metadata, "nextCursor", "metadata");
    if (const auto* count = optionalMember(*metadata, "count")) {
      // The count is only decoded; it is not compared with the number of servers read.
      page.count = decodeInt64(*count, "metadata.count");
    }
    response.metadata = page;
  }
  return response;
}

}  // namespace varno
