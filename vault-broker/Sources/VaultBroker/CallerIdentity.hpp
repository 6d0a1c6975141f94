#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace varno {

// Who is at the other end of a broker connection.
struct CallerIdentity {
  // -1 when the peer's process could not be learnt.
  std::int32_t pid = -1;
  // 0 when the peer's user could not be learnt (which never makes a caller trusted).
  std::uint32_t uid = 0;
  // Whether the caller is the genuine installed router (or this very process).
  bool trusted = false;
  // The caller's program name, when it could be read.
  std::optional<std::string> signingID;

  friend bool operator==(const CallerIdentity&, const CallerIdentity&) = default;
};

}  // namespace varno
