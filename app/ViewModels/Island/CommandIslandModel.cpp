/*
 * Turns the state of the app model, the stored settings and the managers into the controls,
 * prompts and menus of the section on screen, and carries out the island's actions. Control flows
 * one way: an observed source changes, the observers registered here are notified, and they ask
 * again for controls, titles and states, which are computed on each call. Actions write to a
 * manager or to the defaults and leave the redraw to those same notifications.
 */
#include "ViewModels/Island/CommandIslandModel.hpp"

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Support/UrlText.hpp"
#include "ViewModels/Shell/FreeSkillTitle.hpp"

namespace varno {

// Subscribes to each source whose change can alter what is shown and relays it as one plain
// notification that doesn't say what changed. The callbacks capture this, so the object must stay
// at its address, and the destructor has to undo every subscription made here.
CommandIslandModel::CommandIslandModel(AppModel& model, ObservableUserDefaults& defaults,
                                       Sources sources)
    : model_(model), defaults_(defaults), sources_(std::move(sources)) {
  // The property is ignored: section, search text, view mode and selected rule can all affect the
  // island, so any change counts.
  modelToken_ = model_.addObserver([this](AppModel::Property) { observers_.notify(); });
  // These two keys feed the readout, and the first also titles the namespace menu. Their tokens
  // are kept in a list so the destructor can release them in a loop.
  for (const auto key :
       {SavingsReadout::selectedNamespaceKey, SavingsReadout::baseTokenEstimateKey}) {
    defaultsTokens_.push_back(defaults_.addObserver(key, [this] { observers_.notify(); }));
  }
  serversToken_ = sources_.servers.addObserver([this] { observers_.notify(); });
  rulesToken_ = sources_.rules.addObserver([this] { observers_.notify(); });
  trashToken_ = sources_.trash.addObserver([this] { observers_.notify(); });
}

// Each token goes back to the source that issued it, in the reverse order of subscription. A
// subscription left behind would call into a destroyed object. The model, the defaults and the
// managers are held by reference and must therefore still exist at this point.
CommandIslandModel::~CommandIslandModel() {
  sources_.trash.removeObserver(trashToken_);
  sources_.rules.removeObserver(rulesToken_);
  sources_.servers.removeObserver(serversToken_);
  for (const auto token : defaultsTokens_) defaults_.removeObserver(token);
  model_.removeObserver(modelToken_);
}

// Both an address that doesn't parse and one that parses without a host give an empty string,
// which discoverHelp then words as "not configured".
std::string CommandIslandModel::hostOf(const std::string& url) {
  const auto parts = urlText::parse(url);
  return parts && parts->host ? *parts->host : std::string();
}

std::string_view CommandIslandModel::searchPrompt() const {
  // The Discover field names what it searches: the registry, or the skills directory.
  if (model_.currentSection() == AppSection::discover &&
      model_.discoverSource() == DiscoverSource::skills) {
    return discoverSkillsPrompt;
  }
  // Every other case, including Discover on its servers tab, depends on the section alone.
  return searchPrompt(model_.currentSection());
}

std::string_view CommandIslandModel::searchPrompt(AppSection section) {
  switch (section) {
    case AppSection::servers:
      return "Search tools…";
    case AppSection::discover:
      return "Search the MCP registry…";
    case AppSection::skills:
      return "Search skills…";
    case AppSection::rules:
      return "Search rules…";
    case AppSection::vault:
      return "Search secrets…";
    case AppSection::activity:
      return "Filter activity…";
    case AppSection::trash:
      return "Search trash…";
  }
  // The switch has no default, so a compiler can warn when a new section lacks a prompt; this
  // return covers a value outside the enumeration.
  return {};
}

// Builds the list from scratch on each call, so enabled flags and dots reflect the managers at
// that moment. Fields a row leaves out keep the defaults of Control: enabled, not destructive, no
// dot.
std::vector<CommandIslandModel::Control> CommandIslandModel::controls() const {
  switch (model_.currentSection()) {
    case AppSection::servers:
      return serversControls();
    case AppSection::discover:
      return {{ControlKind::sourcePicker, std::string(sourcePickerTitle), "", discoverHelp()}};
    case AppSection::skills:
      return {{ControlKind::newSkill, std::string(newSkillTitle), "plus", "Create a new skill"},
              syncBubble(ControlKind::skillsSync, "Sync skills to client apps", skillsSyncState())};
    case AppSection::rules: {
      // With no rules the deploy menu stays in place but disabled; the sync and export controls
      // don't depend on the count.
      const bool hasRules = !sources_.rules.rules().empty();
      return {{ControlKind::deployMenu, "Deploy", "arrow.up.forward.app",
               "Deploy the selected rule, or all rules, into a workspace folder", hasRules},
              syncBubble(ControlKind::rulesSync, "Sync rules to client apps", rulesSyncState()),
              {ControlKind::exportRules, "", "square.and.arrow.up",
               "Export some or all of your rules as files into a folder"}};
    }
    case AppSection::vault:
      return {{ControlKind::addSecret, "Add Secret", "plus",
               "Store an API key or secret in the system keyring"}};
    case AppSection::activity:
      return {
          {ControlKind::refresh, "Refresh", "arrow.clockwise", "Reload recent router activity"}};
    case AppSection::trash:
      // The last two values are enabled, which needs at least one item in the trash, and
      // destructive.
      return {{ControlKind::emptyTrash, "Empty Trash", "trash",
               "Permanently remove every item in the trash", !sources_.trash.items().empty(),
               true}};
  }
  return {};
}

std::vector<CommandIslandModel::Control> CommandIslandModel::serversControls() const {
  std::vector<Control> controls;
  // Without namespaces there is nothing to filter by, so the menu is left out instead of disabled
  // and Add comes first.
  if (!sources_.servers.namespaces().empty()) {
    controls.push_back({ControlKind::namespaceMenu, namespaceMenuTitle(),
                        "line.3.horizontal.decrease.circle", "Filter servers by namespace"});
  }
  controls.push_back({ControlKind::addServer, "Add", "plus", "Add an MCP server"});
  // Title and help come from one readout, so the short figure and the full sentence agree.
  const auto figures = readout();
  controls.push_back({ControlKind::savingsReadout, figures.figureText,
                      std::string(SavingsReadout::symbol), figures.helpText});
  return controls;
}

// Joins the fixed help and the state's wording with a dash. For skills with pending changes this
// gives "Sync skills to client apps — synced clients have pending changes" and an orange dot. The
// title is empty, so only the symbol shows.
CommandIslandModel::Control CommandIslandModel::syncBubble(ControlKind kind, std::string_view help,
                                                           IslandSyncState state) const {
  std::string text(help);
  text += " \u2014 ";
  text += helpText(state);
  return {kind, "", "arrow.triangle.2.circlepath", std::move(text), true, false, dotColor(state)};
}

std::string CommandIslandModel::discoverHelp() const {
  const auto named = [](const std::string& host) {
    return host.empty() ? std::string("not configured") : host;
  };
  return "Browse MCP servers (" + named(sources_.registryHost) + ") or agent skills (" +
         named(sources_.skillsSearchHost) + ")";
}

std::vector<CommandIslandModel::Segment> CommandIslandModel::viewModeSegments() {
  return {{"", "list.bullet"}, {"", "square.grid.2x2"}};
}

std::vector<CommandIslandModel::Segment> CommandIslandModel::sourceSegments() {
  return {{"Servers", "server.rack"}, {"Skills", "lightbulb"}};
}

// The slight enlargement applies to the grid only; the list keeps its natural size.
double CommandIslandModel::viewModeToggleScale() const {
  return model_.viewMode() == ViewMode::grid ? 1.03 : 1.0;
}

std::string CommandIslandModel::namespaceMenuTitle() const {
  auto chosen = SavingsReadout::selectedNamespace(defaults_);
  return chosen.empty() ? std::string(allNamespacesTitle) : chosen;
}

std::vector<CommandIslandModel::MenuItem> CommandIslandModel::namespaceItems() const {
  const auto chosen = SavingsReadout::selectedNamespace(defaults_);
  // The All entry has an empty value, the same value that stands for no filter in the defaults, so
  // passing an item's value to selectNamespace works for every row.
  std::vector<MenuItem> items{{std::string(allNamespacesTitle), "", chosen.empty()}};
  for (const auto& group : sources_.servers.namespaces()) {
    items.push_back({group.name, group.name, group.name == chosen});
  }
  return items;
}

// Only stores the choice. The constructor's observer on this key passes the change on, so nothing
// is notified here.
void CommandIslandModel::selectNamespace(std::string name) {
  defaults_.setString(SavingsReadout::selectedNamespaceKey, std::move(name));
}

std::vector<CommandIslandModel::MenuItem> CommandIslandModel::deployItems() const {
  return {{"Deploy Selected Rule…", "", false, model_.selectedRuleID().has_value()},
          {"Deploy All Rules…", "", false, !sources_.rules.rules().empty()}};
}

// Returns copies, so the result stays valid if the manager's list changes later. A selected id
// that matches no rule gives an empty list, which requestFor turns into no request.
std::vector<SystemRule> CommandIslandModel::deployPicks(bool all) const {
  const auto& rules = sources_.rules.rules();
  if (all) return rules;
  const auto& selected = model_.selectedRuleID();
  if (!selected) return {};
  for (const auto& rule : rules) {
    if (rule.id == *selected) return {rule};
  }
  return {};
}

std::optional<FolderRequest> CommandIslandModel::deployRequest(bool all) const {
  return requestFor(deployPicks(all), all);
}

// Takes the picks as an argument so that deployRules can word the message from the very list it
// will deploy. Three rules with all set read "deploy all 3 rules"; otherwise the first pick's file
// name is quoted.
std::optional<FolderRequest> CommandIslandModel::requestFor(const std::vector<SystemRule>& picks,
                                                            bool all) {
  // This return also guards the call to front() below, which needs a non-empty list.
  if (picks.empty()) return std::nullopt;
  FolderRequest request{std::string(deployButtonTitle), ""};
  if (all) {
    request.message =
        "Choose a workspace folder to deploy all " + std::to_string(picks.size()) + " rules.";
  } else {
    request.message =
        "Choose a workspace folder to deploy \u201C" + picks.front().filename + "\u201D.";
  }
  return request;
}

void CommandIslandModel::deployRules(bool all) {
  // The picks are taken before the picker runs, so a reload while it is open deploys what the
  // message named.
  const auto picks = deployPicks(all);
  const auto request = requestFor(picks, all);
  if (!request || !sources_.chooseFolder) return;
  const auto folder = sources_.chooseFolder(*request);
  // Handles a cancelled picker and an empty path alike, so no rule is deployed without a folder.
  if (!folder || folder->empty()) return;
  for (const auto& rule : picks) sources_.rules.deployRuleToWorkspace(rule, *folder);
}

// A missing callback counts as a zero tally, which reads as not synced.
IslandSyncState CommandIslandModel::skillsSyncState() const {
  return islandSyncState(sources_.skillsSync ? sources_.skillsSync() : SyncTally{});
}

IslandSyncState CommandIslandModel::rulesSyncState() const {
  return islandSyncState(sources_.rulesSync ? sources_.rulesSync() : SyncTally{});
}

// Passes the whole server, namespace and tool lists; the filtering by namespace happens inside
// make.
SavingsReadout CommandIslandModel::readout() const {
  return SavingsReadout::make(
      sources_.servers.servers(), sources_.servers.namespaces(), sources_.servers.allTools(),
      SavingsReadout::selectedNamespace(defaults_), SavingsReadout::baseTokenEstimate(defaults_));
}

// The server list is reloaded before the activity view is told, so the call to load has returned
// by the time that view reacts. The callback is optional.
void CommandIslandModel::refreshActivity() {
  sources_.servers.loadServers();
  if (sources_.postRefresh) sources_.postRefresh();
}

// The free title is worked out from the skills manager at each press, before the skill is created,
// because a repeated title would replace the earlier skill.
void CommandIslandModel::createNewSkill() {
  sources_.skills.createNewSkill(freeSkillTitle(sources_.skills, newSkillTitle));
}

void CommandIslandModel::emptyTrash() { sources_.trash.empty(); }

}  // namespace varno
