#include <gtest/gtest.h>

#include <map>

#include "QuorlMCP/Http/ProxyRoute.hpp"

namespace varno {
namespace {

// The proxy the router hands libcurl and names in its vault requests, chosen from the
// environment by libcurl's own rule.
TEST(ProxyRoute, FollowsTheEnvironmentsRuleAndNamesTheProxyWithoutCredentials) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    const char* what;
    const char* url;
    Variables variables;
    std::optional<ProxyRoute> route;
  } cases[] = {
      {"none set", "http://notes.example.com/mcp", {}, std::nullopt},
      {"http_proxy for http",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://127.0.0.1:3128"}},
       ProxyRoute{"http://127.0.0.1:3128/", "http://127.0.0.1:3128"}},
      {"no HTTP_PROXY for http",
       "http://notes.example.com/mcp",
       {{"HTTP_PROXY", "http://127.0.0.1:3128"}},
       std::nullopt},
      {"https_proxy, then HTTPS_PROXY",
       "https://notes.example.com/mcp",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
       ProxyRoute{"http://lower:2/", "http://lower:2"}},
      {"HTTPS_PROXY alone",
       "https://notes.example.com/mcp",
       {{"HTTPS_PROXY", "http://upper:1"}},
       ProxyRoute{"http://upper:1/", "http://upper:1"}},
      {"all_proxy when the scheme has none",
       "https://notes.example.com/mcp",
       {{"ALL_PROXY", "socks5://Socks.Example:1080"}, {"http_proxy", "http://other:1"}},
       ProxyRoute{"socks5://Socks.Example:1080/", "socks5://socks.example:1080"}},
      {"an empty one decides: none",
       "http://notes.example.com/mcp",
       {{"http_proxy", ""}, {"all_proxy", "http://other:1"}},
       std::nullopt},
      {"no scheme, no port: libcurl's",
       "http://notes.example.com/mcp",
       {{"http_proxy", "proxy.example"}},
       ProxyRoute{"http://proxy.example:1080/", "http://proxy.example:1080"}},
      {"credentials kept for libcurl, never named",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://me:pw@proxy.example:8080"}},
       ProxyRoute{"http://me:pw@proxy.example:8080/", "http://proxy.example:8080"}},
      {"no_proxy names the host",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "localhost, notes.example.com"}},
       std::nullopt},
      {"no_proxy names a domain the host lies in",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", ".example.com"}},
       std::nullopt},
      {"no_proxy names another domain",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "ample.com,other.example.com"}},
       ProxyRoute{"http://p:1/", "http://p:1"}},
      {"no_proxy *",
       "http://127.0.0.1:8/mcp",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}},
       std::nullopt},
      {"a url that does not parse", "not a url", {{"all_proxy", "http://p:1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    };
    const std::optional<ProxyRoute> route = proxyRouteFor(c.url, lookup);
    ASSERT_EQ(route.has_value(), c.route.has_value());
    if (route) {
      EXPECT_EQ(route->url, c.route->url);
      EXPECT_EQ(route->origin, c.route->origin);
    }
  }
}

}  // namespace
}  // namespace varno
