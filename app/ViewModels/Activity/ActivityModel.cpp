/*
 * Turns the call log into the lists a screen draws. load() replaces calls_ and notifies the
 * observers; every list is then computed afresh through visibleCalls(), so the counts, the recent
 * rows and the empty state share one filter. Nothing derived is cached, which is why a changed
 * search text needs only a notification and no new read of the file. The app model and the shell
 * events are held by reference and must outlive this object, whose destructor unregisters from
 * both.
 */
#include "ViewModels/Activity/ActivityModel.hpp"

#include <algorithm>
#include <map>

#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"

namespace varno {

ActivityModel::ActivityModel(AppModel& model, std::filesystem::path logFile, ShellEvents& events,
                             RelativeTime relativeTime)
    : model_(model),
      logFile_(std::move(logFile)),
      events_(events),
      relativeTime_(std::move(relativeTime)) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::searchTexts ||
        property == AppModel::Property::currentSection) {
      observers_.notify();
    }
  });
  refreshToken_ = events_.addCommandCenterRefreshListener([this] { load(); });
}

ActivityModel::~ActivityModel() {
  model_.removeObserver(modelToken_);
  events_.removeCommandCenterRefreshListener(refreshToken_);
}

void ActivityModel::appeared() {
  if (didLoad_) return;
  load();
  // Set only here: a load from a refresh event leaves the flag alone, so the next showing still
  // reads the log.
  didLoad_ = true;
}

void ActivityModel::load() {
  const auto text = routerCallLog::read(logFile_);
  calls_ = text ? routerCallLog::parse(*text) : std::vector<RouterCall>();
  observers_.notify();
}

std::vector<RouterCall> ActivityModel::visibleCalls() const {
  const auto search = model_.searchText();
  // Trimming only decides whether the text is blank. The needle keeps its spaces, so "git " does
  // not find "git__status".
  if (trimSpacesAndTabs(search).empty()) return calls_;
  const auto needle = unicodeLowercase(search);
  std::vector<RouterCall> visible;
  for (const auto& call : calls_) {
    if (unicodeLowercase(call.exposedName).find(needle) != std::string::npos) {
      visible.push_back(call);
    }
  }
  return visible;
}

std::vector<ActivityModel::ToolCount> ActivityModel::toolCounts() const {
  std::map<std::string, std::size_t> counts;
  for (const auto& call : visibleCalls()) ++counts[call.exposedName];
  // The map is ordered by name, so a stable sort by count leaves equal counts by name.
  std::vector<ToolCount> sorted;
  for (auto& [name, count] : counts) sorted.push_back({name, count});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ToolCount& a, const ToolCount& b) { return a.count > b.count; });
  return sorted;
}

std::vector<ActivityModel::ToolCount> ActivityModel::mostUsed() const {
  auto counts = toolCounts();
  if (counts.size() > mostUsedLimit) counts.resize(mostUsedLimit);
  return counts;
}

std::vector<ActivityModel::RecentRow> ActivityModel::recentRows() const {
  const auto visible = visibleCalls();
  std::vector<RecentRow> rows;
  // visibleCalls() keeps the newest first, so stopping at the limit drops the oldest calls.
  for (std::size_t i = 0; i < visible.size() && i < recentLimit; ++i) {
    const auto& call = visible[i];
    auto name = routerCallLog::splitName(call.exposedName);
    rows.push_back({call.id, call.ok, call.ok ? "checkmark.circle.fill" : "xmark.octagon.fill",
                    call.ok ? ShellTint::green : ShellTint::red, std::move(name.tool),
                    std::move(name.server),
                    call.timestamp ? relativeTime_.describe(*call.timestamp) : call.rawTimestamp});
  }
  return rows;
}

}  // namespace varno
