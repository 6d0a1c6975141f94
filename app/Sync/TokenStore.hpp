#pragma once

#include <optional>
#include <string>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Where the sync engine keeps the zone's change token between pulls.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual std::optional<std::string> load() const = 0;
  // nullopt removes the stored token.
  virtual void save(const std::optional<std::string>& token) = 0;
};

// The token as a string in the user defaults; a value of another type reads as none.
class UserDefaultsTokenStore final : public TokenStore {
 public:
  UserDefaultsTokenStore(UserDefaults& defaults, std::string key)
      : defaults_(defaults), key_(std::move(key)) {}

  std::optional<std::string> load() const override { return defaults_.string(key_); }
  void save(const std::optional<std::string>& token) override {
    if (token) {
      defaults_.setString(key_, *token);
    } else {
      defaults_.removeValue(key_);
    }
  }

 private:
  UserDefaults& defaults_;
  std::string key_;
};

}  // namespace varno
