#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sync/PortableSetup.hpp"

namespace varno {

// A pull was asked while sync is off.
class SyncEngineError : public std::runtime_error {
 public:
  enum class Kind { disabled };

  static SyncEngineError disabled() { return SyncEngineError(); }
  Kind kind() const { return Kind::disabled; }

 private:
  SyncEngineError() : std::runtime_error("sync is off") {}
};

// Synchronisation of the setup between computers. push and pull may block on the network or the
// disk, so callers run them off the main thread, one after the other.
class SyncEngine {
 public:
  virtual ~SyncEngine() = default;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  // The setup is taken: its texts (skills can be megabytes) move on instead of being copied.
  virtual void push(PortableSetup setup) = 0;
  // Throws SyncEngineError::disabled while off.
  virtual PortableSetup pull() = 0;
  // The same pull handed to `each` a part at a time (what one record holds: a server, a rule, a
  // skill, …), so it need not be held together; returns the records left out because they did
  // not read. What `each` throws ends the pull, and the next one hands the same changes again.
  // By default the whole pull() as one part.
  virtual std::vector<std::string> pullEach(const std::function<void(PortableSetup part)>& each) {
    PortableSetup pulled = pull();
    std::vector<std::string> unreadable = std::move(pulled.unreadableRecords);
    pulled.unreadableRecords.clear();
    each(std::move(pulled));
    return unreadable;
  }
};

}  // namespace varno
