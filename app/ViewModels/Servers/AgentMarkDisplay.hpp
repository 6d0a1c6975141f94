#pragma once

#include <string>
#include <string_view>

#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

// How a server shows that an agent wrote its entry and the user has not made it theirs yet (the
// store's agent mark): the row's and card's second line and tooltip, the inspector's callout and
// the approval panel's line, all worded here from the server's switch as it is now. An agent may
// have switched the server on itself, so the text never says the user has not switched on a
// server that is on.
struct AgentMarkDisplay {
  static constexpr std::string_view label = "Added by an agent";
  static constexpr std::string_view symbol = "hand.raised.fill";
  static constexpr ServersTint tint = ServersTint::orange;

  // The line that names the mark: the tooltip of the row's and card's label, and the approval
  // panel's own line for such a server.
  static std::string help(bool switchedOn) {
    return switchedOn
               ? "Added or changed by an agent \u2014 it is on, but you haven\u2019t reviewed it "
                 "in Varno."
               : "Added or changed by an agent \u2014 you haven\u2019t switched it on in Varno.";
  }

  // The inspector's callout: what to check, and what makes the server the user's.
  static std::string inspectorText(bool isRemote, bool switchedOn) {
    const std::string_view check =
        isRemote ? " Check the address it connects to" : " Check the command it runs";
    const std::string_view adopt =
        switchedOn ? "; editing it here, or switching it off and on again, makes it yours."
                   : "; switching it on or editing it here makes it yours.";
    return help(switchedOn) + std::string(check) + std::string(adopt);
  }
};

}  // namespace varno
