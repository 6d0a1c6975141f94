/*
 * Builds the app's view of a registry server from a wire entry, and converts that view to and from
 * JSON. Building fills gaps with values derived from the server's name and settles on at most one
 * package and one remote. The JSON form holds these settled values, so reading it back repeats
 * none of the choices; only id is rebuilt, from name.
 */
#include "Models/RegistryServer.hpp"

#include <regex>

#include "Models/RegistryModelCoding.hpp"
#include "Models/ServerIdentity.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "Support/ReferenceDate.hpp"

namespace varno {

RegistryServer RegistryServer::from(const RegistryEntry& entry, const Endpoints& endpoints) {
  const ServerWire& wire = entry.server;
  const std::optional<MetaWire::Official> official =
      entry.meta ? entry.meta->official : std::nullopt;
  const std::string friendly = ServerIdentity::friendlyTitle(wire.name);

  RegistryServer server;
  server.id = wire.name;
  server.name = wire.name;
  server.title = wire.title.value_or(friendly);
  server.description = wire.description;
  server.version = wire.version;
  // Only an explicit false marks a server as not latest; missing metadata or a missing flag counts
  // as latest.
  server.isLatest = official && official->isLatest ? *official->isLatest : true;
  if (wire.repository) server.repositoryURL = wire.repository->url;
  if (wire.packages) {
    for (const auto& package : *wire.packages) {
      // The assignment is also the test: a package that cannot be converted leaves nullopt and the
      // loop goes on, so the first usable one wins.
      if ((server.package = InstallablePackage::from(package))) break;
    }
  }
  if (wire.remotes) {
    for (const auto& remote : *wire.remotes) {
      if ((server.remote = RemoteEndpoint::from(remote))) break;
    }
  }
  // Judged by what was converted, not by what was listed: a server whose packages all failed but
  // that has a usable remote is remote only. With neither, this is false.
  server.isRemoteOnly = !server.package && server.remote;
  if (official) {
    // A present but unreadable updatedAt gives no date; publishedAt is no second try.
    if (const auto& stamp = official->updatedAt ? official->updatedAt : official->publishedAt) {
      server.updatedAt = parseISO(*stamp);
    }
  }
  server.author = ServerIdentity::authorFromName(wire.name).value_or(friendly);
  // Reads repositoryURL, so it must come after the repository has been copied above.
  server.iconURL = ServerIdentity::iconURLFor(wire.name, server.repositoryURL, endpoints);
  return server;
}

std::optional<RegistryServer::Date> RegistryServer::parseISO(std::string_view text) {
  static const std::regex fraction("\\.[0-9]+");
  // Cuts the fraction before parsing, without rounding: "10:20:30.987Z" becomes "10:20:30Z".
  const std::string whole = std::regex_replace(std::string(text), fraction, "");
  const auto moment = internetDateTime::parse(whole);
  if (!moment) return std::nullopt;
  return Date(*moment);
}

AnyCodable RegistryServer::toJson() const {
  AnyCodable json{{"name", name},
                  {"title", title},
                  {"description", description},
                  {"version", version},
                  {"isLatest", isLatest},
                  {"isRemoteOnly", isRemoteOnly},
                  {"author", author}};
  coding::putIfPresent(json, "repositoryURL", repositoryURL);
  if (package) json["package"] = package->toJson();
  if (remote) json["remote"] = remote->toJson();
  // Stored as a number of seconds, not as text, which is why fromJson insists on a number.
  if (updatedAt) json["updatedAt"] = referenceDate::secondsSinceReference(*updatedAt);
  coding::putIfPresent(json, "iconURL", iconURL);
  return json;
}

RegistryServer RegistryServer::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  RegistryServer server;
  server.name = requiredString(json, "name", path);
  // The JSON has no id key; from sets both fields to the wire name, so the name restores it.
  server.id = server.name;
  server.title = requiredString(json, "title", path);
  server.description = requiredString(json, "description", path);
  server.version = requiredString(json, "version", path);
  server.isLatest = requiredBool(json, "isLatest", path);
  server.repositoryURL = optionalString(json, "repositoryURL", path);
  if (const auto* member = optionalMember(json, "package")) {
    server.package = InstallablePackage::fromJson(*member, memberPath(path, "package"));
  }
  if (const auto* member = optionalMember(json, "remote")) {
    server.remote = RemoteEndpoint::fromJson(*member, memberPath(path, "remote"));
  }
  // Taken as stored, not worked out again from package and remote.
  server.isRemoteOnly = requiredBool(json, "isRemoteOnly", path);
  if (const auto* member = optionalMember(json, "updatedAt")) {
    const auto datePath = memberPath(path, "updatedAt");
    if (!member->is_number()) throw RecordDecodeError(datePath + " must be a number");
    server.updatedAt = referenceDate::fromSecondsSinceReference(member->get<double>());
    // A number that yields no date fails the whole decode, unlike an unreadable registry stamp in
    // from, which just leaves the date absent.
    if (!server.updatedAt) throw RecordDecodeError(datePath + " is out of range");
  }
  server.author = requiredString(json, "author", path);
  server.iconURL = optionalString(json, "iconURL", path);
  return server;
}

}  // namespace varno
