/*
 * Reads and writes one tool definition as JSON, where only the name is required.
 */
#include "QuorlMCPStore/Records/ToolDefinition.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable ToolDefinition::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["name"] = name;
  coding::putIfPresent(json, "description", description);
  // A schema that holds JSON null is left out just like an absent one, so the two look the same
  // once written.
  if (inputSchema && !inputSchema->is_null()) json["inputSchema"] = *inputSchema;
  return json;
}

ToolDefinition ToolDefinition::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  ToolDefinition tool{requiredString(json, "name", ""), optionalString(json, "description", ""),
                      std::nullopt};
  if (const auto* schema = optionalMember(json, "inputSchema")) tool.inputSchema = *schema;
  return tool;
}

}  // namespace varno
