#pragma once

#include <exception>
#include <string>

namespace varno {

// The text a screen shows for a failed request: the error's own message. A failure of the HTTP
// layer carries the library's own words as well; they go to the application's log at the same
// moment, so the user reads a plain sentence and whoever debugs still finds libcurl's.
std::string shownErrorText(const std::exception& error);

}  // namespace varno
