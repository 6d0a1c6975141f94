/*
 * Runs the harvest on a worker and then the reload, with isRefreshing_ true from the start of the
 * one to the end of the other. That flag is also the guard that drops a second request.
 */
#include "ViewModels/Shell/RefreshAll.hpp"

#include "Managers/Servers/MCPServerManager.hpp"
#include "QuorlMCPOps/Operations.hpp"

namespace varno {

RefreshAll::RefreshAll(Dispatcher& dispatcher, Harvest harvest, Reload reload)
    : harvest_(std::move(harvest)), reload_(std::move(reload)), work_(dispatcher) {}

RefreshAll::Harvest RefreshAll::harvestStore(std::filesystem::path agentRoot) {
  return [root = std::move(agentRoot)] {
    Operations(StoreManager(root))
        .harvest(std::nullopt, std::chrono::milliseconds(MCPServerManager::harvestTimeLimit));
  };
}

void RefreshAll::refresh() {
  if (isRefreshing_) return;
  setRefreshing(true);
  // The worker gets its own copy of the harvest, so it touches no member.
  work_.run(
      [harvest = harvest_] {
        try {
          harvest();
        } catch (...) {
          // Nothing is reported: the reload shows what the harvest managed to write.
        }
        return true;
      },
      [this](bool) {
        // Reloading before the flag falls lets observers of the end find the new list.
        reload_();
        setRefreshing(false);
      });
}

void RefreshAll::setRefreshing(bool refreshing) {
  if (isRefreshing_ == refreshing) return;
  isRefreshing_ = refreshing;
  observers_.notify();
}

}  // namespace varno
