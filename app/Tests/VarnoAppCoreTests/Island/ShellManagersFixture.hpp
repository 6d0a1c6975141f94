#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno::testing {

// The shared managers the island and the account panel read, over real files in a temporary
// home: the server list, the skill and rule libraries and the trash, with one window's
// navigation state and an in-memory settings store.
class ShellManagersTest : public TemporaryHomeTest {
 protected:
  // The servers' entries of router_config.json and its namespaces (JSON members), then a load.
  void serverConfig(const std::string& servers, const std::string& namespaces = "{}") {
    writeText(home_ / ".agent/router_config.json",
              R"({"mcpServers": {)" + servers + R"(}, "namespaces": )" + namespaces + "}");
    servers_.loadServers();
    dispatcher_.runPending();
  }

  // Rule files by name and activation, then a load.
  void ruleLibrary(const std::vector<std::pair<std::string, bool>>& rules) {
    std::string state = "{";
    for (const auto& [name, active] : rules) {
      writeText(home_ / ".agent/rules" / name, "text of " + name);
      if (state.size() > 1) state += ",";
      state +=
          "\"" + name + "\":{\"isActive\":" + (active ? "true" : "false") + ",\"isGlobal\":true}";
    }
    writeText(home_ / ".agent/rules_state.json", state + "}");
    rules_.loadRules();
  }

  // Single-file skills by title and activation, then a load.
  void skillLibrary(const std::vector<std::pair<std::string, bool>>& skills) {
    for (const auto& [title, active] : skills) {
      writeText(home_ / ".agent/skills" / (title + ".md"),
                "<!--\ntitle: " + title + "\nactive: " + (active ? "true" : "false") +
                    "\ntags: \n-->\n# " + title);
    }
    skills_.loadSkills();
  }

  void trashItems(int count) {
    for (int index = 0; index < count; ++index) {
      const auto name = "s" + std::to_string(index);
      trash_.trash(TrashKind::server, name, ServerPayload{name, {}});
    }
    dispatcher_.runPending();
  }

  ScopedAppLogCapture log_;
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_{storage_};
  ManualDispatcher dispatcher_;
  SelfWriteGuard guard_;
  ManagerTrashRestorer restorer_;  // never asked to restore here
  MCPServerManager servers_{home_, guard_, storage_, dispatcher_};
  AgentSkillManager skills_{home_, guard_};
  SystemRuleManager rules_{home_, guard_};
  TrashManager trash_{root_ / "trash", dispatcher_, restorer_};
  AppModel app_{storage_};
};

}  // namespace varno::testing
