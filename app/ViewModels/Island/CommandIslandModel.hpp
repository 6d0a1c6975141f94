#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SystemRule.hpp"
#include "ViewModels/Island/IslandSyncState.hpp"
#include "ViewModels/Island/SavingsReadout.hpp"
#include "ViewModels/Rules/FolderChoice.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;
class TrashManager;

// The floating island over every section: the search field of the section on screen, the
// section's own controls and the list/grid switch shared by all. Everything the island shows is
// read afresh from the managers; it keeps no data but the two settings it shares with other
// screens ("SelectedNamespace", "BaseTokenEstimate"). Main thread only.
class CommandIslandModel {
 public:
  // The controls a section shows, leading to trailing.
  enum class ControlKind {
    namespaceMenu,
    addServer,
    savingsReadout,
    sourcePicker,
    newSkill,
    skillsSync,
    deployMenu,
    rulesSync,
    exportRules,
    addSecret,
    refresh,
    emptyTrash,
  };

  struct Control {
    ControlKind kind;
    // Empty for a control that shows only its symbol.
    std::string title;
    std::string symbol;
    std::string help;
    bool enabled = true;
    bool destructive = false;
    // The sync bubbles' dot.
    std::optional<StatusDot> dot = std::nullopt;

    friend bool operator==(const Control&, const Control&) = default;
  };

  // An entry of the namespace menu or of the deploy menu.
  struct MenuItem {
    std::string title;
    // The namespace the item stands for ("" for All); unused by the deploy menu.
    std::string value;
    bool checked = false;
    bool enabled = true;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
  };

  struct Segment {
    std::string_view title;
    std::string_view symbol;
  };

  // What the island reads from outside the managers it holds. The sync tallies come from the
  // skills and rules injectors, counted by the window on every redraw.
  struct Sources {
    MCPServerManager& servers;
    AgentSkillManager& skills;
    SystemRuleManager& rules;
    TrashManager& trash;
    std::function<SyncTally()> skillsSync;
    std::function<SyncTally()> rulesSync;
    // The folder picker of the rule deployment.
    ChooseFolder chooseFolder;
    // Tells the activity view to reload (the "commandCenterRefresh" notification).
    std::function<void()> postRefresh;
    // The hosts the Discover picker's help names (see hostOf); empty when not configured.
    std::string registryHost;
    std::string skillsSearchHost;
  };

  // The host of an address ("registry.modelcontextprotocol.io"), empty when it has none.
  static std::string hostOf(const std::string& url);

  static constexpr std::string_view clearSearchHelp = "Clear search";
  static constexpr std::string_view viewModeTitle = "View";
  static constexpr std::string_view viewModeHelp = "Switch between list and grid layout";
  static constexpr int viewModeToggleWidth = 78;
  static constexpr std::string_view sourcePickerTitle = "Source";
  static constexpr std::string_view namespacePickerTitle = "Namespace";
  static constexpr std::string_view allNamespacesTitle = "All";
  static constexpr std::string_view newSkillTitle = "New Skill";
  static constexpr std::string_view deployButtonTitle = "Deploy Here";
  static constexpr std::string_view emptyTrashConfirmTitle =
      "Permanently delete all trashed items?";
  static constexpr std::string_view emptyTrashConfirmMessage = "This cannot be undone.";
  static constexpr std::string_view emptyTrashConfirmAction = "Empty Trash";
  static constexpr std::string_view emptyTrashCancelAction = "Cancel";

  CommandIslandModel(AppModel& model, ObservableUserDefaults& defaults, Sources sources);
  ~CommandIslandModel();
  CommandIslandModel(const CommandIslandModel&) = delete;
  CommandIslandModel& operator=(const CommandIslandModel&) = delete;

  // Runs when anything the island shows may have changed.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  AppSection section() const { return model_.currentSection(); }
  // The placeholder of the search field in the section on screen.
  // The search field's prompt for the current section and, in Discover, the current tab.
  std::string_view searchPrompt() const;
  // A section's prompt (Discover's for its servers tab).
  static std::string_view searchPrompt(AppSection section);
  static constexpr std::string_view discoverSkillsPrompt = "Search agent skills\u2026";
  std::string searchText() const { return model_.searchText(); }
  void setSearchText(std::string text) { model_.setSearchText(std::move(text)); }
  bool showsClearButton() const { return !model_.searchText().empty(); }
  void clearSearch() { model_.setSearchText(""); }

  // The section's controls, leading to trailing.
  std::vector<Control> controls() const;

  // The segments of the list/grid switch ("list.bullet", "square.grid.2x2") and of the Discover
  // source picker ("Servers", "Skills"), in declaration order.
  static std::vector<Segment> viewModeSegments();
  static std::vector<Segment> sourceSegments();
  ViewMode viewMode() const { return model_.viewMode(); }
  void setViewMode(ViewMode mode) { model_.setViewMode(mode); }
  // 1.03 in grid mode, else 1.
  double viewModeToggleScale() const;
  DiscoverSource discoverSource() const { return model_.discoverSource(); }
  void setDiscoverSource(DiscoverSource source) { model_.setDiscoverSource(source); }

  // The namespace menu: "All" first, then the namespaces by name; the stored choice is checked.
  // A stored name that no namespace has any more still titles the menu, with nothing checked.
  std::string namespaceMenuTitle() const;
  std::vector<MenuItem> namespaceItems() const;
  void selectNamespace(std::string name);

  // "Deploy Selected Rule…" (needs a selection) and "Deploy All Rules…" (needs a rule).
  std::vector<MenuItem> deployItems() const;
  // The rules a deployment takes: every rule, or the selected one (none when it is gone).
  std::vector<SystemRule> deployPicks(bool all) const;
  // What the folder picker shows for those rules; nullopt when there is nothing to deploy.
  std::optional<FolderRequest> deployRequest(bool all) const;
  // Asks for a workspace folder, then copies each picked rule into it in order. Nothing to
  // deploy, or a cancelled picker, ends quietly; the deployment reports its own failures.
  void deployRules(bool all);

  IslandSyncState skillsSyncState() const;
  IslandSyncState rulesSyncState() const;

  SavingsReadout readout() const;

  // The Activity section's Refresh: reloads the server list, then tells the activity view.
  void refreshActivity();
  // The Skills section's "New Skill": a skill under the next free title ("New Skill", "New Skill
  // 2", …), so a second press adds a skill instead of replacing the first.
  void createNewSkill();
  // The confirmation's "Empty Trash"; its "Cancel" does nothing.
  void emptyTrash();

 private:
  std::vector<Control> serversControls() const;
  Control syncBubble(ControlKind kind, std::string_view help, IslandSyncState state) const;
  std::string discoverHelp() const;
  static std::optional<FolderRequest> requestFor(const std::vector<SystemRule>& picks, bool all);

  AppModel& model_;
  ObservableUserDefaults& defaults_;
  Sources sources_;
  ObserverList observers_;
  AppModel::Token modelToken_ = 0;
  std::vector<ObserverList::Token> defaultsTokens_;
  ObserverList::Token serversToken_ = 0;
  ObserverList::Token rulesToken_ = 0;
  ObserverList::Token trashToken_ = 0;
};

}  // namespace varno
