#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Which of a secret's items an operation means. A secret may be held twice under one name: an
// item kept on this computer only (`local`) and one that a cross-device keyring synchronises
// (`synced`). `any` matches either; a write in `any` is a write of the `local` item.
enum class SecretForm { local, synced, any };

// One stored item, attributes only (never the value).
struct SecretRecord {
  using Date = std::chrono::system_clock::time_point;

  std::string account;
  // Empty when the item has no comment.
  std::string comment;
  SecretForm form = SecretForm::local;
  std::optional<Date> created;
  std::optional<Date> modified;

  bool operator==(const SecretRecord&) const = default;
};

// The platform's store of generic-password items for the vault: one item per name and form,
// holding the value's bytes and a comment. Every operation reports failure by its result (empty,
// nullopt or false) and never throws; none of them logs a name or a value.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The items of that form, in the store's own order; nullopt when the store failed.
  virtual std::optional<std::vector<SecretRecord>> list(SecretForm form) = 0;
  // The value's bytes as stored; nullopt when there is no such item or the store failed.
  virtual std::optional<std::string> value(std::string_view account, SecretForm form) = 0;
  // Replaces the value and comment of the item in place, else creates it; true when the item
  // now holds them. `any` writes the `local` item.
  virtual bool set(std::string_view account, std::string_view value, std::string_view comment,
                   SecretForm form) = 0;
  // Changes the comment of the existing item(s); never creates one. True when one was changed.
  virtual bool setComment(std::string_view account, std::string_view comment, SecretForm form) = 0;
  // Removes the item of that form, or both for `any`. Removing nothing is no failure.
  virtual void remove(std::string_view account, SecretForm form) = 0;
  // Whether an item exists, from its attributes alone: never unlocks and never loads a value.
  virtual bool exists(std::string_view account, SecretForm form) = 0;
};

}  // namespace varno
