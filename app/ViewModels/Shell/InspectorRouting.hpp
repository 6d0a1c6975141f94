#pragma once

#include <functional>
#include <string>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/InspectorRoute.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;
class VaultKeychain;
class VaultManager;

// Decides what the main window's inspector column shows, from the current section and that
// section's selection: the selected item's inspector while the item is still listed, else the
// section's empty state with a one-line summary and, for servers, skills and the vault, a
// shortcut. It also performs the inspectors' removals, which clear the selection before they
// delete, so the column falls back to the empty state even before the list is republished.
//
// Keeps no state but the two sheet flags its shortcuts raise; the route is computed afresh
// from the window's AppModel and the managers' current lists each time it is asked for.
// Observers hear of every change of either. Main thread only.
class InspectorRouting {
 public:
  struct Managers {
    MCPServerManager& servers;
    AgentSkillManager& skills;
    SystemRuleManager& rules;
    VaultManager& vault;
    const VaultKeychain& keychain;
  };

  static constexpr std::string_view newSkillTitle = "New Skill";

  InspectorRouting(AppModel& model, Managers managers);
  ~InspectorRouting();
  InspectorRouting(const InspectorRouting&) = delete;
  InspectorRouting& operator=(const InspectorRouting&) = delete;

  InspectorRoute route() const;

  // "3 servers · 2 active", "1 skill · 1 active", "1 rule", "0 secrets".
  std::string serversSummary() const;
  std::string skillsSummary() const;
  std::string rulesSummary() const;
  std::string vaultSummary() const;

  // The removal an inspector asks for: clears the section's selection, then moves the server,
  // skill or rule to the trash, or deletes both forms of the secret from the keyring and
  // reloads the vault list. Does nothing for the other kinds.
  void remove(const InspectorRoute& route);
  // The empty state's button: raises the add-server or add-secret sheet, or creates a skill
  // titled "New Skill" (which stays unselected); while that name is taken, "New Skill 2", "New
  // Skill 3", … so each press adds a skill and none replaces another.
  void performAction(const InspectorRoute& route);

  // Which Discover selections the Discover screen's models hold now (a registry name, a group's
  // "owner/repo"); a selection they do not hold shows the empty state. Without them every
  // selection counts as held. Tell itemsChanged() when what they hold changes.
  struct DiscoverItems {
    std::function<bool(const std::string& name)> holdsServer;
    std::function<bool(const std::string& id)> holdsGroup;
  };
  void setDiscoverItems(DiscoverItems items);
  void discoverItemsChanged() { observers_.notify(); }

  // Whether the add-server and add-secret sheets are shown; the sheets lower them on closing.
  bool showAddServer() const { return showAddServer_; }
  void setShowAddServer(bool shown);
  bool showAddSecret() const { return showAddSecret_; }
  void setShowAddSecret(bool shown);

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  AppModel& model_;
  Managers managers_;
  DiscoverItems discoverItems_;
  bool showAddServer_ = false;
  bool showAddSecret_ = false;
  AppModel::Token modelToken_;
  ObserverList::Token serversToken_;
  ObserverList::Token skillsToken_;
  ObserverList::Token rulesToken_;
  ObserverList::Token vaultToken_;
  ObserverList observers_;
};

}  // namespace varno
