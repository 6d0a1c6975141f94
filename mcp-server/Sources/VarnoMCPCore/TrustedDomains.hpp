#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Whether a remote server added by an agent may start active, and the text the add tool appends
// to its reply after "added remote server '<name>'".
struct RemoteTrust {
  bool active = false;
  std::string note;
};

// `<home>/.agent/trusted_mcp_domains.json`. The user keeps this list by hand; it always lives in
// the home folder's `.agent`, also when AGENT_HOME moves the store, so pointing AGENT_HOME at a
// folder an agent controls cannot widen what the agent may connect to.
std::filesystem::path trustedDomainsFile();

// The list as read. `hosts`: lower-cased, in file order, empty ones left out. Any problem with
// the file (missing, unreadable, not JSON, wrong shape) gives the empty list, which trusts
// nothing; `problem` then says why for a file that is there ("it is not JSON"), so the user can
// be told the list was not understood rather than find it silently ignored.
struct TrustedDomainList {
  std::vector<std::string> hosts;
  std::optional<std::string> problem;
};
TrustedDomainList readTrustedDomains(const std::filesystem::path& file);

// The hosts of readTrustedDomains().
std::vector<std::string> trustedDomainHosts();
std::vector<std::string> trustedDomainHosts(const std::filesystem::path& file);

// The host of an absolute URL (RFC 3986 generic syntax), lower-cased, brackets of an IP literal
// removed. Absent when the text is not such a URL or its host is empty; a text without a scheme
// has no host. A stored url may hold references the router fills (`${vault:NAME}`,
// `${env:NAME}`): in its path, query or fragment each counts as allowed text, since no value can
// move the host from there; anywhere before them it leaves no host to read.
std::optional<std::string> hostFromURL(std::string_view url);

// The first domain, in list order, equal to the host or of which the host is a sub-domain
// (ends in "." + domain). Comparison ignores case; empty domains are skipped.
std::optional<std::string> trustedDomainEntry(std::string_view host,
                                              const std::vector<std::string>& domains);

// The decision for a server named `name` that is to be reached at `url`.
RemoteTrust remoteTrust(std::string_view url, std::string_view name,
                        const std::vector<std::string>& domains);
// The same over the list as read; a server left inactive because the list was not understood
// says so.
RemoteTrust remoteTrust(std::string_view url, std::string_view name, const TrustedDomainList& list);

}  // namespace varno
