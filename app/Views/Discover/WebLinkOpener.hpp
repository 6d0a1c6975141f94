#pragma once

#include <functional>
#include <string>

namespace varno {

// Opens a web address the Discover models vouched for (http or https) through `opener` when one
// is given (tests), else in the user's browser.
void openWebLink(const std::function<void(const std::string& url)>& opener, const std::string& url);

}  // namespace varno
