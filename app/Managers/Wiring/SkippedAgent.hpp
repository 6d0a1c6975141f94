#pragma once

#include <string>

#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/WiringError.hpp"

namespace varno {

// A client that onboarding could not wire because one of its files cannot be used.
struct SkippedAgent {
  std::string agentID;      // the client's ClientProfile id
  std::string displayName;  // the client's display name
  std::string fileName;     // the error's file name
  std::string path;         // the error's file path
  std::string serversKey;   // the error's servers key path, joined with "."
  std::string reason;       // the error's reason

  // The record for a client whose wiring failed with WiringError::Kind::unparseableConfig.
  static SkippedAgent from(const ClientProfile& profile, const WiringError& error) {
    return {profile.id,   profile.displayName, error.fileName(),
            error.path(), error.serversKey(),  error.reason()};
  }

  friend bool operator==(const SkippedAgent&, const SkippedAgent&) = default;
};

}  // namespace varno
