#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Vault/SecretStore.hpp"

namespace varno {

// A SecretStore that lives only as long as the object, for tests and for a computer without a
// keyring service. Items keep the order they were created in. Besides the store's own
// operations it can be told to fail, so tests can show what callers do when the keyring does.
class InMemorySecretStore final : public SecretStore {
 public:
  using Clock = std::function<SecretRecord::Date()>;

  explicit InMemorySecretStore(Clock clock = [] { return std::chrono::system_clock::now(); });

  std::optional<std::vector<SecretRecord>> list(SecretForm form) override;
  std::optional<std::string> value(std::string_view account, SecretForm form) override;
  bool set(std::string_view account, std::string_view value, std::string_view comment,
           SecretForm form) override;
  bool setComment(std::string_view account, std::string_view comment, SecretForm form) override;
  void remove(std::string_view account, SecretForm form) override;
  bool exists(std::string_view account, SecretForm form) override;

  // Writes of `set` to this form fail from now on (as when the synchronising keyring is off).
  void failWrites(SecretForm form);
  // Reads of `value` in this form give `text` instead of what is stored.
  void replaceReads(SecretForm form, std::string text);
  // Every operation fails (as when the keyring service cannot be reached).
  void setUnavailable(bool unavailable);
  // How many items the store holds.
  std::size_t count() const;

 private:
  struct Item {
    SecretRecord record;
    std::string value;
  };
  static bool matches(const Item& item, std::string_view account, SecretForm form);

  Clock clock_;
  mutable std::mutex mutex_;
  std::vector<Item> items_;
  std::set<SecretForm> failingWrites_;
  std::vector<std::pair<SecretForm, std::string>> replacedReads_;
  bool unavailable_ = false;
};

}  // namespace varno
