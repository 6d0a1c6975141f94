/*
 * Decides what the inspector column shows by looking up the current section's selection in the
 * managers' lists, and carries out the removal or button action that goes with a route. Nothing is
 * cached: route() is computed on each call, and changes in the model, the four observed managers,
 * the Discover predicates or the two add flags reach this class's observers, who can then ask
 * again. The vault's keychain is used only for removing a secret.
 */
#include "ViewModels/Shell/InspectorRouting.hpp"

#include <algorithm>
#include <filesystem>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/CountedNoun.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "ViewModels/Shell/FreeSkillTitle.hpp"

namespace varno {
namespace {

using RouteKind = InspectorRoute::Kind;
using RouteAction = InspectorRoute::Action;

constexpr std::string_view separator = " · ";

InspectorRoute emptyState(std::string symbol, std::string title, std::string summary,
                          RouteAction action = RouteAction::none,
                          std::optional<std::string> actionTitle = std::nullopt) {
  // The kind stays at its default, emptyState, and the item id stays empty.
  InspectorRoute route;
  route.symbol = std::move(symbol);
  route.title = std::move(title);
  route.summary = std::move(summary);
  route.action = action;
  route.actionTitle = std::move(actionTitle);
  return route;
}

InspectorRoute inspector(RouteKind kind, std::string id, std::string title) {
  InspectorRoute route;
  route.kind = kind;
  route.itemID = std::move(id);
  route.title = std::move(title);
  return route;
}

// The first listed item whose id is the selection; none without a selection.
template <typename Items, typename Id>
auto findSelected(const Items& items, const AppModel::Selection& selection, Id id) -> const
    typename Items::value_type* {
  // The returned pointer reaches into `items`, so it holds only while that list lives unchanged.
  // route() copies the id and name out of it at once.
  if (!selection) return nullptr;
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const auto& item) { return id(item) == *selection; });
  return found == items.end() ? nullptr : &*found;
}

// Joins the total and the active count: for three items of which two are active, the count of
// three with its noun is followed by " · 2 active".
template <typename Items>
std::string countedWithActive(const Items& items, std::string_view noun) {
  const auto active =
      std::count_if(items.begin(), items.end(), [](const auto& item) { return item.isActive; });
  return countedNoun(items.size(), noun) + std::string(separator) + std::to_string(active) +
         " active";
}

}  // namespace

InspectorRouting::InspectorRouting(AppModel& model, Managers managers)
    : model_(model), managers_(managers) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    // Search texts and view mode play no part in route(), so typing in a search field does not
    // make observers work out the route again.
    if (property != AppModel::Property::searchTexts && property != AppModel::Property::viewMode) {
      observers_.notify();
    }
  });
  // These observers capture `this`, so each token is kept and handed back in the destructor.
  serversToken_ = managers_.servers.addObserver([this] { observers_.notify(); });
  skillsToken_ = managers_.skills.addObserver([this] { observers_.notify(); });
  rulesToken_ = managers_.rules.addObserver([this] { observers_.notify(); });
  vaultToken_ = managers_.vault.observers.add([this] { observers_.notify(); });
}

InspectorRouting::~InspectorRouting() {
  model_.removeObserver(modelToken_);
  managers_.servers.removeObserver(serversToken_);
  managers_.skills.removeObserver(skillsToken_);
  managers_.rules.removeObserver(rulesToken_);
  managers_.vault.observers.remove(vaultToken_);
}

// A selection whose item is no longer in the manager's list falls through to the section's empty
// state. The stale id stays in the model, so the inspector comes back if an item with that id is
// listed again.
InspectorRoute InspectorRouting::route() const {
  switch (model_.currentSection()) {
    case AppSection::servers:
      if (const auto* server = findSelected(managers_.servers.servers(), model_.selectedServerID(),
                                            [](const MCPServer& s) { return s.id; })) {
        return inspector(RouteKind::server, server->id, server->name);
      }
      return emptyState("server.rack", "No Server Selected", serversSummary(),
                        RouteAction::addServer, "Add Server");
    case AppSection::discover:
      if (model_.discoverSource() == DiscoverSource::skills) {
        // The predicate is optional. Without one the selected id is accepted as it stands; with
        // one, a group it does not hold gives the empty state. The id serves as the title too, as
        // no group record is looked up here.
        if (const auto& group = model_.selectedSkillGroup();
            group && (!discoverItems_.holdsGroup || discoverItems_.holdsGroup(*group))) {
          return inspector(RouteKind::skillGroup, *group, *group);
        }
        return emptyState(
            "lightbulb", "Discover Skills",
            "Search the skills directory and pick a repository to preview and install its skills.");
      }
      // Same rule as for skill groups, using the server predicate and the registry name.
      if (const auto& server = model_.selectedRegistryServer();
          server && (!discoverItems_.holdsServer || discoverItems_.holdsServer(*server))) {
        return inspector(RouteKind::registryServer, *server, *server);
      }
      return emptyState("square.stack.3d.up", "Discover Servers",
                        "Browse the MCP registry and pick a server to see install details.");
    case AppSection::skills:
      if (const auto* skill = findSelected(managers_.skills.skills(), model_.selectedSkillID(),
                                           [](const AgentSkill& s) { return s.id; })) {
        return inspector(RouteKind::skill, skill->id, skill->title);
      }
      return emptyState("lightbulb", "No Skill Selected", skillsSummary(), RouteAction::newSkill,
                        std::string(newSkillTitle));
    case AppSection::rules:
      if (const auto* rule = findSelected(managers_.rules.rules(), model_.selectedRuleID(),
                                          [](const SystemRule& r) { return r.id; })) {
        // Rules are titled by filename, unlike servers and skills, which carry a name or title of
        // their own.
        return inspector(RouteKind::rule, rule->id, rule->filename);
      }
      return emptyState("doc.text", "No Rule Selected", rulesSummary());
    case AppSection::vault:
      if (const auto* secret = findSelected(managers_.vault.secrets(), model_.selectedSecretID(),
                                            [](const VaultSecret& s) { return s.name; })) {
        return inspector(RouteKind::secret, secret->name, secret->name);
      }
      return emptyState("key", "No Secret Selected", vaultSummary(), RouteAction::addSecret,
                        "Add Secret");
    // These two sections have no inspector column by hasInspector, yet they still get a route, so
    // a caller need not check the section first.
    case AppSection::activity:
      return emptyState("chart.bar.xaxis", "Activity", "This section has no inspector.");
    case AppSection::trash:
      return emptyState("trash", "Trash", "This section has no inspector.");
  }
  return {};
}

void InspectorRouting::setDiscoverItems(DiscoverItems items) {
  discoverItems_ = std::move(items);
  // New predicates can change the route while the model and managers stay the same, so observers
  // are told here.
  observers_.notify();
}

// The summaries count the manager's whole list, whatever the section's search text is.
std::string InspectorRouting::serversSummary() const {
  return countedWithActive(managers_.servers.servers(), "server");
}

std::string InspectorRouting::skillsSummary() const {
  return countedWithActive(managers_.skills.skills(), "skill");
}

std::string InspectorRouting::rulesSummary() const {
  return countedNoun(managers_.rules.rules().size(), "rule");
}

std::string InspectorRouting::vaultSummary() const {
  return countedNoun(managers_.vault.secrets().size(), "secret");
}

// The selection is cleared before the item is deleted, so observers told during the deletion no
// longer find it selected. Each case works from the route's item id, not the model's selection,
// which is empty by then.
void InspectorRouting::remove(const InspectorRoute& route) {
  switch (route.kind) {
    case RouteKind::server:
      model_.setSelectedServerID(std::nullopt);
      managers_.servers.deleteServer(route.itemID);
      break;
    case RouteKind::skill:
      model_.setSelectedSkillID(std::nullopt);
      managers_.skills.deleteSkill(route.itemID);
      break;
    case RouteKind::rule:
      model_.setSelectedRuleID(std::nullopt);
      managers_.rules.deleteRule(route.itemID);
      break;
    case RouteKind::secret:
      model_.setSelectedSecretID(std::nullopt);
      managers_.keychain.remove(route.itemID, VaultKeychain::Sync::any);
      // The removal goes to the keychain directly, not through the vault manager whose list
      // route() reads, so the manager is asked to load afterwards.
      managers_.vault.load();
      break;
    // Discover entries and empty states stand for nothing the managers here hold, so there is
    // nothing to delete and the selection stays.
    case RouteKind::registryServer:
    case RouteKind::skillGroup:
    case RouteKind::emptyState:
      break;
  }
}

// Adding a server or a secret only raises a flag for the view to act on, while a new skill is
// created at once. The skill is not selected here.
void InspectorRouting::performAction(const InspectorRoute& route) {
  switch (route.action) {
    case RouteAction::addServer:
      setShowAddServer(true);
      break;
    case RouteAction::newSkill:
      // The title is worked out at each press, so pressing twice gives "New Skill" and then "New
      // Skill 2" once the first is on disk, assuming `newSkillTitle` is "New Skill".
      managers_.skills.createNewSkill(freeSkillTitle(managers_.skills, newSkillTitle));
      break;
    case RouteAction::addSecret:
      setShowAddSecret(true);
      break;
    case RouteAction::none:
      break;
  }
}

void InspectorRouting::setShowAddServer(bool shown) {
  // Setting the value it already has tells nobody, so pressing the button again while the flag is
  // up causes no second notification.
  if (showAddServer_ == shown) return;
  showAddServer_ = shown;
  observers_.notify();
}

void InspectorRouting::setShowAddSecret(bool shown) {
  if (showAddSecret_ == shown) return;
  showAddSecret_ = shown;
  observers_.notify();
}

}  // namespace varno
