/*
 * Puts the vault switch and a UTF-8 check between callers and the secret store. Each method asks
 * the switch first and returns before the store is reached when it is off. The switch is read
 * afresh on every call, so flipping it takes effect at the next one.
 */
#include "Managers/Vault/VaultKeychain.hpp"

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::vector<VaultKeychain::Record> VaultKeychain::list(Sync sync) const {
  if (!feature_.isEnabled()) return {};
  // A failed listing becomes an empty one, so callers cannot tell the two apart.
  const auto items = store_.list(sync);
  if (!items) return {};
  std::vector<Record> records;
  records.reserve(items->size());
  for (const auto& item : *items) {
    records.push_back({item.account, item.comment, item.created, item.modified});
  }
  return records;
}

std::optional<std::string> VaultKeychain::value(std::string_view account, Sync sync) const {
  if (!feature_.isEnabled()) return std::nullopt;
  auto bytes = store_.value(account, sync);
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

bool VaultKeychain::set(std::string_view account, std::string_view value, std::string_view comment,
                        Sync sync) const {
  // Text here is UTF-8; bytes that are not could never be read back as a value.
  if (!feature_.isEnabled() || !isValidUtf8(value)) return false;
  return store_.set(account, value, comment, sync == Sync::any ? Sync::local : sync);
}

bool VaultKeychain::setComment(std::string_view account, std::string_view comment,
                               Sync sync) const {
  if (!feature_.isEnabled()) return false;
  return store_.setComment(account, comment, sync);
}

void VaultKeychain::remove(std::string_view account, Sync sync) const {
  if (!feature_.isEnabled()) return;
  store_.remove(account, sync);
}

bool VaultKeychain::exists(std::string_view name) const {
  // The switch stands first so that the short circuit keeps the store from being asked while it is
  // off.
  return feature_.isEnabled() && store_.exists(name, Sync::any);
}

}  // namespace varno
