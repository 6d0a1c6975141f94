#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace varno {

// Why a pack cannot be read. The settings screens turn each case into the user's text; the
// message of `malformed` is the decoder's description of the problem.
class SyncError : public std::runtime_error {
 public:
  enum class Kind { malformed, unsupportedVersion, notAPack, tooLarge };

  static SyncError malformed(std::string message) {
    return SyncError(Kind::malformed, message, 0, message);
  }
  static SyncError unsupportedVersion(std::int64_t version) {
    return SyncError(Kind::unsupportedVersion, {}, version,
                     "unsupported setup format version " + std::to_string(version));
  }
  static SyncError notAPack() { return SyncError(Kind::notAPack, {}, 0, "not a Varno pack"); }
  static SyncError tooLarge() { return SyncError(Kind::tooLarge, {}, 0, "the pack is too large"); }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::int64_t version() const { return version_; }

  bool operator==(const SyncError& other) const {
    return kind_ == other.kind_ && message_ == other.message_ && version_ == other.version_;
  }

 private:
  SyncError(Kind kind, std::string message, std::int64_t version, const std::string& what)
      : std::runtime_error(what), kind_(kind), message_(std::move(message)), version_(version) {}

  Kind kind_;
  std::string message_;
  std::int64_t version_;
};

}  // namespace varno
