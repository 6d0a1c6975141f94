/*
 * Installs two callbacks in the broker's options, each owning a StoreManager for the same root, so
 * they do not depend on this function's arguments afterwards. One reports a server's mark and
 * switch, the other clears the mark after approval. Failures caught while resolving or clearing
 * are logged and do not reach the broker.
 */
#include "Managers/Vault/StoreAgentMarks.hpp"

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

void useStoreAgentMarks(VaultBrokerController::Options& options,
                        const std::filesystem::path& agentRoot) {
  options.agentMark =
      [store = StoreManager(agentRoot)](
          const std::string& server) -> std::optional<VaultBrokerController::AgentMark> {
    if (!store.readAgentAddedServers().contains(server)) return std::nullopt;
    VaultBrokerController::AgentMark mark;
    try {
      const auto entry = store.resolveServer(server);
      // A server that cannot be resolved counts as not switched on, like a disabled one.
      mark.switchedOn = entry && !entry->disabled;
    } catch (const std::exception& error) {
      // Still marked; the panel then says only what the mark itself says.
      appLog(std::string("Failed to read router_config.json: ") + error.what());
    }
    return mark;
  };
  options.approvedByUser = [store = StoreManager(agentRoot)](
                               const std::string& server,
                               const std::optional<std::string>& digest) {
    // Without a digest there is no definition to compare, so the mark stays.
    if (!digest) return;
    try {
      store.forgetAgentAddedServerDefinedAs(server, *digest);
    } catch (const std::exception& error) {
      appLog(std::string("Failed to update agent_added_servers.json: ") + error.what());
    }
  };
}

}  // namespace varno
