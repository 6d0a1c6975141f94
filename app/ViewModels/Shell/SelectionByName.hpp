#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class MCPServerManager;
class SystemRuleManager;

// Carries one of the window's selections over a reload that gives every item a new id: it
// remembers the selected item's name, and when the list is published again it selects the id
// that name has now, or clears the selection when the name is gone. Make it before anything
// else that observes the same list, so they never see the stale id. Main thread only.
class SelectionByName {
 public:
  struct Binding {
    // Which selection of the AppModel this follows.
    AppModel::Property property;
    std::function<AppModel::Selection()> get;
    std::function<void(AppModel::Selection)> set;
    // The listed item's name for an id, and the id for a name; nullopt when not listed.
    std::function<std::optional<std::string>(const std::string& id)> nameOf;
    std::function<std::optional<std::string>(const std::string& name)> idOf;
    // Subscribes to the list's changes; gives back what unsubscribes.
    std::function<std::function<void()>(std::function<void()> changed)> subscribe;
  };

  SelectionByName(AppModel& model, Binding binding);
  ~SelectionByName();
  SelectionByName(const SelectionByName&) = delete;
  SelectionByName& operator=(const SelectionByName&) = delete;

  // The selected server, by name, across the server list's reloads.
  static std::unique_ptr<SelectionByName> forServers(AppModel& model, MCPServerManager& servers);
  // The selected rule, by file name, across the rule library's reloads.
  static std::unique_ptr<SelectionByName> forRules(AppModel& model, SystemRuleManager& rules);

  const std::optional<std::string>& selectedName() const { return name_; }

 private:
  void selectionChanged();
  void listChanged();

  AppModel& model_;
  Binding binding_;
  std::optional<std::string> name_;
  AppModel::Token modelToken_;
  std::function<void()> unsubscribe_;
};

}  // namespace varno
