#pragma once

#include <optional>
#include <string>

namespace varno {

// The scheme of `text`, lower-cased, when the text is an absolute URL with a well-formed
// syntax (any scheme); nothing when it does not parse as one.
std::optional<std::string> urlScheme(const std::string& text);

// The host of an absolute URL as written (without user or port; an IPv6 address in its
// brackets); nothing when it does not parse or names no host.
std::optional<std::string> urlHost(const std::string& text);

// Whether the HTTP transport may follow `text`: an absolute http or https URL.
bool isHTTPURL(const std::string& text);

// The origin ("scheme://host:port", lower-cased, with the scheme's default port filled in) of
// `reference` read against `base` (so a relative Location resolves as a redirect does);
// nothing when it does not parse.
std::optional<std::string> urlOrigin(const std::string& base, const std::string& reference = "");

// `reference` read against `base` as an absolute URL (a relative reference resolves the way a
// browser resolves a link); nothing when either does not parse.
std::optional<std::string> resolvedURL(const std::string& base, const std::string& reference);

}  // namespace varno
