/*
 * Forwards to vaultBrokerSocketPath(); the length limit is checked later, in
 * BrokerServer::start().
 */
#include "VaultBroker/BrokerWire.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno::BrokerWire {

std::filesystem::path defaultSocketPath() { return vaultBrokerSocketPath(); }

}  // namespace varno::BrokerWire
