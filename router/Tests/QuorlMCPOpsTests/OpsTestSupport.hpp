#pragma once

#include <string>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/ServerEntry.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "QuorlMCPStore/ToolDefinition.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {

// Every test gets its own HOME and AGENT_HOME (the store root), so nothing reaches the real
// home folder or a real vault broker.
class StoreTest : public SeparateAgentHomeTest {
 protected:
  StoreManager store_;

  // A local server entry.
  static ServerEntry local(const std::string& command, std::vector<std::string> args = {},
                           bool disabled = false) {
    ServerEntry entry;
    entry.command = command;
    entry.args = std::move(args);
    if (disabled) entry.disabled = true;
    return entry;
  }

  void cacheTools(const std::string& server, const std::vector<std::string>& names) {
    std::vector<ToolDefinition> tools;
    for (const auto& name : names) {
      tools.push_back(
          ToolDefinition{name, "Tool " + name,
                         AnyCodable{{"type", "object"}, {"properties", AnyCodable::object()}}});
    }
    store_.writeToolSchemas(server, tools);
  }
};

}  // namespace varno::testing
