#pragma once

namespace varno {

// How the setup sync turns the synchronisation of secret values on and off. setEnabled may block
// on the keyring, so callers run it off the main thread; it may throw, and callers show the
// error to the user.
class SecretSync {
 public:
  virtual ~SecretSync() = default;
  virtual void setEnabled(bool enabled) = 0;
};

// For a computer with no keyring that synchronises between devices: nothing to move.
class NoSecretSync final : public SecretSync {
 public:
  void setEnabled(bool) override {}
};

}  // namespace varno
