#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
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

  // What `action` throws, or "(no error)".
  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  // How often the store has counted a use of `tool`.
  std::int64_t usesOf(const std::string& tool) const {
    const auto usage = store_.readUsage();
    const auto found = usage.find(tool);
    return found == usage.end() ? 0 : found->second;
  }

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
