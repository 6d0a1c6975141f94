#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a stored value names an environment variable: `${env:NAME}`, beside the vault's
// `${vault:NAME}`, or `${env:NAME:-default}` with the text to use when the variable is unset or
// empty. A client that reads a token from its own environment (a bearer token variable, an
// environment-backed header, a variable inside a server's environment) keeps doing so once the
// router starts or calls the server: the router puts the variable's value in its place.
namespace varno::EnvironmentReference {

inline constexpr std::string_view prefix = "${env:";
// Between a reference's name and its default.
inline constexpr std::string_view defaultSeparator = ":-";

// "${env:NAME}", or "${env:NAME:-default}" with a default.
std::string reference(std::string_view name,
                      const std::optional<std::string_view>& fallback = std::nullopt);

// One reference's inside (what stands between "${env:" and "}"): the name and the default.
struct Parts {
  std::string name;
  std::optional<std::string> fallback;
};
Parts parts(std::string_view inside);

// NAME when the whole text is one reference with a non-empty name and no default; nullopt
// otherwise.
std::optional<std::string> whole(std::string_view text);

// Calls `visit` with the parts of every reference of the text, in order.
void forEach(std::string_view text, const std::function<void(const Parts&)>& visit);

// Vault references as filling reads them: `${vault:NAME}`, NAME running to the first "}".
inline constexpr std::string_view vaultPrefix = "${vault:";

// How one filling pass puts values in place of references.
struct Filling {
  // The text for an environment reference, or none to keep it as written.
  std::function<std::optional<std::string>(const Parts&)> environment = {};
  // The text for `${vault:NAME}`, or none to keep it as written; empty: every vault reference
  // stays as written.
  std::function<std::optional<std::string>(const std::string& name)> vault = {};
};

// One pass over the text, left to right: each `${env:…}` and `${vault:…}` (the inside running
// to the first "}") is handed to its side of `filling` in the order the text holds them. What
// comes back is put in as it is and never read again for references, so a variable whose value
// looks like a reference stays that text. A prefix without a later "}" is plain text.
std::string fill(std::string_view text, const Filling& filling);

// Replaces every `${env:NAME}` (the inside running to the first "}") by lookup(NAME), keeping
// the reference as written when the lookup has none. A reference with a default takes the
// default when the lookup has no value or an empty one. A `${env:` without a later "}" is
// plain text.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
std::string resolve(std::string_view text, const Lookup& lookup);

// The same, looking each NAME up in this process's environment.
std::string resolve(std::string_view text);

// The same, appending to `unset` every NAME this process's environment does not hold (once per
// occurrence, in order). A value that left any NAME unset must not be used: it would carry the
// reference's text instead of the value. A reference with a default is never unset.
std::string resolve(std::string_view text, std::vector<std::string>& unset);

// The names of the references in `texts` that this process's environment leaves unset (see
// resolve), sorted and distinct: what a server whose entry holds these texts cannot start
// without here.
std::vector<std::string> unsetNames(const std::vector<std::string>& texts);

}  // namespace varno::EnvironmentReference
