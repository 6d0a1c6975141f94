#pragma once

#include <map>
#include <mutex>
#include <string>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// UserDefaults that live only as long as the object; for tests.
class InMemoryUserDefaults final : public UserDefaults {
 public:
  std::optional<AnyCodable> value(std::string_view key) const override;
  void setValue(std::string_view key, AnyCodable value) override;
  void removeValue(std::string_view key) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, AnyCodable, std::less<>> values_;
};

}  // namespace varno
