/*
 * Builds the errors through one named factory for each kind, all ending in the private
 * constructor. Each factory composes its message before it moves the path and reason into the
 * error; in the other order the message would be built from moved-from strings.
 */
#include "VarnoControlPlane/ControlPlaneError.hpp"

#include <utility>

namespace varno {

// The message goes only to the base class, which keeps its own copy for what(); path and reason
// are stored apart so that callers need not take the text apart.
ControlPlaneError::ControlPlaneError(Kind kind, std::string path, std::string reason,
                                     const std::string& message)
    : std::runtime_error(message),
      kind_(kind),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

ControlPlaneError ControlPlaneError::unreadable(std::string path) {
  const auto message = "Couldn't read " + path + "; left it untouched to avoid data loss.";
  return ControlPlaneError(Kind::unreadable, std::move(path), {}, message);
}

ControlPlaneError ControlPlaneError::writeFailed(std::string path, std::string reason) {
  const auto message = "Couldn't write " + path + ": " + reason;
  return ControlPlaneError(Kind::writeFailed, std::move(path), std::move(reason), message);
}

// The reason is printed after the arrow, where a reader expects the link's destination: path "/a"
// and reason "x" give "Couldn't create symlink at /a → x."
ControlPlaneError ControlPlaneError::symlinkFailed(std::string path, std::string reason) {
  const auto message = "Couldn't create symlink at " + path + " \u2192 " + reason + ".";
  return ControlPlaneError(Kind::symlinkFailed, std::move(path), std::move(reason), message);
}

ControlPlaneError ControlPlaneError::backupFailed(std::string path, std::string reason) {
  const auto message = "Couldn't back up " + path + ": " + reason;
  return ControlPlaneError(Kind::backupFailed, std::move(path), std::move(reason), message);
}

ControlPlaneError ControlPlaneError::conflictSkipped(std::string path) {
  const auto message = "Skipped " + path +
                       ": a file or folder of that name already exists and isn't managed by Varno.";
  return ControlPlaneError(Kind::conflictSkipped, std::move(path), {}, message);
}

}  // namespace varno
