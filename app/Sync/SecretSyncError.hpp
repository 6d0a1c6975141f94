#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace varno {

// Secrets that failed to move to the requested form; each still has its old copy. The names
// are sorted by code point. The message is the description the Sync pane shows after its
// prefix: "1 secret didn't move: A" or "2 secrets didn't move: A, B".
class SecretSyncError : public std::runtime_error {
 public:
  enum class Kind { migrationIncomplete };

  static SecretSyncError migrationIncomplete(std::vector<std::string> names);

  Kind kind() const { return Kind::migrationIncomplete; }
  const std::vector<std::string>& names() const { return names_; }

  bool operator==(const SecretSyncError& other) const { return names_ == other.names_; }

 private:
  SecretSyncError(std::string message, std::vector<std::string> names)
      : std::runtime_error(std::move(message)), names_(std::move(names)) {}

  std::vector<std::string> names_;
};

}  // namespace varno
