#include "QuorlMCPStore/Records/WithheldVariables.hpp"

#include <algorithm>
#include <iterator>

#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/ServerVariables.hpp"

namespace varno {

const std::set<std::string>& WithheldVariables::everyProgramsVariables() {
  static const std::set<std::string> names = {"PATH",     "HOME",   "USER",           "LOGNAME",
                                              "SHELL",    "TMPDIR", "TERM",           "LANG",
                                              "LANGUAGE", "TZ",     "XDG_RUNTIME_DIR"};
  return names;
}

bool WithheldVariables::belongsToEveryProgram(const std::string& name) {
  return everyProgramsVariables().contains(name) || name.starts_with(kLocalePrefix);
}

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
