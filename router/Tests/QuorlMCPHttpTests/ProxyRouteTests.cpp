/*
 * Tests how proxyRouteFor picks a proxy for a URL, in two ways. The first test feeds it variables
 * through a lookup function and compares the route with one written out by hand, so the process
 * environment plays no part. The second sets real environment variables and takes libcurl itself
 * as the reference: libcurlConnectsTo reports the address libcurl would open, and the route must
 * agree with it. Three outcomes are told apart throughout: no route (connect directly), a usable
 * route, and a route that names an unusable variable.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <map>
#include <memory>

#include "QuorlMCP/Http/CurlGlobal.hpp"
#include "QuorlMCP/Http/ProxyRoute.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"

namespace varno {
namespace {

// A usable route: the empty third member is what marks it so. The url is what libcurl is given,
// credentials included, while the origin is the form fit to be shown.
ProxyRoute through(std::string url, std::string origin) {
  return ProxyRoute{std::move(url), std::move(origin), std::nullopt};
}

// A route that fails, as libcurl fails on what `variable` holds.
ProxyRoute unusable(const std::string& variable) {
  // The url stays empty, so there is nothing to connect through, and the origin is a phrase
  // instead of an address. Both it and the third member carry the variable's name, not its value,
  // which may hold a password.
  return ProxyRoute{"", "the proxy set in " + variable + ", which cannot be used", variable};
}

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
       through("http://127.0.0.1:3128/", "http://127.0.0.1:3128")},
      {"no HTTP_PROXY for http",
       "http://notes.example.com/mcp",
       {{"HTTP_PROXY", "http://127.0.0.1:3128"}},
       std::nullopt},
      {"https_proxy, then HTTPS_PROXY",
       "https://notes.example.com/mcp",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
       through("http://lower:2/", "http://lower:2")},
      {"HTTPS_PROXY alone",
       "https://notes.example.com/mcp",
       {{"HTTPS_PROXY", "http://upper:1"}},
       through("http://upper:1/", "http://upper:1")},
      {"all_proxy when the scheme has none",
       "https://notes.example.com/mcp",
       {{"ALL_PROXY", "socks5://Socks.Example:1080"}, {"http_proxy", "http://other:1"}},
       through("socks5://Socks.Example:1080/", "socks5://socks.example:1080")},
      {"an empty one counts as unset",
       "http://notes.example.com/mcp",
       {{"http_proxy", ""}, {"all_proxy", "http://other:1"}},
       through("http://other:1/", "http://other:1")},
      {"no scheme, no port: libcurl's",
       "http://notes.example.com/mcp",
       {{"http_proxy", "proxy.example"}},
       through("http://proxy.example:1080/", "http://proxy.example:1080")},
      {"credentials kept for libcurl, never named",
       "http://notes.example.com/mcp",
       {{"http_proxy", "http://me:pw@proxy.example:8080"}},
       through("http://me:pw@proxy.example:8080/", "http://proxy.example:8080")},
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
       through("http://p:1/", "http://p:1")},
      {"no_proxy *",
       "http://127.0.0.1:8/mcp",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}},
       std::nullopt},
      {"a url that does not parse", "not a url", {{"all_proxy", "http://p:1"}}, std::nullopt},
      // What libcurl cannot use as a proxy fails the request (libcurl would fail it too), and
      // is named by its variable, never its value: never direct.
      {"a blank", "http://notes.example.com/mcp", {{"http_proxy", " "}}, unusable("http_proxy")},
      {"a blank before the address",
       "https://notes.example.com/mcp",
       {{"https_proxy", " http://me:pw@p:1"}, {"HTTPS_PROXY", "http://other:2"}},
       unusable("https_proxy")},
      {"a scheme no proxy speaks",
       "http://notes.example.com/mcp",
       {{"all_proxy", "ftp://p:1"}},
       unusable("all_proxy")},
      {"a name whose start makes libcurl guess another scheme",
       "http://notes.example.com/mcp",
       {{"http_proxy", "ftp.example.com:3128"}},
       unusable("http_proxy")},
      {"no_proxy still sends its hosts direct",
       "http://notes.example.com/mcp",
       {{"http_proxy", " "}, {"no_proxy", "notes.example.com"}},
       std::nullopt},
      {"a socks proxy on localhost with a path is a local socket",
       "http://notes.example.com/mcp",
       {{"http_proxy", "socks5h://localhost/run/proxy%20one.sock"}},
       through("socks5h://localhost:1080/run/proxy%20one.sock",
               "socks5h://localhost/run/proxy one.sock")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the place of the environment. A variable that is set but empty comes back as an empty
    // string and a missing one as nullopt, so the row with an empty http_proxy really tests that
    // proxyRouteFor goes on to all_proxy.
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    };
    const std::optional<ProxyRoute> route = proxyRouteFor(c.url, lookup);
    // Must be an ASSERT: the lines below read c.route whenever route is set, which is valid only
    // if both are. A mismatch ends the test here, so later rows are not run.
    ASSERT_EQ(route.has_value(), c.route.has_value());
    if (route) {
      EXPECT_EQ(route->url, c.route->url);
      EXPECT_EQ(route->origin, c.route->origin);
      EXPECT_EQ(route->unusableVariable, c.route->unusableVariable);
    }
  }
}

// Where libcurl itself connects for `url` when left to read the environment: "host:port" of the
// first address it opens a socket to (the proxy's, or the server's own; "localhost<path>" for a
// local socket), or nothing when it fails before it connects anywhere. No connection is made:
// the socket callback records the address and refuses, and every name resolves through
// CURLOPT_RESOLVE, so nothing reaches the network.
std::string libcurlConnectsTo(const std::string& url, const std::vector<std::string>& resolve) {
  // libcurl needs its global set-up done before the first handle is made.
  ensureCurlGlobalInit();
  struct Handle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  // Frees the handle on return, after the multi handle it was attached to has been cleaned up
  // below.
  std::unique_ptr<CURL, Handle> handle(curl_easy_init());
  std::string address;
  // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt takes variable
  // arguments, so without it the lambda object itself would be passed. For the same reason the
  // lambda cannot capture, and reaches the address string through its client pointer.
  const auto open = +[](void* client, curlsocktype, curl_sockaddr* where) -> curl_socket_t {
    auto& seen = *static_cast<std::string*>(client);
    // INET6_ADDRSTRLEN has room for the longest IPv6 text and its closing null, so one buffer
    // serves both IP branches.
    char text[INET6_ADDRSTRLEN] = {};
    // The family tells which structure the bytes at addr really hold, so it has to be checked
    // before each cast.
    if (where->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&where->addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      // The port is stored in network byte order. Without ntohs a little-endian machine would read
      // 3128 (0x0C38) as 14348 (0x380C).
      seen = std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    } else if (where->family == AF_UNIX) {
      // The socket path begins with a slash, so this gives text such as
      // "localhost/tmp/varno-none.sock", the same form a route's origin has after its scheme.
      seen =
          std::string("localhost") + reinterpret_cast<const sockaddr_un*>(&where->addr)->sun_path;
    } else if (where->family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&where->addr);
      inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      // The brackets match the way a URL writes an IPv6 host, as in "[::1]:8".
      seen = "[" + std::string(text) + "]:" + std::to_string(ntohs(in->sin6_port));
    }
    // Refusing the socket makes libcurl give up on this address, so the transfer ends in an error.
    // That error is not read, since the address noted above is the whole answer.
    return CURL_SOCKET_BAD;
  };
  curl_slist* names = nullptr;
  for (const std::string& entry : resolve) names = curl_slist_append(names, entry.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  // libcurl keeps the pointer to this list and does not copy it, so the list is freed only after
  // the transfer is over.
  curl_easy_setopt(handle.get(), CURLOPT_RESOLVE, names);
  curl_easy_setopt(handle.get(), CURLOPT_OPENSOCKETFUNCTION, open);
  curl_easy_setopt(handle.get(), CURLOPT_OPENSOCKETDATA, &address);
  // Through the multi interface, as the transports drive libcurl.
  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, handle.get());
  // Starts at 1 so that the loop is entered; curl_multi_perform then overwrites it with the number
  // of transfers still under way.
  int running = 1;
  while (running > 0 && curl_multi_perform(multi, &running) == CURLM_OK) {
    // Waits at most 100 ms for activity instead of spinning, and is skipped once the transfer has
    // ended.
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  // The easy handle is detached before the multi handle goes, as it outlives it until this
  // function returns.
  curl_multi_remove_handle(multi, handle.get());
  curl_multi_cleanup(multi);
  curl_slist_free_all(names);
  // Still empty if the callback never ran, which the caller takes to mean that libcurl turned the
  // proxy setting down.
  return address;
}

// The router picks the proxy itself (so its vault request can name it), and must pick exactly
// the one libcurl would: each row sets the variables in this process, asks libcurl where it
// connects, and compares with the route (its origin, or the server's own address for none).
TEST(ProxyRoute, ChoosesWhatLibcurlChoosesInTheSameEnvironment) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    const char* url;
    Variables variables;
  } cases[] = {
      // Which variable: the scheme's own (lower case; upper case too but for http), then all_proxy.
      {"http://notes.example:80/", {{"http_proxy", "http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"HTTP_PROXY", "http://127.0.0.9:3128"}}},
      {"https://notes.example:443/", {{"HTTPS_PROXY", "http://127.0.0.9:3128"}}},
      {"https://notes.example:443/",
       {{"https_proxy", "http://127.0.0.9:3128"}, {"HTTPS_PROXY", "http://127.0.0.8:3128"}}},
      {"https://notes.example:443/",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://127.0.0.8:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", ""}, {"all_proxy", "http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"ALL_PROXY", "http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"all_proxy", ""}, {"ALL_PROXY", "http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "127.0.0.9"}}},
      {"http://notes.example:80/", {{"http_proxy", "socks5://127.0.0.9"}}},
      // no_proxy and NO_PROXY: which one, and names.
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"NO_PROXY", "notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"},
        {"no_proxy", "other.example"},
        {"NO_PROXY", "notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", ""}, {"NO_PROXY", "notes.example"}}},
      {"http://a.notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", ".notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", ".notes.example"}}},
      {"http://anotes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "notes.example"}}},
      {"http://NOTES.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "notes.EXAMPLE."}}},
      {"http://notes.example.:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "notes.example:80"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "other.example  notes.example"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", ",,other.example,,notes.example"}}},
      {"http://notes.example:80/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "*"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "*,other.example"}}},
      {"http://notes.example:80/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", " *"}}},
      {"http://notes.example:80/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "*.example"}}},
      // Addresses: exact, CIDR ranges, and what is no address.
      {"http://127.0.0.1:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.0/8"}}},
      {"http://127.0.0.1:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.1"}}},
      {"http://127.0.0.1:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.2/32"}}},
      {"http://127.0.0.1:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.1/33"}}},
      {"http://127.0.0.1:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.0/0"}}},
      {"http://10.1.2.3:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "10.0.0.0/8"}}},
      {"http://11.1.2.3:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "10.0.0.0/8"}}},
      {"http://10.1.2.3:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"NO_PROXY", "192.168.0.0/16, 10.1.0.0/16"}}},
      {"http://127.0.0.1:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", ".0.0.1"}}},
      {"http://127.0.0.1:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "0.0.1"}}},
      {"http://127.0.0.1:8/",
       {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "127.0.0.1:8"}}},
      {"http://127.0.0.1:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "localhost"}}},
      {"http://[::1]:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "::1"}}},
      {"http://[::1]:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "[::1]"}}},
      {"http://[::1]:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "::/0"}}},
      {"http://[::1]:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "::1/128"}}},
      {"http://[::1]:8/", {{"http_proxy", "http://127.0.0.9:3128"}, {"no_proxy", "1"}}},
      // Values as libcurl reads them: blanks, schemes it guesses or refuses, a local socket.
      {"http://notes.example:80/", {{"http_proxy", " "}}},
      {"http://notes.example:80/", {{"http_proxy", " http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "http://127.0.0.9:3128 "}}},
      {"http://notes.example:80/", {{"http_proxy", "\t127.0.0.9"}}},
      {"https://notes.example:443/",
       {{"https_proxy", " http://127.0.0.9:3128"}, {"HTTPS_PROXY", "http://127.0.0.8:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", " "}, {"all_proxy", "http://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"all_proxy", " "}}},
      {"http://notes.example:80/", {{"http_proxy", " "}, {"no_proxy", "notes.example"}}},
      {"http://notes.example:80/", {{"http_proxy", "ftp://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "ftp.example:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "imap.example"}}},
      {"http://notes.example:80/", {{"http_proxy", "HTTP://127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "http:/127.0.0.9:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "127.0.0.9:3128/path?query"}}},
      {"http://notes.example:80/", {{"http_proxy", "127.0.0.9:"}}},
      {"http://notes.example:80/", {{"http_proxy", "http://127.0.0.9:99999"}}},
      {"http://notes.example:80/", {{"http_proxy", "http://:3128"}}},
      {"http://notes.example:80/", {{"http_proxy", "https://127.0.0.9"}}},
      {"http://notes.example:80/", {{"http_proxy", "socks4a://127.0.0.9"}}},
      {"http://notes.example:80/", {{"http_proxy", "socks5h://localhost/tmp/varno-none.sock"}}},
      {"http://notes.example:80/", {{"http_proxy", "socks5://LOCALHOST/tmp/varno%20none.sock"}}},
  };
  // Each entry is host:port:address and applies to that port alone, which is why notes.example is
  // listed for both 80 and 443. The address lies in a range reserved for documentation, so it
  // cannot be mistaken for a proxy of the table.
  const std::vector<std::string> resolve = {
      "notes.example:80:192.0.2.1", "a.notes.example:80:192.0.2.1", "anotes.example:80:192.0.2.1",
      "NOTES.example:80:192.0.2.1", "notes.example.:80:192.0.2.1",  "notes.example:443:192.0.2.1",
  };
  // The variables a row may set, and those that could sway the choice if the machine running the
  // tests had them set already. A row that uses another name must add it here.
  const char* const names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                               "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  for (const auto& c : cases) {
    std::string row = c.url;
    // Spells out the whole environment of the row, since these rows have no title to show on
    // failure.
    for (const auto& [name, value] : c.variables) row += " " + name + "=" + value;
    SCOPED_TRACE(row);
    testing::ScopedEnvironment environment;
    // Clearing comes before setting; the other way round would wipe out the row's own values.
    // Names the row leaves out stay unset, so a NO_PROXY from outside cannot turn a proxied row
    // into a direct one.
    for (const char* name : names) environment.unset(name);
    for (const auto& [name, value] : c.variables) environment.set(name, value);

    // Both sides are asked while the same variables are in place. No lookup is passed to
    // proxyRouteFor this time, so it reads what libcurl reads.
    const std::string libcurl = libcurlConnectsTo(c.url, resolve);
    const std::optional<ProxyRoute> route = proxyRouteFor(c.url);
    // libcurl failed before connecting anywhere: the router fails the request too.
    EXPECT_EQ(libcurl.empty(), route && route->unusableVariable)
        << "libcurl connects to " << libcurl;
    // There is no address to compare with. Going on would also cut up an unusable route's origin,
    // a phrase without "://".
    if (libcurl.empty()) continue;
    const bool direct = libcurl.starts_with("192.0.2.1:") || libcurl.starts_with("127.0.0.1:") ||
                        libcurl.starts_with("10.1.2.3:") || libcurl.starts_with("11.1.2.3:") ||
                        libcurl.starts_with("[::1]:");
    // A route must exist exactly when libcurl went somewhere other than the server, so a proxy
    // wrongly used and a proxy wrongly skipped both fail here.
    EXPECT_EQ(route.has_value(), !direct) << "libcurl connects to " << libcurl;
    // Guards the use of route after an expectation that does not stop the test, and leaves out
    // rows already reported as a mismatch.
    if (route && !direct) {
      const std::string hostAndPort = route->origin.substr(route->origin.find("://") + 3);
      EXPECT_EQ(hostAndPort, libcurl);
    }
  }
}

}  // namespace
}  // namespace varno
