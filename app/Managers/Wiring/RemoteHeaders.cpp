/*
 * Translates header values, and other texts that name variables, between the store's references
 * and two client notations: the TOML client's three fields and the bare "${NAME}" form. Both bare
 * directions run through one scanner, which is told the opening text to look for and how to write
 * a match. The map and list overloads apply the single-text versions value by value.
 */
#include "Managers/Wiring/RemoteHeaders.hpp"

#include <strings.h>

#include <functional>
#include <string_view>

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/VariableReference.hpp"

namespace varno::RemoteHeaders {
namespace {

constexpr std::string_view kAuthorization = "Authorization";
constexpr std::string_view kBearer = "Bearer ";

bool isAuthorization(const std::string& name) {
  // HTTP header names ignore case, so "authorization" matches too.
  return strcasecmp(name.c_str(), std::string(kAuthorization).c_str()) == 0;
}

// Every "<open>NAME}" or "<open>NAME:-default}" of the text whose NAME is a variable name
// rewritten by `rewrite`; anything else stays as written.
std::string rewritten(
    std::string_view text, std::string_view open,
    const std::function<std::string(const EnvironmentReference::Parts&)>& rewrite) {
  std::string result;
  std::string_view rest = text;
  while (true) {
    const auto start = rest.find(open);
    if (start == std::string_view::npos) break;
    // The first "}" closes the reference, so a default cannot contain one: whatever follows that
    // brace is plain text again.
    const auto end = rest.find('}', start + open.size());
    if (end == std::string_view::npos) break;
    const auto parts =
        EnvironmentReference::parts(rest.substr(start + open.size(), end - start - open.size()));
    result.append(rest.substr(0, start));
    if (VariableReference::isVariableName(parts.name)) {
      result.append(rewrite(parts));
    } else {
      result.append(rest.substr(start, end + 1 - start));
    }
    // Scanning goes on after the closing brace of the source text, so a replacement is not scanned
    // itself. Otherwise the "${" in a freshly written "${env:A}" would be found again.
    rest.remove_prefix(end + 1);
  }
  result.append(rest);
  return result;
}

Headers eachValue(const Headers& headers, const std::function<std::string(std::string_view)>& f) {
  Headers result;
  for (const auto& [name, value] : headers) result[name] = f(value);
  return result;
}

}  // namespace

Headers fromToml(const TomlForm& form) {
  Headers headers = form.httpHeaders;
  for (const auto& [name, variable] : form.envHttpHeaders) {
    // A plain header wins over an environment-backed one of exactly the same name.
    if (!headers.count(name)) headers[name] = EnvironmentReference::reference(variable);
  }
  if (form.bearerTokenEnvVar && !form.bearerTokenEnvVar->empty()) {
    // The check runs over the merged headers, so an environment-backed "authorization" also keeps
    // the bearer variable from being added.
    bool given = false;
    for (const auto& [name, value] : headers) given = given || isAuthorization(name);
    if (!given) {
      headers[std::string(kAuthorization)] =
          std::string(kBearer) + EnvironmentReference::reference(*form.bearerTokenEnvVar);
    }
  }
  return headers;
}

TomlForm toToml(const Headers& headers) {
  TomlForm form;
  for (const auto& [name, value] : headers) {
    // The map can hold both "Authorization" and "authorization". The first that fits becomes the
    // bearer variable, and a later one falls through to the cases below.
    if (isAuthorization(name) && !form.bearerTokenEnvVar &&
        std::string_view(value).starts_with(kBearer)) {
      // "Bearer ${env:TOKEN}" leaves "${env:TOKEN}" after the prefix and gives the variable TOKEN.
      // "Bearer x-${env:TOKEN}" is more than one whole reference, so it ends up as a plain header.
      if (auto variable = EnvironmentReference::whole(value.substr(kBearer.size()))) {
        form.bearerTokenEnvVar = std::move(variable);
        continue;
      }
    }
    if (auto variable = EnvironmentReference::whole(value)) {
      form.envHttpHeaders[name] = std::move(*variable);
      continue;
    }
    form.httpHeaders[name] = value;
  }
  return form;
}

std::string fromBareReferences(std::string_view value) {
  return rewritten(value, "${", [](const EnvironmentReference::Parts& parts) {
    return EnvironmentReference::reference(parts.name, parts.fallback);
  });
}

std::string toBareReferences(std::string_view value) {
  return rewritten(value, EnvironmentReference::prefix,
                   [](const EnvironmentReference::Parts& parts) {
                     std::string text = "${" + parts.name;
                     // Tests whether a fallback is present, not whether it has text, so an empty
                     // one still gets its separator.
                     if (parts.fallback) {
                       text += EnvironmentReference::defaultSeparator;
                       text += *parts.fallback;
                     }
                     return text + "}";
                   });
}

Headers fromBareReferences(const Headers& headers) {
  return eachValue(headers, [](std::string_view value) { return fromBareReferences(value); });
}

Headers toBareReferences(const Headers& headers) {
  return eachValue(headers, [](std::string_view value) { return toBareReferences(value); });
}

std::vector<std::string> fromBareReferences(const std::vector<std::string>& values) {
  std::vector<std::string> result;
  for (const auto& value : values) result.push_back(fromBareReferences(value));
  return result;
}

std::vector<std::string> toBareReferences(const std::vector<std::string>& values) {
  std::vector<std::string> result;
  for (const auto& value : values) result.push_back(toBareReferences(value));
  return result;
}

}  // namespace varno::RemoteHeaders
