#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// Why the original setup could not be restored; what() is the text the user sees.
class OnboardingSafetyError : public std::runtime_error {
 public:
  enum class Kind {
    // A blob, or a file written back, does not match the captured original.
    verifyMismatch,
    // manifest.json is missing or cannot be decoded.
    manifestUnreadable,
    // manifest.json names a path the snapshot never covers, or an entry below a link.
    pathNotCovered,
  };

  static OnboardingSafetyError verifyMismatch(const std::string& path) {
    return {Kind::verifyMismatch,
            "Restore verification failed for " + path +
                "; the file on disk doesn't match the captured original.",
            path};
  }
  static OnboardingSafetyError manifestUnreadable() {
    return {Kind::manifestUnreadable,
            "The onboarding backup manifest is missing or unreadable, so the original setup "
            "can't be restored.",
            ""};
  }

  static OnboardingSafetyError pathNotCovered(const std::string& path) {
    return {Kind::pathNotCovered,
            "The onboarding backup names " + path +
                ", which it does not cover, so nothing was restored.",
            path};
  }

  Kind kind() const { return kind_; }
  // The file named by verifyMismatch and pathNotCovered.
  const std::string& path() const { return path_; }

 private:
  OnboardingSafetyError(Kind kind, const std::string& message, std::string path)
      : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}

  Kind kind_;
  std::string path_;
};

}  // namespace varno
