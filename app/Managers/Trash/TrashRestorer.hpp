#pragma once

#include <functional>
#include <map>
#include <string>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {

// Gives trashed items back to the managers that own them. Each call writes the item into the
// store and tells whether the item is back; the trash keeps its record otherwise, so a failed
// restore never costs the user the item.
class TrashRestorer {
 public:
  // Keeps the item a put-back replaces in the Trash, as replaced: its kind, its display name and
  // its encoded payload. False when the Trash could not take it; the put-back then changes
  // nothing.
  using KeepReplaced =
      std::function<bool(TrashKind kind, const std::string& name, const std::string& payload)>;

  virtual ~TrashRestorer() = default;

  // A deleted item comes back under a name that does not clash.
  virtual bool restoreServer(const std::string& name, const ServerEntry& entry) = 0;
  // A folder skill comes back with every other file its payload holds, each with its mode.
  virtual bool restoreSkill(const SkillPayload& payload) = 0;
  virtual bool restoreRule(const std::string& filename, const std::string& content, bool isActive,
                           bool isGlobal) = 0;

  // A replaced item goes back in its place; what holds its name now is handed to `keep` first
  // (nothing is kept when it is the same). With nothing in its place it comes back as a deleted
  // one does.
  virtual bool putBackServer(const std::string& name, const ServerEntry& entry,
                             const KeepReplaced& keep) = 0;
  virtual bool putBackSkill(const SkillPayload& payload, const KeepReplaced& keep) = 0;
  virtual bool putBackRule(const std::string& filename, const std::string& content, bool isActive,
                           bool isGlobal, const KeepReplaced& keep) = 0;
};

}  // namespace varno
