#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Support/RelativeTime.hpp"
#include "ViewModels/Activity/RouterCallLog.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/ShellTint.hpp"

namespace varno {

class ShellEvents;

// The Activity section: the routers' call log as the tools used most and the newest calls, both
// filtered by the section's search text. The log is read when the screen comes on screen (once
// per showing) and on every "commandCenterRefresh"; it is never written or watched. Main thread
// only; a load reads the whole file there.
class ActivityModel {
 public:
  struct ToolCount {
    std::string name;
    std::size_t count;

    friend bool operator==(const ToolCount&, const ToolCount&) = default;
  };

  struct RecentRow {
    std::string id;
    bool ok;
    std::string symbol;  // "checkmark.circle.fill" or "xmark.octagon.fill"
    ShellTint tint;      // green or red
    std::string toolLine;
    std::optional<std::string> serverLine;
    std::string timeText;
  };

  static constexpr std::string_view emptyTitle = "No Activity";
  static constexpr std::string_view emptySymbol = "chart.bar.xaxis";
  static constexpr std::string_view emptyDescription =
      "Activity logs every tool call routed through Varno. Wire an agent via the toolbar pill, "
      "then its tool calls appear here as it works.";
  static constexpr std::string_view mostUsedTitle = "Most used";
  static constexpr std::string_view recentTitle = "Recent calls";
  static constexpr std::size_t mostUsedLimit = 8;
  static constexpr std::size_t recentLimit = 50;

  // `logFile` is <home>/.agent/logs/router.log, the application's agent home whatever
  // AGENT_HOME says.
  ActivityModel(AppModel& model, std::filesystem::path logFile, ShellEvents& events,
                RelativeTime relativeTime = RelativeTime());
  ~ActivityModel();
  ActivityModel(const ActivityModel&) = delete;
  ActivityModel& operator=(const ActivityModel&) = delete;

  // The screen came on screen: the log is read unless it was already read for this showing.
  void appeared();
  // The screen left: the next showing reads the log again.
  void disappeared() { didLoad_ = false; }
  // Reads the log now; a log that cannot be read empties the lists.
  void load();

  // Every call of the last load, newest first.
  const std::vector<RouterCall>& calls() const { return calls_; }
  // The calls whose name contains the search text (lowercased, untrimmed), in the same order;
  // every call while the text is blank.
  std::vector<RouterCall> visibleCalls() const;
  bool showsEmptyState() const { return visibleCalls().empty(); }

  // Visible calls per name, most first, ties by name; all of them, and the 8 shown.
  std::vector<ToolCount> toolCounts() const;
  std::vector<ToolCount> mostUsed() const;
  // The newest 50 visible calls, their times described now.
  std::vector<RecentRow> recentRows() const;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  AppModel& model_;
  std::filesystem::path logFile_;
  ShellEvents& events_;
  RelativeTime relativeTime_;
  std::vector<RouterCall> calls_;
  bool didLoad_ = false;
  AppModel::Token modelToken_;
  ObserverList::Token refreshToken_;
  ObserverList observers_;
};

}  // namespace varno
