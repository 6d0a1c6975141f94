#pragma once

#include <stdexcept>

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
  virtual void push(const PortableSetup& setup) = 0;
  // Throws SyncEngineError::disabled while off.
  virtual PortableSetup pull() = 0;
};

}  // namespace varno
