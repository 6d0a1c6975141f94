#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/Sha256Digest.hpp"

namespace varno {

std::string serverDefinitionDigest(const ServerInfo& server) {
  WorkCounters::countDefinitionDigest();
  // One JSON object with sorted keys: equal definitions give equal bytes, and no value can pass
  // for another field's.
  AnyCodable definition = AnyCodable::object();
  definition["command"] = server.command;
  definition["args"] = server.args;
  definition["env"] = server.env;
  definition["url"] = server.url ? AnyCodable(*server.url) : AnyCodable();
  definition["headers"] = server.headers;
  definition["type"] = server.type ? AnyCodable(*server.type) : AnyCodable();
  // Only when chosen, so a definition without one keeps the digest it always had.
  if (server.cwd) definition["cwd"] = *server.cwd;
  return sha256Digest(compactJson(definition));
}

bool isSameServerDefinition(const ServerInfo& a, const ServerInfo& b) {
  return a.command == b.command && a.args == b.args && a.env == b.env && a.url == b.url &&
         a.headers == b.headers && a.type == b.type && a.cwd == b.cwd;
}

}  // namespace varno
