/*
 * Works out from one configuration which environment variables to keep from each server's child.
 * The constructor walks the entries once and fills the union of the names they use and, per
 * server, its own names, with the basics left out of both. A variable is withheld when the union
 * has it and the server's own set does not. `from` builds that whole difference, while `withholds`
 * tests one name by lookup, so the two must keep to the same rule.
 */
#include "QuorlMCPStore/Records/WithheldVariables.hpp"

#include <algorithm>
#include <iterator>

#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/ServerVariables.hpp"

namespace varno {

const std::set<std::string>& WithheldVariables::everyProgramsVariables() {
  // The certificate authorities a program trusts are the session's too: a client's pass-through
  // list naming them must not take them from every other server.
  static const std::set<std::string> names = {"PATH",
                                              "HOME",
                                              "USER",
                                              "LOGNAME",
                                              "SHELL",
                                              "TMPDIR",
                                              "TERM",
                                              "LANG",
                                              "LANGUAGE",
                                              "TZ",
                                              "XDG_RUNTIME_DIR",
                                              "SSL_CERT_FILE",
                                              "SSL_CERT_DIR",
                                              "NODE_EXTRA_CA_CERTS",
                                              "REQUESTS_CA_BUNDLE",
                                              "CURL_CA_BUNDLE"};
  return names;
}

bool WithheldVariables::belongsToEveryProgram(const std::string& name) {
  return everyProgramsVariables().contains(name) || name.starts_with(kLocalePrefix);
}

WithheldVariables::WithheldVariables(const RouterConfig& config) {
  WorkCounters::countConfigurationWalk();
  for (const auto& [name, entry] : config.mcpServers) {
    Names own;
    for (const std::string& variable : namedVariables(entry)) {
      if (!belongsToEveryProgram(variable)) own.insert(variable);
    }
    // The union takes its copy before the next line moves `own` away. A server that names nothing
    // gets no `ownBy_` entry and is then treated like an unknown one.
    named_.insert(own.begin(), own.end());
    if (!own.empty()) ownBy_.emplace(name, std::move(own));
  }
}

std::set<std::string> WithheldVariables::from(const std::string& serverName) const {
  const auto own = ownBy_.find(serverName);
  if (own == ownBy_.end()) return {named_.begin(), named_.end()};
  std::set<std::string> withheld;
  // Both sets are sorted by the same ordering, as set_difference requires. With {A, B, C} named
  // and B the server's own, the result is {A, C}.
  std::set_difference(named_.begin(), named_.end(), own->second.begin(), own->second.end(),
                      std::inserter(withheld, withheld.end()));
  return withheld;
}

bool WithheldVariables::withholds(const std::string& serverName, std::string_view variable) const {
  if (named_.find(variable) == named_.end()) return false;
  const auto own = ownBy_.find(serverName);
  return own == ownBy_.end() || own->second.find(variable) == own->second.end();
}

}  // namespace varno
