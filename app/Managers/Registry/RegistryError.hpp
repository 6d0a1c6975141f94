#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// A registry reply the client cannot use, or a request it cannot build.
class RegistryError : public std::runtime_error {
 public:
  enum class Kind { badStatus, badURL };

  // "Registry returned HTTP <status>."; -1 when the reply is not an HTTP reply.
  static RegistryError badStatus(long status) {
    return RegistryError(Kind::badStatus, status,
                         "Registry returned HTTP " + std::to_string(status) + ".");
  }
  static RegistryError badURL() {
    return RegistryError(Kind::badURL, 0, "Could not build the registry request URL.");
  }

  Kind kind() const { return kind_; }
  long status() const { return status_; }

 private:
  RegistryError(Kind kind, long status, const std::string& text)
      : std::runtime_error(text), kind_(kind), status_(status) {}

  Kind kind_;
  long status_;
};

}  // namespace varno
