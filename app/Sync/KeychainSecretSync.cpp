/*
 * Walks the vault items of both forms and moves each to the chosen one; a failed write or
 * read-back is collected until the end, so the remaining items still get their turn.
 */
#include "Sync/KeychainSecretSync.hpp"

#include "Sync/SecretSyncError.hpp"

namespace varno {

void KeychainSecretSync::setEnabled(bool enabled) {
  using Sync = VaultKeychain::Sync;
  const Sync target = enabled ? Sync::synced : Sync::local;
  const Sync other = enabled ? Sync::local : Sync::synced;
  std::vector<std::string> failed;
  for (const auto& record : keychain_.list(Sync::any)) {
    const std::string& name = record.account;
    // Already in the target form: its value wins, the other copy goes.
    if (const auto kept = keychain_.value(name, target)) {
      keychain_.remove(name, other);
      keychain_.set(name, *kept, record.comment, target);
      continue;
    }
    const auto moving = keychain_.value(name, other);
    if (!moving) continue;  // nothing readable to move
    // A missing read-back is an empty optional, which differs from the value being moved, so it
    // counts as failed and the old copy stays.
    if (!keychain_.set(name, *moving, record.comment, target) ||
        keychain_.value(name, target) != moving) {
      failed.push_back(name);
      continue;
    }
    keychain_.remove(name, other);
  }
  defaults_.setBoolean(kEnabledKey, enabled);
  if (!failed.empty()) throw SecretSyncError::migrationIncomplete(std::move(failed));
}

}  // namespace varno
