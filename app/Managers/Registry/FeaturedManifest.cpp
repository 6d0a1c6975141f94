/*
 * Converts the manifest to JSON and back: an absent title is left out when writing, while reading
 * insists on an object with a list of servers.
 */
#include "Managers/Registry/FeaturedManifest.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable FeaturedManifest::toJson() const {
  AnyCodable json{{"servers", servers}};
  coding::putIfPresent(json, "title", title);
  return json;
}

FeaturedManifest FeaturedManifest::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  return FeaturedManifest{optionalString(json, "title", ""),
                          decodeStringList(requiredMember(json, "servers", ""), "servers")};
}

}  // namespace varno
