#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varno {

// The proxy that carries a request, as the router chooses it from its environment by the rule
// of the libcurl it runs with (a table test compares the two): for an http url `http_proxy`
// (lower case only), for https `https_proxy` then `HTTPS_PROXY`, failing those `all_proxy` then
// `ALL_PROXY`; a variable set to an empty value counts as unset. A host that `no_proxy` (else
// `NO_PROXY`) sends direct goes direct: the whole list "*", an address in a listed address or
// CIDR range, or a name that a listed name or domain covers (one leading and one trailing dot
// ignored, any case; an entry with a port never matches). The value is read as libcurl reads it
// (a name without a scheme gets the one its start suggests, "ftp." an ftp one); a socks proxy
// named "localhost" with a path is the local socket at that path.
//
// The router hands libcurl exactly this choice (HTTPExchange), so libcurl never picks a proxy
// of its own, and the vault request names it: a value sent through a proxy is approved for that
// proxy only. A value libcurl cannot use as a proxy (a blank, a blank before or after it, a
// scheme other than http, https and socks) makes libcurl fail the request, never go direct; the
// router fails it too, before anything is sent.
struct ProxyRoute {
  // What libcurl is given: the variable's value with its scheme and port spelled out.
  std::string url;
  // "scheme://host:port", lower-cased, without any user or password: how requests name it
  // ("scheme://localhost/<path>" for a local socket).
  std::string origin;
  // Set when the variable that applies holds what libcurl cannot use: the request then fails.
  // `url` is empty and `origin` names the variable, never its value (it may hold a password).
  std::optional<std::string> unusableVariable;

  friend bool operator==(const ProxyRoute&, const ProxyRoute&) = default;
};

// A variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The proxy for a request to `url`; none when it goes direct (no variable applies, the host is
// excluded, the url does not parse). An empty `environment` reads this process's.
std::optional<ProxyRoute> proxyRouteFor(const std::string& url,
                                        const EnvironmentLookup& environment = {});

}  // namespace varno
