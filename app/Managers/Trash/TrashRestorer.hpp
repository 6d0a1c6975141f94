#pragma once

#include <string>

#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// Gives trashed items back to the managers that own them. Each call writes the item into the
// store under a name that does not clash and tells whether the item is back; the trash keeps
// its record otherwise, so a failed restore never costs the user the item.
class TrashRestorer {
 public:
  virtual ~TrashRestorer() = default;

  virtual bool restoreServer(const std::string& name, const ServerEntry& entry) = 0;
  virtual bool restoreSkill(const std::string& filename, const std::string& content) = 0;
  virtual bool restoreRule(const std::string& filename, const std::string& content, bool isActive,
                           bool isGlobal) = 0;
};

}  // namespace varno
