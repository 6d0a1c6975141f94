/*
 * Derives titles, authors and icon addresses from text by cutting it into pieces and dropping
 * words that say nothing about the vendor. Command lines go through packageIdentifierIn() and
 * shortName(), endpoint addresses through registrableDomain(), and registry names through their
 * namespace and base. Namespaces are written in reverse domain order, so there the vendor is
 * sought from the end, after generic words are removed. titleCase() gives most results their final
 * form. No state is kept between calls, and missing information leads to a plainer title or an
 * empty field, not to an error.
 */
#include "Models/ServerIdentity.hpp"

#include <algorithm>
#include <array>
#include <regex>

#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Support/UrlText.hpp"

namespace varno {
namespace {

// Compared with a whole lower-cased label, so "MCP" is generic but "mcphub" is not.
constexpr std::array<std::string_view, 7> kGenericWords{"mcp",     "server", "api", "app",
                                                        "service", "io",     "com"};

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isGeneric(std::string_view label) {
  const auto lower = unicodeLowercase(label);
  for (const auto word : kGenericWords) {
    if (lower == word) return true;
  }
  return false;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The non-empty pieces of a text split at ".".
std::vector<std::string> labels(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  // `start` may equal the size after a trailing dot; that last pass finds an empty piece and
  // stops. "a..b." gives "a" and "b".
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto end = dot == std::string_view::npos ? text.size() : dot;
    if (end > start) result.emplace_back(text.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return result;
}

// A registry name's namespace (before the first "/", "" without one) and base (after it, or
// the whole name).
std::string_view namespaceOf(std::string_view name) {
  // Only the first slash separates: "com.acme/tools/weather" has the namespace "com.acme" and the
  // base "tools/weather".
  const auto slash = name.find('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}
std::string_view baseOf(std::string_view name) {
  const auto slash = name.find('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, as an empty text matches at every position and the
  // loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string trimmed(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return std::string(text.substr(first, last - first + 1));
}

// The short name of a package or command: its last path component, lower-cased, with the
// usual "mcp" and "server" decorations cut out.
std::string shortName(std::string_view identifier) {
  const auto slash = identifier.rfind('/');
  std::string name =
      unicodeLowercase(slash == std::string_view::npos ? identifier : identifier.substr(slash + 1));
  // The order matters: "mcp-server-weather" must lose "mcp-server-" before "-server" is tried, or
  // "mcp" would remain. Each decoration becomes "-" instead of vanishing, which keeps its
  // neighbours apart: "acme-mcp-tools" becomes "acme--tools", and titleCase() later skips the
  // empty piece.
  for (const std::string_view decoration :
       {"-mcp-server", "mcp-server-", "-mcp", "_mcp", "-server"}) {
    name = replaceAll(std::move(name), decoration, "-");
  }
  // The result can be empty, for example for "-mcp", so callers need a fallback.
  return trimmed(name, "-_ ");
}

std::optional<std::string> avatarURL(const std::string& owner, const Endpoints& endpoints) {
  if (!endpoints.codeHostWebRoot) return std::nullopt;
  return *endpoints.codeHostWebRoot + "/" + owner + ".png?size=128";
}

std::optional<std::string> faviconURL(const std::string& domain, const Endpoints& endpoints) {
  if (!endpoints.faviconBaseURL) return std::nullopt;
  return *endpoints.faviconBaseURL +
         "/s2/favicons?domain=" + urlText::encodeQueryComponent(domain) + "&sz=64";
}

struct RegistrableDomain {
  std::string domain;
  std::string vendor;
};

// Keeps the last two labels: "mcp.acme.com" gives the domain "acme.com" and the vendor "acme". A
// single label such as "localhost" gives nothing.
std::optional<RegistrableDomain> registrableDomain(std::string_view host) {
  const auto parts = labels(host);
  if (parts.size() < 2) return std::nullopt;
  // No top-level domain is all digits: the host is an address ("127.0.0.1"), which names no
  // vendor and no author.
  if (std::all_of(parts.back().begin(), parts.back().end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto& vendor = parts[parts.size() - 2];
  return RegistrableDomain{vendor + "." + parts.back(), vendor};
}

std::optional<std::string> githubOrg(std::string_view name,
                                     const std::optional<std::string>& repositoryURL,
                                     const Endpoints& endpoints) {
  const auto parts = labels(namespaceOf(name));
  // With the prefix "io.github", the name "io.github.acme/weather" gives "acme". More than two
  // labels are required because the owner is the third. This source wins over the repository
  // address.
  if (endpoints.registryCodeHostPrefix && parts.size() > 2 &&
      parts[0] + "." + parts[1] == *endpoints.registryCodeHostPrefix) {
    return parts[2];
  }
  if (!repositoryURL || !endpoints.codeHostName) return std::nullopt;
  const auto url = urlText::parse(*repositoryURL);
  if (!url || !url->host || url->host->find(*endpoints.codeHostName) == std::string::npos) {
    return std::nullopt;
  }
  // Returns the first non-empty path segment: "/acme/weather" gives "acme", and the empty piece
  // before the leading slash is skipped. A path of "/" has no owner.
  std::size_t start = 0;
  const std::string& path = url->path;
  while (start < path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string::npos ? path.size() : slash;
    if (end > start) return path.substr(start, end - start);
    start = end + 1;
  }
  return std::nullopt;
}

// Turns the reversed namespace back into a domain: "com.acme.api/x" loses the generic "api", and
// the remaining "com" and "acme" become "acme.com".
std::optional<std::string> vendorDomain(std::string_view name) {
  auto parts = labels(namespaceOf(name));
  if (parts.size() < 2) return std::nullopt;
  while (parts.size() >= 2 && isGeneric(parts.back())) parts.pop_back();
  // Checked again because removing generic words may leave one label, as with "io.mcp", and the
  // next line reads the last two.
  if (parts.size() < 2) return std::nullopt;
  return parts.back() + "." + parts[parts.size() - 2];
}

}  // namespace

std::string ServerIdentity::titleCase(std::string_view text) {
  std::string result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find_first_of("-_ ", start);
    const auto stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) {
      if (!result.empty()) result += ' ';
      // Only the first byte changes and the rest keeps its case, so "my-API" becomes "My API". A
      // non-ASCII first byte passes through unaltered, which leaves multi-byte characters intact.
      result += asciiUpper(text[start]);
      result.append(text.substr(start + 1, stop - start - 1));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

std::optional<std::string> ServerIdentity::packageIdentifierIn(
    const std::vector<std::string>& args) {
  // Both patterns are static so that they are compiled once, not on every call.
  static const std::regex hexadecimalId("^[0-9a-fA-F]{16,}$");
  static const std::regex version("^v?[0-9]+(\\.[0-9]+)*$");
  // Holds pointers into `args`, which outlives this function's work; the chosen text is copied on
  // return.
  std::vector<const std::string*> candidates;
  for (const auto& arg : args) {
    if (arg.empty() || arg[0] == '-' || arg[0] == '/' || arg[0] == '.') continue;
    const bool hasLetter = std::any_of(arg.begin(), arg.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
             static_cast<unsigned char>(c) >= 0x80;
    });
    // Drops values that belong to options or other settings: "8080" has no letter, "v1.2.3" is a
    // version, and 16 or more hexadecimal digits are an id.
    if (!hasLetter || std::regex_match(arg, hexadecimalId) || std::regex_match(arg, version)) {
      continue;
    }
    candidates.push_back(&arg);
  }
  if (candidates.empty()) return std::nullopt;
  // A second pass lets a clear package name beat an earlier plain word: for "run" and
  // "acme/weather" the result is "acme/weather", while "run" and "tool" give "run".
  for (const auto* candidate : candidates) {
    if (candidate->find('/') != std::string::npos ||
        unicodeLowercase(*candidate).find("mcp") != std::string::npos) {
      return *candidate;
    }
  }
  return *candidates.front();
}

ServerIdentity ServerIdentity::local(const std::string& command,
                                     const std::vector<std::string>& args,
                                     const Endpoints& endpoints) {
  ServerIdentity identity;
  if (const auto package = packageIdentifierIn(args)) {
    std::optional<std::string> owner;
    if (startsWith(*package, "@")) {
      if (const auto slash = package->find('/'); slash != std::string::npos) {
        // For "@acme/weather-mcp-server" the slash is at 5, so four characters from position 1
        // give "acme"; the title becomes "Weather".
        owner = package->substr(1, slash - 1);
      }
    }
    const auto name = shortName(*package);
    identity.title = titleCase(name.empty() ? *package : name);
    if (owner) {
      identity.author = titleCase(*owner);
      identity.iconURL = avatarURL(*owner, endpoints);
    }
    identity.packageIdentifier = package;
    return identity;
  }
  // Without a package the command itself is the source: "/usr/local/bin/weather-mcp" gives
  // "Weather". Author and icon stay empty.
  const auto name = shortName(command);
  identity.title = titleCase(name.empty() ? command : name);
  return identity;
}

ServerIdentity ServerIdentity::remote(const std::string& url, const Endpoints& endpoints) {
  const auto parsed = urlText::parse(url);
  if (!parsed || !parsed->host) return ServerIdentity{"Remote", {}, {}, {}, {}};
  const auto& host = *parsed->host;
  const auto domain = registrableDomain(host);
  // An IP address or single-label host names no vendor, so the host itself serves as the title.
  if (!domain) return ServerIdentity{host, {}, {}, {}, host};
  std::string vendor = unicodeLowercase(domain->vendor);
  // labels() yields no empty pieces, so the vendor has a first character to upper-case.
  vendor[0] = asciiUpper(vendor[0]);
  return ServerIdentity{vendor, vendor, faviconURL(domain->domain, endpoints), {}, host};
}

std::optional<std::string> ServerIdentity::authorFromName(std::string_view name) {
  // At least one label is always left, so a namespace made only of generic words, such as
  // "io.mcp", ends as "io" and is rejected by the check that follows.
  auto parts = labels(namespaceOf(name));
  while (parts.size() >= 2 && isGeneric(parts.back())) parts.pop_back();
  if (parts.empty() || isGeneric(parts.back())) return std::nullopt;
  return titleCase(parts.back());
}

std::string ServerIdentity::friendlyTitle(std::string_view name) {
  const auto base = baseOf(name);
  std::string stripped = unicodeLowercase(base);
  // Only one suffix is removed, so the longest must be tried first: with "-server" in front,
  // "weather-mcp-server" would end as "weather-mcp".
  for (const std::string_view suffix : {"-mcp-server", "-mcp", "_mcp", "-server"}) {
    if (endsWith(stripped, suffix)) {
      stripped.resize(stripped.size() - suffix.size());
      break;
    }
  }
  // A base that says nothing is replaced by the author: "com.acme/mcp" gets the title "Acme".
  // Without an author the unstripped base is used.
  if (!stripped.empty() && !isGeneric(stripped)) return titleCase(stripped);
  if (const auto author = authorFromName(name)) {
    const auto lower = unicodeLowercase(*author);
    if (!lower.empty()) return titleCase(lower);
  }
  return titleCase(base);
}

std::optional<std::string> ServerIdentity::iconURLFor(
    std::string_view name, const std::optional<std::string>& repositoryURL,
    const Endpoints& endpoints) {
  // A known owner settles the matter: if the endpoints have no web root for avatars, the result is
  // nullopt and the favicon is not tried.
  if (const auto owner = githubOrg(name, repositoryURL, endpoints)) {
    return avatarURL(*owner, endpoints);
  }
  if (const auto domain = vendorDomain(name)) return faviconURL(*domain, endpoints);
  return std::nullopt;
}

}  // namespace varno
