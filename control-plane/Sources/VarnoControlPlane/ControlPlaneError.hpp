#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// The error of the control plane's operations on the user's files. what() is the message the
// user sees.
class ControlPlaneError : public std::runtime_error {
 public:
  enum class Kind { unreadable, writeFailed, symlinkFailed, backupFailed, conflictSkipped };

  static ControlPlaneError unreadable(std::string path);
  static ControlPlaneError writeFailed(std::string path, std::string reason);
  static ControlPlaneError symlinkFailed(std::string path, std::string reason);
  static ControlPlaneError backupFailed(std::string path, std::string reason);
  static ControlPlaneError conflictSkipped(std::string path);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // Empty for the kinds that carry no reason.
  const std::string& reason() const { return reason_; }
  std::string errorDescription() const { return what(); }

 private:
  ControlPlaneError(Kind kind, std::string path, std::string reason, const std::string& message);

  Kind kind_;
  std::string path_;
  std::string reason_;
};

}  // namespace varno
