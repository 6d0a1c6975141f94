/*
 * Builds a callback that opens the store anew for each harvest.
 */
#include "Managers/Home/ManagementReharvest.hpp"

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

ManagementReharvest makeOperationsReharvest(std::filesystem::path storeRoot) {
  // The path is captured by value, so background calls need nothing from the caller.
  return [storeRoot = std::move(storeRoot)](const std::string& serverName) {
    return Operations(StoreManager(storeRoot)).harvest(serverName);
  };
}

}  // namespace varno
