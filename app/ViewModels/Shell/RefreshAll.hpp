#pragma once

#include <filesystem>
#include <functional>

#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"

namespace varno {

// The main window's "Refresh All": harvests the tool lists of every active server into the
// store's schema cache on a worker thread, then reloads the server list on the main thread.
// One at a time: a request while one runs does nothing. The harvest's results and failures are
// not reported; the reloaded list shows whatever the harvest wrote.
class RefreshAll {
 public:
  // Harvests every active server; blocks, runs on a worker thread, may throw.
  using Harvest = std::function<void()>;
  // Reloads the server list; main thread.
  using Reload = std::function<void()>;

  RefreshAll(Dispatcher& dispatcher, Harvest harvest, Reload reload);

  // The harvest of the store at `agentRoot` (the window lists <home>/.agent, so that is the
  // store it harvests, whatever AGENT_HOME says), each server given the server list's time limit
  // so one that never answers cannot keep the refresh running.
  static Harvest harvestStore(std::filesystem::path agentRoot);

  bool isRefreshing() const { return isRefreshing_; }
  void refresh();

  // Runs when isRefreshing changes.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Blocks until a running harvest has handed its end to the dispatcher (tests).
  void waitForHarvest() { work_.waitForWorkers(); }

 private:
  void setRefreshing(bool refreshing);

  Harvest harvest_;
  Reload reload_;
  bool isRefreshing_ = false;
  ObserverList observers_;
  // Last: its worker is joined before the rest goes away.
  BackgroundWork work_;
};

}  // namespace varno
