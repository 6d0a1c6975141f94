#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// Why a client could not be wired; what() is the text the user sees.
class WiringError : public std::runtime_error {
 public:
  enum class Kind {
    // A JSON configuration file cannot be used; it was left untouched.
    unparseableConfig,
    // The router program is not installed where router entries point.
    nativeRouterMissing,
    // A file whose MCP servers cannot be rewritten without touching something else; it was left
    // untouched.
    unsafeRewrite,
  };

  // `path` is the file's full path; when it is empty the text names `fileName` in its place.
  static WiringError unparseableConfig(std::string fileName, std::string path,
                                       std::string serversKey, std::string reason);
  static WiringError nativeRouterMissing();
  // `path` is the file's full path; `reason` says what stood in the way.
  static WiringError unsafeRewrite(std::string path, std::string reason);

  Kind kind() const { return kind_; }
  // The payload of unparseableConfig (unsafeRewrite: the file's name, path and reason); empty
  // for nativeRouterMissing.
  const std::string& fileName() const { return fileName_; }
  const std::string& path() const { return path_; }
  const std::string& serversKey() const { return serversKey_; }
  const std::string& reason() const { return reason_; }

 private:
  WiringError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  std::string fileName_;
  std::string path_;
  std::string serversKey_;
  std::string reason_;
};

}  // namespace varno
