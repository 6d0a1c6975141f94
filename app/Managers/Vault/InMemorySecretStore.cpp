/*
 * Holds the records with their values in one vector and answers each operation by a linear scan of
 * it under a single mutex. Operations given an account pick their items through the same match
 * test, in which `any` accepts either form. The switches for failing writes, replaced reads and
 * unavailability are kept beside the items under the same mutex, so a change to them applies from
 * the next operation on. Being unavailable hides the items without dropping them.
 */
#include "Managers/Vault/InMemorySecretStore.hpp"

#include <algorithm>

namespace varno {
namespace {

// Used by both `set` and `failWrites`, so failing writes of `any` also fails those of `local`. No
// stored item ever carries the form `any`.
SecretForm writtenForm(SecretForm form) {
  return form == SecretForm::any ? SecretForm::local : form;
}

}  // namespace

InMemorySecretStore::InMemorySecretStore(Clock clock) : clock_(std::move(clock)) {}

bool InMemorySecretStore::matches(const Item& item, std::string_view account, SecretForm form) {
  return item.record.account == account && (form == SecretForm::any || item.record.form == form);
}

std::optional<std::vector<SecretRecord>> InMemorySecretStore::list(SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable_) return std::nullopt;
  std::vector<SecretRecord> records;
  for (const auto& item : items_) {
    if (form == SecretForm::any || item.record.form == form) records.push_back(item.record);
  }
  return records;
}

std::optional<std::string> InMemorySecretStore::value(std::string_view account, SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable_) return std::nullopt;
  // With `any`, the item created first wins: if `synced` was set before `local`, its value is the
  // one read.
  const auto item = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& i) { return matches(i, account, form); });
  if (item == items_.end()) return std::nullopt;
  // Looked up by the form of the item found, not the one asked for, so a read in `any` that lands
  // on a `synced` item gets the text for `synced`. A missing item stays missing, and the earliest
  // replacement for a form wins.
  for (const auto& [replacedForm, text] : replacedReads_) {
    if (replacedForm == item->record.form) return text;
  }
  return item->value;
}

bool InMemorySecretStore::set(std::string_view account, std::string_view value,
                              std::string_view comment, SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the search, where `any` could match a `synced` item and overwrite it.
  form = writtenForm(form);
  if (unavailable_ || failingWrites_.count(form) != 0) return false;
  // Read once, so a new item's created and modified times are equal. The clock runs with the mutex
  // held and must not call back into this store.
  const auto now = clock_();
  const auto item = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& i) { return matches(i, account, form); });
  if (item != items_.end()) {
    item->value = std::string(value);
    item->record.comment = std::string(comment);
    item->record.modified = now;
    return true;
  }
  items_.push_back({SecretRecord{std::string(account), std::string(comment), form, now, now},
                    std::string(value)});
  return true;
}

bool InMemorySecretStore::setComment(std::string_view account, std::string_view comment,
                                     SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable_) return false;
  bool changed = false;
  for (auto& item : items_) {
    // No early exit: `any` changes both the `local` and the `synced` item of the account.
    if (!matches(item, account, form)) continue;
    item.record.comment = std::string(comment);
    item.record.modified = clock_();
    changed = true;
  }
  return changed;
}

void InMemorySecretStore::remove(std::string_view account, SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable_) return;
  std::erase_if(items_, [&](const Item& i) { return matches(i, account, form); });
}

bool InMemorySecretStore::exists(std::string_view account, SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable_) return false;
  return std::any_of(items_.begin(), items_.end(),
                     [&](const Item& i) { return matches(i, account, form); });
}

void InMemorySecretStore::failWrites(SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingWrites_.insert(writtenForm(form));
}

void InMemorySecretStore::replaceReads(SecretForm form, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  replacedReads_.emplace_back(form, std::move(text));
}

void InMemorySecretStore::setUnavailable(bool unavailable) {
  std::lock_guard<std::mutex> lock(mutex_);
  unavailable_ = unavailable;
}

std::size_t InMemorySecretStore::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

}  // namespace varno
