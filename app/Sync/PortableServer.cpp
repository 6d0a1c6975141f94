/*
 * Converts a server between the store's entry and its portable form. PortableServer::from parses
 * each env and header text into a ConfigValue and judges portability, and toJSON renders the
 * values back. The trip back gives a normal form, not the exact entry: empty maps and a false
 * disabled flag are left out, and exposure is filled in.
 */
#include "Sync/PortableServer.hpp"

#include "Models/ServerIdentity.hpp"

namespace varno {
namespace {

std::map<std::string, ConfigValue> parsed(
    const std::optional<std::map<std::string, std::string>>& values) {
  std::map<std::string, ConfigValue> result;
  if (!values) return result;
  for (const auto& [key, text] : *values) result.emplace(key, ConfigValue::parse(text));
  return result;
}

std::optional<std::map<std::string, std::string>> rendered(
    const std::map<std::string, ConfigValue>& values) {
  // An empty map becomes no field at all, so an entry with an empty env and one without env come
  // back alike.
  if (values.empty()) return std::nullopt;
  std::map<std::string, std::string> result;
  for (const auto& [key, value] : values) result.emplace(key, value.rendered());
  return result;
}

}  // namespace

PortableServer PortableServer::from(const std::string& name, const MCPServerJSON& entry) {
  PortableServer server;
  server.name = name;
  if (entry.url && !entry.url->empty()) {
    server.transport = Transport::remote(*entry.url, entry.type);
    server.portability = Portability::portable();
  } else {
    std::string command = entry.command.value_or("");
    std::vector<std::string> args = entry.args.value_or(std::vector<std::string>{});
    // Both checks come before the move into the transport below, which empties command and args. A
    // server that passes both keeps the default, portable.
    if (command.starts_with("/")) {
      server.portability = Portability::localOnly(kAbsolutePathReason);
    } else if (!ServerIdentity::packageIdentifierIn(args)) {
      server.portability = Portability::localOnly(kNoPackageReason);
    }
    server.transport = Transport::local(std::move(command), std::move(args));
  }
  server.env = parsed(entry.env);
  server.headers = parsed(entry.headers);
  server.exposure = entry.exposure.value_or("routed");
  server.disabled = entry.disabled.value_or(false);
  return server;
}

MCPServerJSON PortableServer::toJSON() const {
  MCPServerJSON entry;
  if (transport.kind == Transport::Kind::remote) {
    entry.url = transport.url;
    entry.type = transport.type;
  } else {
    entry.command = transport.command;
    if (!transport.args.empty()) entry.args = transport.args;
  }
  entry.env = rendered(env);
  entry.headers = rendered(headers);
  if (disabled) entry.disabled = true;
  entry.exposure = exposure;
  return entry;
}

}  // namespace varno
