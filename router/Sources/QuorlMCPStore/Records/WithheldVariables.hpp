#pragma once

#include <map>
#include <memory>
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
  // of its own. A copy of the store-wide set: for showing it, never for a child's start.
  std::set<std::string> from(const std::string& serverName) const;

  // Whether the child of `serverName` is not handed `variable`, answered for that one name.
  bool withholds(const std::string& serverName, std::string_view variable) const;

  // What one child is not handed, asked name by name as its start environment is made: it
  // shares the configuration's sets and copies nothing, so a start costs the same whatever the
  // store names. Empty (the default) withholds nothing.
  class ForServer {
   public:
    ForServer() = default;
    ForServer(std::shared_ptr<const WithheldVariables> all, std::string serverName)
        : all_(std::move(all)), serverName_(std::move(serverName)) {}
    // A fixed list, whoever the child is.
    explicit ForServer(std::set<std::string> names)
        : names_(std::make_shared<const std::set<std::string, std::less<>>>(names.begin(),
                                                                            names.end())) {}

    bool contains(std::string_view variable) const {
      if (names_ && names_->find(variable) != names_->end()) return true;
      return all_ && all_->withholds(serverName_, variable);
    }

   private:
    std::shared_ptr<const WithheldVariables> all_;
    std::string serverName_;
    std::shared_ptr<const std::set<std::string, std::less<>>> names_;
  };

  // What every program needs to start and find its way, never withheld whoever names it (a
  // pass-through list copied from a client's file often does): these names, and every name that
  // begins with kLocalePrefix. The session's own settings, never one server's secret.
  static const std::set<std::string>& everyProgramsVariables();
  static constexpr std::string_view kLocalePrefix = "LC_";
  static bool belongsToEveryProgram(const std::string& name);

 private:
  using Names = std::set<std::string, std::less<>>;
  Names named_;                                      // by any entry, the basics left out
  std::map<std::string, Names, std::less<>> ownBy_;  // each entry's own, by server name
};

}  // namespace varno
