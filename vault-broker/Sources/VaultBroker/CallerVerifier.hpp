#pragma once

#include <cstdint>

#include "VaultBroker/CallerIdentity.hpp"

namespace varno {

// Tells who a connection's peer is. Called once per connection on that connection's thread,
// possibly from several threads at once; never throws.
class CallerVerifier {
 public:
  virtual ~CallerVerifier() = default;
  virtual CallerIdentity verify(std::int32_t pid, std::uint32_t uid) const = 0;
};

// Declares every caller untrusted.
class UntrustedCallerVerifier final : public CallerVerifier {
 public:
  CallerIdentity verify(std::int32_t pid, std::uint32_t uid) const override {
    return {pid, uid, false, std::nullopt};
  }
};

}  // namespace varno
