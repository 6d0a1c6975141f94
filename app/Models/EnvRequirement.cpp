/*
 * Converts one requirement to JSON and back under the same five keys, so toJson and fromJson must
 * change together.
 */
#include "Models/EnvRequirement.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable EnvRequirement::toJson() const {
  AnyCodable json{{"name", name},
                  {"description", description},
                  {"isRequired", isRequired},
                  {"isSecret", isSecret}};
  coding::putIfPresent(json, "defaultValue", defaultValue);
  return json;
}

EnvRequirement EnvRequirement::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  // The values fill the struct by position, so their order must match the field declarations;
  // swapping name and description would still compile.
  return EnvRequirement{requiredString(json, "name", path),
                        requiredString(json, "description", path),
                        requiredBool(json, "isRequired", path), requiredBool(json, "isSecret", path),
                        optionalString(json, "defaultValue", path)};
}

}  // namespace varno
