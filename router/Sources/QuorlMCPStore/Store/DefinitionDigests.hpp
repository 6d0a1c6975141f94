#pragma once

#include <map>
#include <mutex>
#include <string>

#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

// The digest of each server's definition (serverDefinitionDigest), made again only when the
// definition it was made from changes: a reload or a child start then compares a few fields
// instead of encoding and hashing every stored entry. Safe to use from several threads.
class DefinitionDigests {
 public:
  std::string of(const ServerInfo& server);

 private:
  // Past this many names (servers added and removed over a long session) the kept digests are
  // dropped and made again as asked.
  static constexpr std::size_t kMostKept = 4096;

  struct Known {
    ServerInfo definition;  // only the fields the digest covers
    std::string digest;
  };
  std::mutex mutex_;
  std::map<std::string, Known> byName_;
};

}  // namespace varno
