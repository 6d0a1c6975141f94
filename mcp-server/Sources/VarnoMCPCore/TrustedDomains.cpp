/*
 * Decides whether a remote server's host is covered by the user's domain list, and words the note
 * that explains the decision. The list file is read into lowercase hosts plus, when it cannot be
 * understood, a reason. The URL is taken apart strictly by hand, with references to values filled
 * in later first replaced by a marker character, and any part that breaks the syntax leaves no
 * host. The host is then compared with the list entries, and no host or no match means the server
 * is to be inactive.
 */
#include "VarnoMCPCore/TrustedDomains.hpp"

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Plain ASCII ranges, so the result depends neither on the locale nor on whether char is signed.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// With isUnreserved this forms the base set for the host, userinfo and path checks; the delimiters
// ":", "/", "?", "#", "@", "[" and "]" are in neither.
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Whether every character of `text` is allowed, counting "%" HEXDIG HEXDIG as one character.
template <typename Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both hex digits must lie inside the text: "%41" passes, while "%4" at the end is refused.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

// What stands for one reference the router fills (`${vault:NAME}`, `${env:NAME}`) in the url as
// read: the reference's own characters are no URL's, and none of them may be taken for a "/",
// "?" or "#" of the url itself. A control character no URL holds.
constexpr char kReference = '\x01';

// The marker is accepted here and not in the sets used for scheme, userinfo and host, which is
// what confines references to the path, query and fragment.
bool isPchar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == kReference;
}

// The url with each reference as one kReference. Only the path, query and fragment may hold one:
// whatever a filled value holds, it cannot move the host, which ends at the first "/", "?" or
// "#" written outside a reference. In the scheme or the authority it leaves no host to read.
std::optional<std::string> withReferencesMarked(std::string_view url) {
  // A url that already holds the marker is refused, so that each marker found later is known to
  // stand for a reference.
  if (url.find(kReference) != std::string_view::npos) return std::nullopt;
  const std::string mark(1, kReference);
  return EnvironmentReference::fill(
      url, {.environment = [&mark](const EnvironmentReference::Parts&) { return mark; },
            .vault = [&mark](const std::string&) { return mark; }});
}

// Takes the text between the brackets, without them.
bool isValidIpLiteral(std::string_view inner) {
  if (inner.empty()) return false;
  if (inner[0] == 'v' || inner[0] == 'V') {  // IPvFuture: "v" 1*HEXDIG "." 1*( ... )
    const std::size_t dot = inner.find('.');
    // Requires a hex digit between "v" and the dot and a character after the dot: "v1.a" has its
    // dot at index 2 and passes, "v.a" has it at 1 and fails.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inner.size()) return false;
    for (std::size_t i = 1; i < dot; ++i) {
      if (!isHex(inner[i])) return false;
    }
    for (char c : inner.substr(dot + 1)) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

// The notes written by remoteTrust spell this path out for the user, so a change here must be made
// there too.
std::filesystem::path trustedDomainsFile() {
  return homeFolder() / ".agent" / "trusted_mcp_domains.json";
}

// The file is read anew on each call, so an edit to it counts from the next call.
std::vector<std::string> trustedDomainHosts() { return trustedDomainHosts(trustedDomainsFile()); }

// Drops the reason an unreadable list came back empty; readTrustedDomains keeps it.
std::vector<std::string> trustedDomainHosts(const std::filesystem::path& file) {
  return readTrustedDomains(file).hosts;
}

TrustedDomainList readTrustedDomains(const std::filesystem::path& file) {
  const auto notUnderstood = [](std::string why) { return TrustedDomainList{{}, std::move(why)}; };
  std::optional<std::string> text;
  try {
    text = readFileIfExists(file);
  } catch (const std::exception&) {
    return notUnderstood("it cannot be read");
  }
  // A missing file is an ordinary empty list with no problem to report.
  if (!text) return {};
  AnyCodable root;
  try {
    root = parseJson(*text);
  } catch (const std::exception&) {
    return notUnderstood(isValidUtf8(*text) ? "it is not JSON" : "it is not valid UTF-8");
  }
  const auto domains = root.is_object() ? root.find("domains") : root.end();
  // The object test comes first, so domains is dereferenced only when it points at a member.
  if (!root.is_object() || domains == root.end() || !domains->is_array()) {
    return notUnderstood("it has no \"domains\" list");
  }
  // Checked for the whole list before any host is taken, so one such entry empties the list:
  // [{"host": "a.com"}, 5] gives no hosts. An object without a text "host" is merely skipped
  // below.
  for (const AnyCodable& element : *domains) {
    if (!element.is_object()) return notUnderstood("a \"domains\" entry is not an object");
  }
  TrustedDomainList list;
  for (const AnyCodable& element : *domains) {
    auto host = element.find("host");
    if (host == element.end() || !host->is_string()) continue;
    std::string lower = unicodeLowercase(host->get_ref<const std::string&>());
    if (!lower.empty()) list.hosts.push_back(std::move(lower));
  }
  return list;
}

std::optional<std::string> hostFromURL(std::string_view written) {
  const std::optional<std::string> marked = withReferencesMarked(written);
  if (!marked) return std::nullopt;
  const std::string_view url = *marked;
  // scheme ":" — a scheme starts with a letter; without one there is no host.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);

  // The fragment and query may hold pchar, "/" and "?"; the fragment no further "#".
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!consistsOf(rest.substr(hash + 1),
                    [](char c) { return isPchar(c) || c == '/' || c == '?'; })) {
      return std::nullopt;
    }
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    if (!consistsOf(rest.substr(question + 1),
                    [](char c) { return isPchar(c) || c == '/' || c == '?'; })) {
      return std::nullopt;
    }
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
  rest.remove_prefix(2);
  const std::size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  if (pathStart != std::string_view::npos &&
      !consistsOf(rest.substr(pathStart), [](char c) { return isPchar(c) || c == '/'; })) {
    return std::nullopt;
  }

  // userinfo "@": userinfo itself may not hold "@", so a second "@" makes the URL invalid.
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    if (!consistsOf(authority.substr(0, at),
                    [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
      return std::nullopt;
    }
    // A second "@" would now be in the remaining text, where neither form of host accepts it.
    authority = authority.substr(at + 1);
  }

  std::string_view host;
  std::string_view afterHost;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!isValidIpLiteral(authority.substr(1, close - 1))) return std::nullopt;
    // The brackets are dropped, so "[::1]:80" yields "::1" and a list entry has to be written that
    // way to match.
    host = authority.substr(1, close - 1);
    afterHost = authority.substr(close + 1);
  } else {
    const std::size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    afterHost =
        portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon);
    if (!consistsOf(host, [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
      return std::nullopt;
    }
  }
  if (!afterHost.empty()) {
    // After a bracketed host only a port may follow. The digits may be missing, so "example.com:"
    // still gives its host.
    if (afterHost[0] != ':') return std::nullopt;
    for (char c : afterHost.substr(1)) {
      if (!isDigit(c)) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  return unicodeLowercase(host);
}

// Returns the list entry that matched, not the host, and the first match in list order wins.
std::optional<std::string> trustedDomainEntry(std::string_view host,
                                              const std::vector<std::string>& domains) {
  const std::string lowerHost = unicodeLowercase(host);
  for (const std::string& domain : domains) {
    const std::string lowerDomain = unicodeLowercase(domain);
    // An empty entry is a suffix of every text and would match a host that ends in a dot.
    if (lowerDomain.empty()) continue;
    if (lowerHost == lowerDomain) return lowerDomain;
    // The dot must stand just before the suffix. For "example.com" (11 characters),
    // "api.example.com" (15) has it at index 3 and matches; "badexample.com" (14) has a "d" at
    // index 2 and does not. The size test keeps that index from going below zero.
    if (lowerHost.size() > lowerDomain.size() && lowerHost.ends_with(lowerDomain) &&
        lowerHost[lowerHost.size() - lowerDomain.size() - 1] == '.') {
      return lowerDomain;
    }
  }
  return std::nullopt;
}

// The note begins with a space and a dash so that it can follow other text. When no host can be
// read the answer is inactive, the same as for a host that is not listed.
RemoteTrust remoteTrust(std::string_view url, std::string_view name,
                        const std::vector<std::string>& domains) {
  const std::string quotedName(name);
  const std::optional<std::string> host = hostFromURL(url);
  if (!host) {
    return {false,
            " \u2014 couldn't read a host from the URL, so it was registered INACTIVE; verify the "
            "URL, then enable with varno_server_toggle name='" +
                quotedName + "' active=true"};
  }
  if (std::optional<std::string> domain = trustedDomainEntry(*host, domains)) {
    return {true, " \u2014 \u2713 host on trusted allowlist ('" + *domain + "')"};
  }
  return {false, " \u2014 host '" + *host +
                     "' is not on your trusted-domain allowlist, so it was registered INACTIVE "
                     "pending review. Enable it with varno_server_toggle name='" +
                     quotedName +
                     "' active=true, or add the domain to ~/.agent/trusted_mcp_domains.json "
                     "({\"domains\": [{\"host\": \"example.com\"}]})"};
}

RemoteTrust remoteTrust(std::string_view url, std::string_view name,
                        const TrustedDomainList& list) {
  RemoteTrust trust = remoteTrust(url, name, list.hosts);
  // The reason is added only to a refusal. A list that readTrustedDomains could not understand has
  // no hosts, so each url checked against it ends up here.
  if (!trust.active && list.problem) {
    trust.note += " \u2014 Varno could not understand ~/.agent/trusted_mcp_domains.json (" +
                  *list.problem + "), so it trusts no host until the file is fixed";
  }
  return trust;
}

}  // namespace varno
