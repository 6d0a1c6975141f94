/*
 * Translates the five remember choices into the forms used around them: stored text, display
 * label, slider stop and grant mode. The slider functions rely on the enum's declaration order and
 * kRememberDefaults being the same sequence, so a new case has to go into both at the same place
 * and into each switch.
 */
#include "Models/RememberDefault.hpp"

#include <algorithm>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// These texts are what a saved setting is matched against. If one changes, a choice saved under
// the old text is no longer recognised and global() falls back to once.
std::string_view storedValue(RememberDefault value) {
  switch (value) {
    case RememberDefault::once:
      return "once";
    case RememberDefault::fifteenMinutes:
      return "15m";
    case RememberDefault::oneHour:
      return "1h";
    case RememberDefault::oneDay:
      return "1d";
    case RememberDefault::session:
      return "session";
  }
  // Reached only by a value outside the five cases, such as one cast from an integer.
  return "once";
}

// Searches through storedValue() so the texts exist in one place. The match is exact: "1h" is
// found, "1H" is not.
std::optional<RememberDefault> rememberDefaultFromStoredValue(std::string_view text) {
  for (const RememberDefault value : kRememberDefaults) {
    if (storedValue(value) == text) return value;
  }
  return std::nullopt;
}

std::string_view label(RememberDefault value) {
  switch (value) {
    case RememberDefault::once:
      return "Just once";
    case RememberDefault::fifteenMinutes:
      return "15 minutes";
    case RememberDefault::oneHour:
      return "1 hour";
    case RememberDefault::oneDay:
      return "1 day";
    case RememberDefault::session:
      return "This session";
  }
  return "Just once";
}

int stopIndex(RememberDefault value) { return static_cast<int>(value); }

RememberDefault rememberDefaultAtStop(int stop) {
  // Clamping must come before the cast, because a negative stop would turn into a huge index: -1
  // becomes 0 and 7 becomes 4. The upper bound is the last index of the array and has to grow with
  // it.
  return kRememberDefaults[static_cast<std::size_t>(std::clamp(stop, 0, 4))];
}

GrantMode grantMode(RememberDefault value) {
  switch (value) {
    case RememberDefault::once:
      return GrantMode::once();
    case RememberDefault::fifteenMinutes:
      // Durations are in seconds: 15 * 60 = 900, and one day is 24 * 3600 = 86400.
      return GrantMode::duration(900);
    case RememberDefault::oneHour:
      return GrantMode::duration(3600);
    case RememberDefault::oneDay:
      return GrantMode::duration(86400);
    case RememberDefault::session:
      return GrantMode::session();
  }
  return GrantMode::once();
}

namespace VaultGrantDefaults {

RememberDefault global(const UserDefaults& defaults) {
  const auto text = defaults.string(key);
  if (!text) return RememberDefault::once;
  return rememberDefaultFromStoredValue(*text).value_or(RememberDefault::once);
}

}  // namespace VaultGrantDefaults
}  // namespace varno
