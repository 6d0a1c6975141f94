/*
 * Keeps an in-memory, sorted copy of the keychain's records and answers name lookups from it. A
 * write goes to the keychain first and shows up in the copy only after a reload, which replaces
 * the whole list and then notifies the observers.
 */
#include "Managers/Vault/VaultManager.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

VaultManager::VaultManager(const VaultKeychain& keychain) : keychain_(keychain) { load(); }

void VaultManager::load() {
  struct Keyed {
    std::string key;
    VaultSecret secret;
  };
  std::vector<Keyed> keyed;
  for (auto& record : keychain_.list(VaultKeychain::Sync::any)) {
    // The key is built before the account is moved from on the next statement. `Token` and `token`
    // share the key `token`, so they stay in the order the keychain listed them.
    std::string key = unicodeNFC(unicodeLowercase(record.account));
    keyed.push_back(
        {std::move(key),
         {std::move(record.account), std::move(record.comment), record.created, record.modified}});
  }
  // UTF-8 bytes compare in the order of their code points.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  secrets_.clear();
  secrets_.reserve(keyed.size());
  for (auto& entry : keyed) secrets_.push_back(std::move(entry.secret));
  observers.notify();
}

bool VaultManager::exists(std::string_view name) const {
  // The list may have been loaded before the vault was switched off; nothing in it can be read
  // now.
  if (!keychain_.isEnabled()) return false;
  return std::any_of(secrets_.begin(), secrets_.end(),
                     [&](const VaultSecret& secret) { return secret.name == name; });
}

bool VaultManager::addSecret(std::string_view name, std::string_view value,
                             std::string_view description) {
  if (!writeSecret(name, value, description)) return false;
  // Reloading changes the list and runs the observers, which is why this belongs on the main
  // thread while writeSecret does not touch the list.
  load();
  return true;
}

bool VaultManager::writeSecret(std::string_view name, std::string_view value,
                               std::string_view description) const {
  const std::string_view trimmed = trimWhitespaceAndNewlines(name);
  if (trimmed.empty()) return false;
  return keychain_.set(trimmed, value, description, VaultKeychain::Sync::local);
}

}  // namespace varno
