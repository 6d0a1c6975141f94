/*
 * Converts tools, tool lists and tool call results to and from JSON. Each fromJson first insists
 * on an object, then fetches and checks its members through the small helpers, which throw
 * MCPResultDecodeError naming what is wrong. Members it does not look up are dropped, so they do
 * not survive a round trip through toJson.
 */
#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCP/Client/MCPListToolsResult.hpp"
#include "QuorlMCP/Client/MCPResultDecodeError.hpp"
#include "QuorlMCP/Client/MCPTool.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {
// The JSON read here comes from parseJson, so its numbers are already normalised and values are
// taken as they are.
namespace {

void requireObject(const AnyCodable& json, const char* record) {
  if (!json.is_object()) {
    throw MCPResultDecodeError(std::string(record) + " is not a JSON object");
  }
}

const AnyCodable& requiredMember(const AnyCodable& object, const char* key) {
  const AnyCodable* value = coding::optionalMember(object, key);
  if (value == nullptr) throw MCPResultDecodeError(std::string("Missing member \"") + key + "\"");
  return *value;
}

// Never returns, so the code after a failed type check can read the value as the type it wants.
[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw MCPResultDecodeError(std::string("Member \"") + key + "\" is not " + expected);
}

}  // namespace

AnyCodable MCPTool::toJson() const {
  AnyCodable out = AnyCodable::object();
  out["name"] = name;
  // An unset optional is left out rather than written as null.
  if (description) out["description"] = *description;
  if (inputSchema) out["inputSchema"] = *inputSchema;
  return out;
}

MCPTool MCPTool::fromJson(const AnyCodable& json) {
  requireObject(json, "A tool");
  MCPTool tool;
  const AnyCodable& name = requiredMember(json, "name");
  if (!name.is_string()) wrongType("name", "a string");
  tool.name = name.get<std::string>();
  if (const AnyCodable* description = coding::optionalMember(json, "description")) {
    if (!description->is_string()) wrongType("description", "a string");
    tool.description = description->get<std::string>();
  }
  if (const AnyCodable* schema = coding::optionalMember(json, "inputSchema")) {
    // The schema is copied whatever its JSON type; unlike the name and description, it gets no
    // type check here.
    tool.inputSchema = *schema;
  }
  return tool;
}

AnyCodable MCPListToolsResult::toJson() const {
  AnyCodable list = AnyCodable::array();
  for (const MCPTool& tool : tools) list.push_back(tool.toJson());
  AnyCodable out = AnyCodable::object();
  out["tools"] = std::move(list);
  return out;
}

MCPListToolsResult MCPListToolsResult::fromJson(const AnyCodable& json) {
  requireObject(json, "A tools/list result");
  const AnyCodable& tools = requiredMember(json, "tools");
  if (!tools.is_array()) wrongType("tools", "an array");
  MCPListToolsResult result;
  result.tools.reserve(tools.size());
  // One malformed tool fails the whole list: its exception passes through and the tools already
  // decoded are discarded.
  for (const AnyCodable& tool : tools) result.tools.push_back(MCPTool::fromJson(tool));
  return result;
}

AnyCodable MCPCallToolResult::toJson() const {
  AnyCodable out = AnyCodable::object();
  // Written even when there are no items, as {"content": []}, because fromJson refuses a result
  // without this member.
  out["content"] = AnyCodable::array();
  for (const AnyCodable& item : content) out["content"].push_back(item);
  if (isError) out["isError"] = *isError;
  return out;
}

MCPCallToolResult MCPCallToolResult::fromJson(AnyCodable json) {
  requireObject(json, "A tools/call result");
  // Presence and type are settled through this const reference before the items are taken for
  // moving below.
  const AnyCodable& found = requiredMember(json, "content");
  if (!found.is_array()) wrongType("content", "an array");
  // The items are moved out: a tool's result can be large, and `json` is this call's own.
  AnyCodable& content = json["content"];
  MCPCallToolResult result;
  result.content.reserve(content.size());
  for (AnyCodable& item : content) result.content.push_back(std::move(item));
  // An absent flag leaves isError unset, which stays distinct from an explicit false, and toJson
  // keeps that difference.
  if (const AnyCodable* isError = coding::optionalMember(json, "isError")) {
    if (!isError->is_boolean()) wrongType("isError", "a boolean");
    result.isError = isError->get<bool>();
  }
  return result;
}

}  // namespace varno
