#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varno {

// The proxy that carries a request, as the router chooses it from its environment by libcurl's
// own rule: for an http url `http_proxy` (lower case only), for https `https_proxy` then
// `HTTPS_PROXY`, failing those `all_proxy` then `ALL_PROXY`; the first one set decides, and an
// empty one means none. A host that `no_proxy` (or `NO_PROXY`) names ("*", the host itself, or a
// domain it lies in, a leading dot allowed) goes direct.
//
// The router hands libcurl exactly this choice (HTTPExchange), so libcurl never picks a proxy
// of its own, and the vault request names it: a value sent through a proxy is approved for that
// proxy only.
struct ProxyRoute {
  // What libcurl is given: the variable's value with its scheme and port spelled out.
  std::string url;
  // "scheme://host:port", lower-cased, without any user or password: how requests name it.
  std::string origin;

  friend bool operator==(const ProxyRoute&, const ProxyRoute&) = default;
};

// A variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The proxy for a request to `url`; none when it goes direct (no variable applies, the host is
// excluded, the url does not parse). A proxy value that does not parse counts as none too, and
// the request then goes direct, as its vault request said. An empty `environment` reads this
// process's.
std::optional<ProxyRoute> proxyRouteFor(const std::string& url,
                                        const EnvironmentLookup& environment = {});

}  // namespace varno
