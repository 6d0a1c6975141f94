/*
 * Keeps the values in a map behind one mutex and hands out copies, so a value already returned
 * does not change when its key is set again or removed.
 */
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"

namespace varno {

std::optional<AnyCodable> InMemoryUserDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void InMemoryUserDefaults::setValue(std::string_view key, AnyCodable value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryUserDefaults::removeValue(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Removing a missing key does nothing.
  if (auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

}  // namespace varno
