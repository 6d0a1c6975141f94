#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// An error of the store manager's own domain with a numeric code, such as 404 for a namespace
// that does not exist. what() is the description, e.g. `namespace "work" not found`.
class StoreManagerError : public std::runtime_error {
 public:
  StoreManagerError(int code, const std::string& description)
      : std::runtime_error(description), code_(code) {}

  static constexpr const char* domain() { return "StoreManager"; }
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace varno
