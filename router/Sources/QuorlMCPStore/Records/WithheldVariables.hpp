#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/RouterConfig.hpp"

namespace varno {

// Which variables of the router's environment each child of one configuration is not handed:
// every variable that another entry names (namedVariables) and its own entry does not. A
// variable no entry names passes as before; one that only another server was given (its bearer
// token, say) does not. What every program needs to start (PATH, HOME, the locale, …) is never
// withheld.
//
// Made once per configuration (it walks every entry's values for references) and asked at every
// child start, so a start costs what its own server names, not what the whole store names.
class WithheldVariables {
 public:
  explicit WithheldVariables(const RouterConfig& config);

  // What the child of `serverName` is not handed; a name the configuration lacks names nothing
  // of its own.
  std::set<std::string> from(const std::string& serverName) const;

  // What every program needs to start and find its way, never withheld whoever names it (a
  // pass-through list copied from a client's file often does): these names, and every name that
  // begins with kLocalePrefix. The session's own settings, never one server's secret.
  static const std::set<std::string>& everyProgramsVariables();
  static constexpr std::string_view kLocalePrefix = "LC_";
  static bool belongsToEveryProgram(const std::string& name);

 private:
  std::set<std::string> named_;                         // by any entry, the basics left out
  std::map<std::string, std::set<std::string>> ownBy_;  // each entry's own, by server name
};

}  // namespace varno
