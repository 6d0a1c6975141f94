#pragma once

namespace varno {

// The application's own login item: whether the desktop session starts the application when the
// user logs in. A small interface so the uninstall and the settings can be tested without
// touching the real session.
class LoginItem {
 public:
  virtual ~LoginItem() = default;

  // Whether the session starts the application at login now. Never throws.
  virtual bool isEnabled() const = 0;
  // Makes the session start the application at login. Throws on failure; what() says why.
  virtual void registerItem() = 0;
  // Stops the session from starting the application at login. Throws on failure; what() says
  // why.
  virtual void unregisterItem() = 0;
};

}  // namespace varno
