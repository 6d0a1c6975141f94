#include "QuorlMCPStore/Records/WithheldVariables.hpp"

#include <algorithm>
#include <iterator>

#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/ServerVariables.hpp"

namespace varno {
namespace {

// What every program needs to start and find its way (a pass-through list copied from a
// client's file often names them): the session's own settings, never one server's secret, so
// another entry naming them never takes them from a child.
bool belongsToEveryProgram(const std::string& name) {
  static const std::set<std::string> basics = {"PATH",     "HOME",   "USER",           "LOGNAME",
                                               "SHELL",    "TMPDIR", "TERM",           "LANG",
                                               "LANGUAGE", "TZ",     "XDG_RUNTIME_DIR"};
  return basics.count(name) > 0 || name.rfind("LC_", 0) == 0;
}

}  // namespace

WithheldVariables::WithheldVariables(const RouterConfig& config) {
  WorkCounters::countConfigurationWalk();
  for (const auto& [name, entry] : config.mcpServers) {
    std::set<std::string> own = namedVariables(entry);
    std::erase_if(own, belongsToEveryProgram);
    named_.insert(own.begin(), own.end());
    if (!own.empty()) ownBy_.emplace(name, std::move(own));
  }
}

std::set<std::string> WithheldVariables::from(const std::string& serverName) const {
  const auto own = ownBy_.find(serverName);
  if (own == ownBy_.end()) return named_;
  std::set<std::string> withheld;
  std::set_difference(named_.begin(), named_.end(), own->second.begin(), own->second.end(),
                      std::inserter(withheld, withheld.end()));
  return withheld;
}

}  // namespace varno
