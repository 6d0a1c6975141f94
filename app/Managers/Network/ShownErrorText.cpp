/*
 * Picks the message to display for an error, first logging it together with the detail when an
 * HTTPRequestError carries one.
 */
#include "Managers/Network/ShownErrorText.hpp"

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

namespace varno {

std::string shownErrorText(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const HTTPRequestError*>(&error);
      failure && !failure->detail().empty()) {
    appLog(std::string(error.what()) + " (" + failure->detail() + ")");
  }
  return error.what();
}

}  // namespace varno
