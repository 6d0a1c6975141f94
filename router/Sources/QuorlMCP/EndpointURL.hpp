#pragma once

#include <optional>
#include <string>

namespace varno {

// The scheme of `text`, lower-cased, when the text is an absolute URL with a well-formed
// syntax (any scheme); nothing when it does not parse as one.
std::optional<std::string> urlScheme(const std::string& text);

// Whether the HTTP transport may follow `text`: an absolute http or https URL.
bool isHTTPURL(const std::string& text);

}  // namespace varno
