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
  // For the installed router that is not trusted because it was started with a variable that
  // changes its own code (CodeChoosingVariables::changesTheProgramItself): that variable's name.
  std::optional<std::string> startedWith = std::nullopt;

  // Why the caller is not trusted and what the user can do about it, when that is known:
  // "started with LD_PRELOAD: start the client without it". None otherwise.
  std::optional<std::string> distrustCause() const {
    if (trusted || !startedWith) return std::nullopt;
    return "started with " + *startedWith + ": start the client without it";
  }

  friend bool operator==(const CallerIdentity&, const CallerIdentity&) = default;
};

}  // namespace varno
