#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "ViewModels/Shell/AppSection.hpp"

namespace varno {

// The navigation and selection state of one main window: the section shown, each section's
// search text, list or grid, the item each inspector shows, the Discover tab and whether the
// inspector column is open. Selections are the managers' ids (opaque strings), looked up again in
// the managers' current lists whenever a screen draws, so a selection whose item has gone simply
// shows the empty inspector. Only `inspectorVisible` outlives the window ("InspectorVisible").
//
// Observers are told property by property, and only when the stored value changes; writing the
// search text always tells. Main thread only.
class AppModel {
 public:
  enum class Property {
    currentSection,
    searchTexts,
    viewMode,
    selectedServerID,
    selectedSkillID,
    selectedRuleID,
    selectedSecretID,
    selectedRegistryServer,
    selectedSkillGroup,
    discoverSource,
    inspectorVisible,
  };
  using Observer = std::function<void(Property)>;
  using Token = ObserverList::Token;
  using Selection = std::optional<std::string>;

  static constexpr std::string_view inspectorVisibleKey = "InspectorVisible";

  // Reads "InspectorVisible" once: a stored Boolean, else true.
  explicit AppModel(UserDefaults& defaults);
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  Token addObserver(Observer observer);
  void removeObserver(Token token);

  AppSection currentSection() const { return currentSection_; }
  void setCurrentSection(AppSection section);

  // The current section's search text; each section keeps its own.
  std::string searchText() const;
  // The search text a section keeps, shown or not.
  std::string searchText(AppSection section) const;
  void setSearchText(std::string text);

  ViewMode viewMode() const { return viewMode_; }
  void setViewMode(ViewMode mode);

  const Selection& selectedServerID() const { return selectedServerID_; }
  void setSelectedServerID(Selection id);
  const Selection& selectedSkillID() const { return selectedSkillID_; }
  void setSelectedSkillID(Selection id);
  const Selection& selectedRuleID() const { return selectedRuleID_; }
  void setSelectedRuleID(Selection id);
  // The secret's name.
  const Selection& selectedSecretID() const { return selectedSecretID_; }
  void setSelectedSecretID(Selection name);
  // The registry server picked on the Discover MCP tab, by its registry name.
  const Selection& selectedRegistryServer() const { return selectedRegistryServer_; }
  void setSelectedRegistryServer(Selection name);
  // The skill group picked on the Discover skills tab, by its "owner/repo" id.
  const Selection& selectedSkillGroup() const { return selectedSkillGroup_; }
  void setSelectedSkillGroup(Selection id);

  DiscoverSource discoverSource() const { return discoverSource_; }
  void setDiscoverSource(DiscoverSource source);

  bool inspectorVisible() const { return inspectorVisible_; }
  // Stores the value under "InspectorVisible" every time, even when it is unchanged.
  void setInspectorVisible(bool visible);

  // Whether the inspector column shows now: open, and the section has one.
  bool showsInspector() const { return inspectorVisible_ && hasInspector(currentSection_); }

  // Takes where `other` is: section, every section's search text, view mode, selections and
  // Discover tab (a window's content built again keeps them). Observers hear what changed.
  void takeNavigationFrom(const AppModel& other);

 private:
  template <typename T>
  void assign(T& field, T value, Property property);
  void notify(Property property);

  UserDefaults& defaults_;
  AppSection currentSection_ = AppSection::servers;
  std::map<AppSection, std::string> searchTexts_;
  ViewMode viewMode_ = ViewMode::list;
  Selection selectedServerID_;
  Selection selectedSkillID_;
  Selection selectedRuleID_;
  Selection selectedSecretID_;
  Selection selectedRegistryServer_;
  Selection selectedSkillGroup_;
  DiscoverSource discoverSource_ = DiscoverSource::mcp;
  bool inspectorVisible_ = true;

  Token nextToken_ = 1;
  std::map<Token, Observer> observers_;
};

}  // namespace varno
