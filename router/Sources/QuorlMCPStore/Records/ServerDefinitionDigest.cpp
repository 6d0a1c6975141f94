#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/Sha256Digest.hpp"

namespace varno {

std::string serverDefinitionDigest(const ServerInfo& server) {
  // One JSON object with sorted keys: equal definitions give equal bytes, and no value can pass
  // for another field's.
  AnyCodable definition = AnyCodable::object();
  definition["command"] = server.command;
  definition["args"] = server.args;
  definition["env"] = server.env;
  definition["url"] = server.url ? AnyCodable(*server.url) : AnyCodable();
  definition["headers"] = server.headers;
  definition["type"] = server.type ? AnyCodable(*server.type) : AnyCodable();
  return sha256Digest(compactJson(definition));
}

}  // namespace varno
