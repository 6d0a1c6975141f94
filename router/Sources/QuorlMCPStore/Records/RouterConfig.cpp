/*
 * Converts the whole router configuration to and from JSON, handing each server and namespace to
 * its own record type. Reading passes every entry its dotted path, so an error deep inside an
 * entry names the place from the top.
 */
#include "QuorlMCPStore/Records/RouterConfig.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable RouterConfig::toJson() const {
  AnyCodable servers = AnyCodable::object();
  for (const auto& [name, entry] : mcpServers) servers[name] = entry.toJson();
  AnyCodable json = AnyCodable::object();
  json["mcpServers"] = std::move(servers);
  // An empty map is still written as an empty object; only an absent one leaves the member out.
  if (namespaces) {
    AnyCodable map = AnyCodable::object();
    for (const auto& [name, group] : *namespaces) map[name] = group.toJson();
    json["namespaces"] = std::move(map);
  }
  return json;
}

RouterConfig RouterConfig::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  RouterConfig config;
  const auto& servers = requiredMember(json, "mcpServers", "");
  requireObject(servers, "mcpServers");
  for (const auto& [name, value] : servers.items()) {
    config.mcpServers.emplace(name, ServerEntry::fromJson(value, memberPath("mcpServers", name)));
  }
  if (const auto* member = optionalMember(json, "namespaces")) {
    requireObject(*member, "namespaces");
    // Created before the loop, so an empty object reads as an empty map rather than as absent.
    config.namespaces.emplace();
    for (const auto& [name, value] : member->items()) {
      config.namespaces->emplace(name, Namespace::fromJson(value, memberPath("namespaces", name)));
    }
  }
  return config;
}

}  // namespace varno
