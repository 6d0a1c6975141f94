#include "QuorlMCPOps/ServerListInfo.hpp"

#include "QuorlMCPStore/RecordCoding.hpp"
#include "QuorlMCPStore/RecordDecodeError.hpp"

namespace varno {

AnyCodable ServerListInfo::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["name"] = name;
  json["description"] = description;
  json["active"] = active;
  json["warm"] = warm;
  json["toolCount"] = toolCount;
  json["state"] = state.toJson();
  coding::putIfPresent(json, "error", error);
  return json;
}

ServerListInfo ServerListInfo::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  const AnyCodable& count = requiredMember(json, "toolCount", "");
  if (!count.is_number_integer()) {
    throw RecordDecodeError("Expected an integer at \"toolCount\" but found " +
                            std::string(count.type_name()));
  }
  return ServerListInfo{
      requiredString(json, "name", ""), requiredString(json, "description", ""),
      requiredBool(json, "active", ""), requiredBool(json, "warm", ""),
      count.get<std::int64_t>(),        DiscoveryState::fromJson(requiredMember(json, "state", "")),
      optionalString(json, "error", "")};
}

}  // namespace varno
