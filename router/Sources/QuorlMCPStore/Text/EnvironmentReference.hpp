#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a stored header value names an environment variable: `${env:NAME}`, beside the vault's
// `${vault:NAME}`. A client that reads a token from its own environment (a bearer token
// variable, an environment-backed header) keeps doing so once the router calls the server:
// the router puts the variable's value in its place when it connects.
namespace varno::EnvironmentReference {

inline constexpr std::string_view prefix = "${env:";

// "${env:NAME}".
std::string reference(std::string_view name);

// NAME when the whole text is one reference with a non-empty name; nullopt otherwise.
std::optional<std::string> whole(std::string_view text);

// Replaces every `${env:NAME}` (NAME running to the first "}") by lookup(NAME), keeping the
// reference as written when the lookup has none; a `${env:` without a later "}" is plain text.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
std::string resolve(std::string_view text, const Lookup& lookup);

// The same, looking each NAME up in this process's environment.
std::string resolve(std::string_view text);

// The same, appending to `unset` every NAME this process's environment does not hold (once per
// occurrence, in order). A value that left any NAME unset must not be used: it would carry the
// reference's text instead of the value.
std::string resolve(std::string_view text, std::vector<std::string>& unset);

}  // namespace varno::EnvironmentReference
