/*
 * Returns a server's digest, reusing the one kept under its name while the definition still
 * matches. Encoding and hashing run outside the lock, so threads may compute the same digest at
 * once; the last one to finish is kept.
 */
#include "QuorlMCPStore/Store/DefinitionDigests.hpp"

#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"

namespace varno {

std::string DefinitionDigests::of(const ServerInfo& server) {
  {
    std::lock_guard lock(mutex_);
    const auto known = byName_.find(server.name);
    if (known != byName_.end() && isSameServerDefinition(known->second.definition, server)) {
      return known->second.digest;
    }
  }
  std::string digest = serverDefinitionDigest(server);
  ServerInfo definition;
  definition.name = server.name;
  definition.command = server.command;
  definition.args = server.args;
  definition.env = server.env;
  definition.url = server.url;
  definition.headers = server.headers;
  definition.type = server.type;
  std::lock_guard lock(mutex_);
  // Replacing a known name does not grow the map, so only a new name can trigger the clearing.
  if (byName_.size() >= kMostKept && !byName_.contains(server.name)) byName_.clear();
  byName_.insert_or_assign(server.name, Known{std::move(definition), digest});
  return digest;
}

}  // namespace varno
