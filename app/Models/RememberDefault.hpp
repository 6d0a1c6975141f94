#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Support/GrantMode.hpp"

namespace varno {

class UserDefaults;

// The remember durations a user can pre-select for approvals, in the order of the approval
// view's five stops.
enum class RememberDefault { once, fifteenMinutes, oneHour, oneDay, session };

inline constexpr std::array kRememberDefaults{RememberDefault::once, RememberDefault::fifteenMinutes,
                                              RememberDefault::oneHour, RememberDefault::oneDay,
                                              RememberDefault::session};

// "once", "15m", "1h", "1d", "session".
std::string_view storedValue(RememberDefault value);
// The case of a stored value; nullopt for any other text.
std::optional<RememberDefault> rememberDefaultFromStoredValue(std::string_view text);
// "Just once", "15 minutes", "1 hour", "1 day", "This session" (the settings' picker).
std::string_view label(RememberDefault value);
// Its stop on the approval view's slider, 0 to 4.
int stopIndex(RememberDefault value);
// The case of a stop; a stop above 4 counts as 4, one below 0 as 0.
RememberDefault rememberDefaultAtStop(int stop);
// once, duration(900), duration(3600), duration(86400), session.
GrantMode grantMode(RememberDefault value);

namespace VaultGrantDefaults {

inline constexpr std::string_view key = "VaultDefaultRemember";

// The default the settings chose: the case stored under "VaultDefaultRemember"; once when the key
// is missing or holds anything else.
RememberDefault global(const UserDefaults& defaults);

}  // namespace VaultGrantDefaults
}  // namespace varno
