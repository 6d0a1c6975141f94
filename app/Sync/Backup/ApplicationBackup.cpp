/*
 * Wires the backup parts together: the folder backup works on the store and is the sink that the
 * coordinator drives.
 */
#include "Sync/Backup/ApplicationBackup.hpp"

namespace varno {

// Each member is built from the one before it, so the header's declaration order must stay store_,
// backup_, coordinator_.
ApplicationBackup::ApplicationBackup(UserDefaults& defaults, SetupExporter& exporter,
                                     SetupSnapshotter& snapshotter, MCPServerManager& servers,
                                     VaultManager& vault, SystemRuleManager& rules,
                                     AgentSkillManager& skills, Dispatcher& dispatcher,
                                     std::filesystem::path defaultRoot)
    : store_(defaults, std::move(defaultRoot)),
      backup_(store_, exporter, dispatcher),
      coordinator_(backup_, BackupCoordinator::defaultSnapshot(snapshotter), defaults, dispatcher,
                   BackupCoordinator::setupChanges(servers, vault, rules, skills)) {}

}  // namespace varno
