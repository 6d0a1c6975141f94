/*
 * Turns a harvest outcome into a JSON object and back, keeping optional members out of the output
 * when they say nothing.
 */
#include "QuorlMCPOps/HarvestResult.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable HarvestResult::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["server"] = server;
  json["toolCount"] = toolCount;
  json["ok"] = ok;
  coding::putIfPresent(json, "error", error);
  if (credentialRefused) json["credentialRefused"] = true;
  return json;
}

HarvestResult HarvestResult::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  // Read first: a record with several faults reports this one.
  const std::int64_t toolCount = requiredInt64(json, "toolCount", "");
  HarvestResult result{requiredString(json, "server", ""), toolCount, requiredBool(json, "ok", ""),
                       optionalString(json, "error", "")};
  // Unlike the members above, this one may be missing: without it, or with a value that is no
  // boolean, the result keeps credentialRefused false instead of throwing.
  if (const AnyCodable* refused = optionalMember(json, "credentialRefused")) {
    result.credentialRefused = refused->is_boolean() && refused->get<bool>();
  }
  return result;
}

}  // namespace varno
