/*
 * Labels a grant by its kind; a duration leaves the switch for integer division, so 5400 seconds
 * reads "1h".
 */
#include "Support/GrantMode.hpp"

namespace varno {

std::string GrantMode::label() const {
  switch (kind_) {
    case Kind::once:
      return "once";
    case Kind::session:
      return "session";
    case Kind::duration:
      break;
  }
  if (seconds_ < 3600) return std::to_string(seconds_ / 60) + "m";
  if (seconds_ < 86400) return std::to_string(seconds_ / 3600) + "h";
  return std::to_string(seconds_ / 86400) + "d";
}

}  // namespace varno
