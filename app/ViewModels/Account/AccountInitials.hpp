#pragma once

#include <string>
#include <string_view>

namespace varno {

// The initials an avatar shows without a picture: the first user-perceived character of each of
// the first two words, upper-cased ("Mira Jo Qell" gives "MJ", "ödön vask" "ÖV"). Words are
// separated by the space character only, so a name joined by a tab is one word. An empty or
// all-space name gives "".
std::string initials(std::string_view name);

// What the avatar's circle shows: the initials, or "?" when there are none.
std::string avatarText(std::string_view name);

}  // namespace varno
