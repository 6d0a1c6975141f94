/*
 * Converts a destination kind between its stored text and the enum; unknown text becomes unnamed,
 * which is stored as no value, so such text does not survive a round trip.
 */
#include "Managers/Vault/ApprovalRequest.hpp"

namespace varno {

DestinationKind destinationKindOf(const std::optional<std::string>& stored) {
  if (!stored) return DestinationKind::unnamed;
  if (*stored == "remote") return DestinationKind::remote;
  if (*stored == "program") return DestinationKind::program;
  if (*stored == "command") return DestinationKind::command;
  return DestinationKind::unnamed;
}

std::optional<std::string> storedValue(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::remote:
      return "remote";
    case DestinationKind::program:
      return "program";
    case DestinationKind::command:
      return "command";
    // Listed without a default, so compilers can warn about an unhandled new kind.
    case DestinationKind::unnamed:
      break;
  }
  return std::nullopt;
}

}  // namespace varno
