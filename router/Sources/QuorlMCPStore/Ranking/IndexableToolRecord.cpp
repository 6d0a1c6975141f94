/*
 * Writes a record as a JSON object of four strings and reads it back; id() is left out because the
 * server and tool names rebuild it.
 */
#include "QuorlMCPStore/Ranking/IndexableToolRecord.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable IndexableToolRecord::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["name"] = name;
  json["description"] = description;
  json["serverName"] = serverName;
  json["schemaJSON"] = schemaJSON.str();
  return json;
}

IndexableToolRecord IndexableToolRecord::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  // Initialised by position, so the order must match the field declarations.
  return IndexableToolRecord{
      requiredString(json, "name", ""),
      requiredString(json, "description", ""),
      requiredString(json, "serverName", ""),
      requiredString(json, "schemaJSON", ""),
  };
}

}  // namespace varno
