#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Settings/AccentChoice.hpp"
#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

class AppIconApplier;
class LoginItem;
class MCPServerManager;

// The settings window's General pane: appearance, accent colour, app icon, default namespace,
// trash retention and launch at login. Every setting lives in the shared user defaults, so the
// main window follows a change at once (it applies the appearance and the accent whenever their
// keys are written). The login item is read once, when the pane is made, and again after a
// change that failed. Main thread only.
class GeneralPaneModel {
 public:
  struct Item {
    std::string title;
    std::string value;

    friend bool operator==(const Item&, const Item&) = default;
  };
  struct RetentionItem {
    std::string_view title;
    std::int64_t days;

    friend bool operator==(const RetentionItem&, const RetentionItem&) = default;
  };

  static constexpr std::string_view appearanceKey = "AppearanceOverride";
  static constexpr std::string_view selectedNamespaceKey = "SelectedNamespace";
  static constexpr std::string_view appearanceHeader = "Appearance";
  static constexpr std::string_view appearanceTitle = "Appearance";
  static constexpr std::string_view accentTitle = "Accent Color";
  static constexpr std::string_view appIconTitle = "App Icon";
  static constexpr int appIconThumb = 46;
  static constexpr std::string_view defaultsHeader = "Defaults";
  static constexpr std::string_view namespaceTitle = "Default Namespace";
  static constexpr std::string_view allNamespacesTitle = "All";
  static constexpr std::string_view retentionTitle = "Trash Retention";
  static constexpr std::string_view launchAtLoginTitle = "Launch Varno at login";
  static constexpr std::string_view launchAtLoginFooter =
      "Open Varno automatically when you log in.";

  GeneralPaneModel(ObservableUserDefaults& defaults, MCPServerManager& servers,
                   LoginItem& loginItem, AppIconApplier& iconApplier);
  ~GeneralPaneModel();
  GeneralPaneModel(const GeneralPaneModel&) = delete;
  GeneralPaneModel& operator=(const GeneralPaneModel&) = delete;

  // Runs when a shown setting, the namespace list or the login switch changed.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // "System" ("system"), "Light" ("light"), "Dark" ("dark").
  static std::vector<Item> appearanceItems();
  // The segment shown: light and dark as stored, anything else (nothing stored included) System.
  std::size_t appearanceIndex() const;
  // Writes the value only when it differs from the stored one, so opening the pane or picking
  // the segment already shown applies nothing.
  void setAppearance(std::string_view value);

  // The stored accent name, "indigo" when none is stored.
  std::string accentColorName() const;
  // The choice whose raw value the stored name is exactly; none marks no swatch.
  std::optional<AccentChoice> checkedAccent() const;
  // The label of the stored name's choice, "System" for a name that is none.
  std::string_view accentLabel() const;
  void setAccent(AccentChoice choice);

  AppIconChoice appIcon() const;
  // Stores the choice, then shows its artwork at once.
  void setAppIcon(AppIconChoice choice);

  // "All" (the empty string), then the store's namespaces in the list's order.
  std::vector<Item> namespaceItems() const;
  // The item of the stored name; none when the store has no namespace of that name.
  std::optional<std::size_t> namespaceIndex() const;
  void setSelectedNamespace(const std::string& name);

  // 7, 14, 30 and 90 days, then "Never" (0).
  static std::vector<RetentionItem> retentionItems();
  // The item of the stored period (30 when none); none for a period that is no item.
  std::optional<std::size_t> retentionIndex() const;
  void setRetentionDays(std::int64_t days);

  bool launchAtLogin() const { return launchAtLogin_; }
  // Registers or unregisters the login item when the value differs from the switch. A failure is
  // silent: the switch shows the login item's real state afterwards.
  void setLaunchAtLogin(bool on);

 private:
  void apply(bool on);

  ObservableUserDefaults& defaults_;
  MCPServerManager& servers_;
  LoginItem& loginItem_;
  AppIconApplier& iconApplier_;
  bool launchAtLogin_;
  ObserverList observers_;
  std::vector<ObserverList::Token> defaultsTokens_;
  ObserverList::Token serversToken_ = 0;
};

}  // namespace varno
