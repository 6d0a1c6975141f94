#include "QuorlMCPOps/HarvestResult.hpp"

#include "QuorlMCPStore/RecordCoding.hpp"
#include "QuorlMCPStore/RecordDecodeError.hpp"

namespace varno {

AnyCodable HarvestResult::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["server"] = server;
  json["toolCount"] = toolCount;
  json["ok"] = ok;
  coding::putIfPresent(json, "error", error);
  return json;
}

HarvestResult HarvestResult::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  const AnyCodable& count = requiredMember(json, "toolCount", "");
  if (!count.is_number_integer()) {
    throw RecordDecodeError("Expected an integer at \"toolCount\" but found " +
                            std::string(count.type_name()));
  }
  return HarvestResult{requiredString(json, "server", ""), count.get<std::int64_t>(),
                       requiredBool(json, "ok", ""), optionalString(json, "error", "")};
}

}  // namespace varno
