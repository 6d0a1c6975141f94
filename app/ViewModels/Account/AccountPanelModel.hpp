#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/WiringStatus.hpp"
#include "ViewModels/Island/StatusDot.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;
class TrashManager;

// How many supported clients start the router.
struct WiringTally {
  int wired = 0;
  int profiles = 0;

  // A profile without a status counts as not wired, so every screen that counts agrees.
  static WiringTally of(const std::vector<ClientProfile>& profiles,
                        const std::map<std::string, WiringStatus>& statuses);

  friend bool operator==(const WiringTally&, const WiringTally&) = default;
};

// The quick panel the account pill opens: the setup at a glance (servers, wired clients, skills
// and rules, context tokens saved), two quick settings (automatic skills sync, appearance) and
// shortcuts. Every figure is read afresh from the managers; the settings are the shared user
// defaults, so a change made in the settings window shows at once. Main thread only.
class AccountPanelModel {
 public:
  struct StatRow {
    std::string label;
    std::string value;
    // The section a click opens; none for a row that is not clickable.
    std::optional<AppSection> jumpsTo;

    friend bool operator==(const StatRow&, const StatRow&) = default;
  };

  enum class Action { refreshServers, sendFeedback, checkForUpdates };
  struct ActionRow {
    std::string_view symbol;
    std::string_view title;
    Action action;
  };

  struct Segment {
    std::string_view title;
    std::string_view value;
  };

  struct Sources {
    MCPServerManager& servers;
    AgentSkillManager& skills;
    SystemRuleManager& rules;
    TrashManager& trash;
    // The wiring manager's profiles and statuses, counted by the window (see WiringTally::of).
    std::function<WiringTally()> wiring;
  };

  static constexpr std::string_view autoSyncKey = "AutoSyncSkills";
  static constexpr std::string_view appearanceKey = "AppearanceOverride";
  static constexpr std::string_view defaultAppearance = "system";

  static constexpr std::string_view pillHelp = "Account & quick settings";
  static constexpr std::string_view pillSymbol = "chevron.up.chevron.down";
  static constexpr int pillAvatarSize = 24;
  static constexpr int headerAvatarSize = 38;
  static constexpr int panelWidth = 320;
  static constexpr std::string_view autoSyncTitle = "Auto-sync skills to clients";
  static constexpr std::string_view appearanceTitle = "Appearance";
  static constexpr std::string_view trashSymbol = "trash";
  static constexpr std::string_view settingsTitle = "Settings…";
  static constexpr std::string_view settingsSymbol = "gearshape";
  static constexpr std::string_view settingsShortcut = "Ctrl+,";

  AccountPanelModel(AppModel& model, ObservableUserDefaults& defaults, Sources sources);
  ~AccountPanelModel();
  AccountPanelModel(const AccountPanelModel&) = delete;
  AccountPanelModel& operator=(const AccountPanelModel&) = delete;

  // Runs when a figure or a setting may have changed.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }
  // The window calls this when a wiring detection has published new statuses.
  void wiringChanged() { observers_.notify(); }

  WiringTally wiring() const;
  // "Router active", or "Router active · <wired> of <profiles> wired" when there are clients.
  std::string statusText() const;
  // Green with a wired client, yellow with clients but none wired, grey without clients.
  StatusDot statusDot() const;

  // Servers, Clients, Skills & Rules, Context saved.
  std::vector<StatRow> statRows() const;
  // The estimates of the enabled servers that are not direct.
  std::int64_t tokensSaved() const;
  // "~850 tokens", "~12.3k tokens".
  static std::string tokensText(std::int64_t tokens);

  // On unless the stored setting is the Boolean false.
  bool autoSyncSkills() const;
  void setAutoSyncSkills(bool on);
  // "Auto" (system), "Light", "Dark".
  static std::vector<Segment> appearanceSegments();
  // The stored value, "system" when unset.
  std::string appearance() const;
  // Stored at once; the window applies every change of the setting.
  void setAppearance(std::string value);

  static std::vector<ActionRow> actionRows();

  // "Trash: <count>" while the trash holds something.
  std::optional<std::string> trashButtonTitle() const;

  // A stat row's click and the trash shortcut; the view closes the panel after either.
  void jumpTo(AppSection section) { model_.setCurrentSection(section); }

 private:
  AppModel& model_;
  ObservableUserDefaults& defaults_;
  Sources sources_;
  ObserverList observers_;
  std::vector<ObserverList::Token> defaultsTokens_;
  ObserverList::Token serversToken_ = 0;
  ObserverList::Token skillsToken_ = 0;
  ObserverList::Token rulesToken_ = 0;
  ObserverList::Token trashToken_ = 0;
};

}  // namespace varno
