/*
 * Checks the decision whether a remote server is registered active. A host is read from the url,
 * compared with the trusted domains, and the outcome is returned with a note for the user. The
 * domains come from a JSON file under the home folder. Doubt leads to no trust at each step: an
 * unclear url gives no host, and an unreadable file gives an empty list. The tests that touch the
 * file run on the TempHomeTest fixture, the others on literal values.
 */
#include <gtest/gtest.h>

#include "TempHome.hpp"
#include "VarnoMCPCore/TrustedDomains.hpp"

namespace varno {
namespace {

TEST(TrustedDomains, HostFromURL) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://API.Example.com/mcp", "api.example.com"},
      {"http://localhost:8080", "localhost"},
      {"https://user:pw@host.test:443/p?q=1#f", "host.test"},
      {"https://trusted.test@evil.test/mcp", "evil.test"},  // the host is after the "@"
      {"http://[::1]:9000/x", "::1"},
      {"custom+scheme://h.test", "h.test"},
      {"example.com/mcp", std::nullopt},     // no scheme
      {"localhost:8080/mcp", std::nullopt},  // a scheme, but no authority
      {"//example.com/mcp", std::nullopt},   // no scheme
      {"mailto:someone@example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},  // empty host
      {"https://", std::nullopt},
      {"https://:443/x", std::nullopt},
      {"https://a@b@c.test/", std::nullopt},  // "@" is not allowed in the userinfo
      {"https://evil.test\\@trusted.test/", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com:80a/", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"", std::nullopt},
      {"1http://x.test", std::nullopt},
      // References the router fills: in the path, query or fragment the host is still plain.
      {"http://127.0.0.1:8931/mcp?api_key=${vault:K}", "127.0.0.1"},
      {"https://Notes.example/${vault:TEAM}/mcp", "notes.example"},
      {"https://notes.example/mcp?team=${env:TEAM:-a b}&key=${vault:K}", "notes.example"},
      {"https://notes.example?key=${vault:K}", "notes.example"},
      {"https://notes.example/mcp#${vault:K}", "notes.example"},
      // A reference's own "/", "@" or "?" is not the url's.
      {"https://notes.example/p?k=${env:X:-/@evil.test?}", "notes.example"},
      // Before the path a reference leaves no host: its value could move it.
      {"https://${vault:HOST}/mcp", std::nullopt},
      {"https://notes.${env:ZONE}/mcp", std::nullopt},
      {"https://trusted.test:${env:PORT}/mcp", std::nullopt},
      {"https://evil.test${vault:K}@trusted.test/mcp", std::nullopt},
      {"${vault:SCHEME}://notes.example/mcp", std::nullopt},
      // Braces that are no reference are still no URL's characters.
      {"https://notes.example/{team}/mcp", std::nullopt},
      {"https://notes.example/mcp?k=${vault:K", std::nullopt},
      {"https://notes.example/\x01", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hostFromURL(c.url), c.host) << c.url;
}

TEST(TrustedDomains, MatchesTheDomainAndItsSubdomainsOnly) {
  // The empty entry must match nothing, or it would let in every host. "Example.com" shows that
  // entries are compared, and returned, in lower case.
  const std::vector<std::string> domains = {"", "Example.com", "api.example.com", ".dot.test"};
  EXPECT_EQ(trustedDomainEntry("example.com", domains), "example.com");
  // This host equals the third entry exactly, yet the second is returned: list order decides, not
  // the closest match.
  EXPECT_EQ(trustedDomainEntry("API.example.com", domains), "example.com");  // first match wins
  // Ending in the trusted name is not enough; a dot has to stand before it.
  EXPECT_EQ(trustedDomainEntry("notexample.com", domains), std::nullopt);
  EXPECT_EQ(trustedDomainEntry("example.com.evil.test", domains), std::nullopt);
  // An entry written with a leading dot is no wildcard and does not cover subdomains.
  EXPECT_EQ(trustedDomainEntry("a.dot.test", domains), std::nullopt);
  EXPECT_EQ(trustedDomainEntry("x", {}), std::nullopt);
}

TEST(TrustedDomains, NotesForEachDecision) {
  const std::vector<std::string> domains = {"example.com"};
  const RemoteTrust trusted = remoteTrust("https://mcp.EXAMPLE.com/x", "gh", domains);
  EXPECT_TRUE(trusted.active);
  // The note names the entry that matched, 'example.com', and not the host mcp.example.com.
  EXPECT_EQ(trusted.note, " \u2014 \u2713 host on trusted allowlist ('example.com')");

  const RemoteTrust untrusted = remoteTrust("https://Other.test/x", "gh", domains);
  EXPECT_FALSE(untrusted.active);
  // The whole text is compared, so a change of wording, file path or tool name in the note has to
  // be made here too.
  EXPECT_EQ(untrusted.note,
            " \u2014 host 'other.test' is not on your trusted-domain allowlist, so it was "
            "registered INACTIVE pending review. Enable it with varno_server_toggle name='gh' "
            "active=true, or add the domain to ~/.agent/trusted_mcp_domains.json "
            "({\"domains\": [{\"host\": \"example.com\"}]})")
      << "the hint shows the file's form";

  // The text starts with a trusted domain, but without a scheme it has no host and stays inactive.
  // With no host to add, the note does not suggest the allowlist.
  const RemoteTrust hostless = remoteTrust("example.com/x", "gh", domains);
  EXPECT_FALSE(hostless.active);
  EXPECT_EQ(hostless.note,
            " \u2014 couldn't read a host from the URL, so it was registered INACTIVE; verify the "
            "URL, then enable with varno_server_toggle name='gh' active=true");
}

class TrustedDomainsFile : public testing::TempHomeTest {};

TEST_F(TrustedDomainsFile, ReadsHostsLowerCasedInOrder) {
  // An object whose host is missing, empty or not a string is skipped and the rest of the list
  // still counts, so six elements leave three hosts. Extra members are ignored, the space in "
  // a.test" is kept, and lower-casing reaches beyond ASCII.
  trustDomains(R"({"domains": [{"host": "B.test", "note": 1}, {"host": ""}, {"other": 1},
                               {"host": 5}, {"host": " a.test"}, {"host": "ÄRGER.test"}],
                   "version": 2})");
  const std::vector<std::string> expected = {"b.test", " a.test", "ärger.test"};
  EXPECT_EQ(trustedDomainHosts(), expected);
  EXPECT_EQ(trustedDomainsFile(), home() / ".agent" / "trusted_mcp_domains.json");
}

TEST_F(TrustedDomainsFile, AnyProblemTrustsNothing) {
  // Unlike an object with a bad host, an element that is no object empties the whole list, even
  // though a.test before it is well formed.
  const char* documents[] = {
      R"({"domains": [{"host": "a.test"}, "b.test"]})",  // one element is not an object
      R"({"domains": {"host": "a.test"}})",
      R"([{"host": "a.test"}])",
      R"({"domains": [{"host": "a.test"}])",  // not JSON
      "",
  };
  for (const char* document : documents) {
    trustDomains(document);
    EXPECT_TRUE(trustedDomainHosts().empty()) << document;
  }
  // A missing file gives an empty list as well, not an error.
  std::filesystem::remove(trustedDomainsFile());
  EXPECT_TRUE(trustedDomainHosts().empty());
}

TEST_F(TrustedDomainsFile, IgnoresTheStoreFolder) {
  // The content is valid, so only its place in the store folder can be why it is not read.
  testing::writeText(store() / "trusted_mcp_domains.json", R"({"domains": [{"host": "a.test"}]})");
  EXPECT_TRUE(trustedDomainHosts().empty());
}

}  // namespace
}  // namespace varno
