#pragma once

#include <string>
#include <string_view>

#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

// How a server shows that an agent wrote its entry and the user has not made it theirs yet (the
// store's agent mark): the row's and card's second line, and the inspector's callout.
struct AgentMarkDisplay {
  static constexpr std::string_view label = "Added by an agent";
  static constexpr std::string_view symbol = "hand.raised.fill";
  static constexpr ServersTint tint = ServersTint::orange;
  // The approval panel's own line for such a server, so both say it alike.
  static constexpr std::string_view help =
      "Added or changed by an agent \u2014 you haven\u2019t switched it on in Varno.";

  // The inspector's callout: what to check, and what makes the server the user's.
  static std::string inspectorText(bool isRemote) {
    const std::string_view check =
        isRemote ? " Check the address it connects to" : " Check the command it runs";
    return std::string(help) + std::string(check) +
           "; switching it on or editing it here makes it yours.";
  }
};

}  // namespace varno
