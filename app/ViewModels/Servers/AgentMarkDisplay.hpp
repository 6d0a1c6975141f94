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

  // The line that names the mark: the approval panel's own line for such a server.
  static std::string help(bool switchedOn) {
    return switchedOn
               ? "Added or changed by an agent \u2014 it is on, but you haven\u2019t reviewed it "
                 "in Varno."
               : "Added or changed by an agent \u2014 you haven\u2019t switched it on in Varno.";
  }

  // The row's second line. Agents cannot start a local server an agent wrote until the user makes
  // it theirs, whatever its switch or a Refresh here shows, so its row says so.
  static std::string rowLabel(bool isRemote) {
    return isRemote ? std::string(label)
                    : std::string(label) + " \u00b7 agents can\u2019t use it yet";
  }

  // The tooltip of the row's and card's label: the mark, and what makes the server the user's.
  static std::string rowHelp(bool isRemote, bool switchedOn) {
    if (isRemote) return help(switchedOn);
    return switchedOn ? "Added or changed by an agent \u2014 it is on, but agents can\u2019t "
                        "start its command until you make it yours: switch it off and on again "
                        "and confirm its command."
                      : help(false) + " Switching it on shows its command and makes it yours.";
  }

  // The inspector's callout: what to check, and what makes the server the user's. Only the
  // switch does (it shows what it makes the user's before it does); a Refresh here runs the
  // command for the user alone, and the folder field is not a review of the command.
  static std::string inspectorText(bool isRemote, bool switchedOn) {
    if (!isRemote) {
      return switchedOn ? rowHelp(false, true) +
                              " Refresh runs it for you alone and does not make it "
                              "yours."
                        : help(false) +
                              " Check the command it runs; switching it on here shows it again and "
                              "makes it yours.";
    }
    const std::string_view adopt = switchedOn
                                       ? " Check the address it connects to; switching it off and "
                                         "on again here makes it yours."
                                       : " Check the address it connects to; switching it on here "
                                         "makes it yours.";
    return help(switchedOn) + std::string(adopt);
  }
};

}  // namespace varno
