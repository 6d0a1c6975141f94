/*
 * Converts a server group to and from JSON, leaving an absent description out when writing and
 * requiring the server list when reading.
 */
#include "QuorlMCPStore/Records/Namespace.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable Namespace::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["servers"] = servers;
  coding::putIfPresent(json, "description", description);
  return json;
}

Namespace Namespace::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  // Fills the members by position, so the order must match their declaration.
  return Namespace{
      decodeStringList(requiredMember(json, "servers", path), memberPath(path, "servers")),
      optionalString(json, "description", path),
  };
}

}  // namespace varno
