/*
 * Composes each start failure's message up front; the two path failures carry an empty call and
 * errno 0.
 */
#include "VaultBroker/BrokerError.hpp"

#include <cstring>

namespace varno {

// Takes errno as an argument, since a caller's cleanup close() could overwrite it.
BrokerError BrokerError::posix(const std::string& call, int errorNumber) {
  return BrokerError(Kind::posix, call + " failed: " + std::strerror(errorNumber), call,
                     errorNumber);
}

BrokerError BrokerError::pathTooLong(const std::string& path) {
  return BrokerError(Kind::pathTooLong, "socket path too long for sun_path: " + path, {}, 0);
}

BrokerError BrokerError::inUse(const std::string& path) {
  return BrokerError(Kind::inUse, "another broker is listening on " + path, {}, 0);
}

}  // namespace varno
