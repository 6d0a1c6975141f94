#pragma once

#include <string>
#include <string_view>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/ShellTint.hpp"

namespace varno {

class RefreshAll;
class WiringManager;

// The main window's toolbar row: the current section's title, the wiring pill in the centre
// (how many supported clients start the router; a click opens the wiring popover), "Refresh
// All" or its spinner, and, in sections with an inspector, the button that shows or hides it.
// Main thread only.
class ToolbarModel {
 public:
  struct Pill {
    std::string text;            // "3/7 wired"
    std::string accessibleName;  // "3 of 7 wired"
    ShellTint tint;              // dot, text, fill and outline: accent once a client is wired
    double fillOpacity;
    double outlineOpacity;
  };

  static constexpr std::string_view pillTooltip =
      "Show how many agent systems are wired to the router";
  static constexpr std::string_view refreshTitle = "Refresh All";
  static constexpr std::string_view refreshSymbol = "arrow.clockwise";
  static constexpr std::string_view refreshTooltip =
      "Re-harvest every server's tool schemas via the native router";
  static constexpr std::string_view inspectorToggleSymbol = "sidebar.right";

  ToolbarModel(AppModel& model, WiringManager& wiring, RefreshAll& refresh);
  ~ToolbarModel();
  ToolbarModel(const ToolbarModel&) = delete;
  ToolbarModel& operator=(const ToolbarModel&) = delete;

  std::string sectionTitle() const;
  Pill pill() const;

  // While a refresh runs, a spinner stands in for the button, which takes no clicks.
  bool showsSpinner() const;
  bool refreshEnabled() const { return !showsSpinner(); }

  bool showsInspectorToggle() const;
  // "Hide inspector" while it is shown, else "Show inspector"; also the accessible name.
  std::string inspectorToggleTooltip() const;

  bool showWiringPopover() const { return showWiringPopover_; }
  void setShowWiringPopover(bool shown);

  // The pill came on screen: the clients' statuses are detected again.
  void pillAppeared();
  void clickPill() { setShowWiringPopover(true); }
  void clickRefresh();
  void toggleInspector();

  // Runs when anything the toolbar shows changed.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  AppModel& model_;
  WiringManager& wiring_;
  RefreshAll& refresh_;
  bool showWiringPopover_ = false;
  AppModel::Token modelToken_;
  ObserverList::Token wiringToken_;
  ObserverList::Token refreshToken_;
  ObserverList observers_;
};

}  // namespace varno
