#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "QuorlMCPOps/ErrorText.hpp"
#include "VarnoMCPCore/ServerContext.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"
#include "VarnoMCPCore/ToolError.hpp"

namespace varno {

// Each handler runs one tool and returns the text of its reply, or throws ToolError. Required
// arguments are checked first, before the store is touched.
using ToolHandler = std::string (*)(const ToolArguments& args, const ServerContext& context);

// Servers (ServerTools.cpp).
std::string serversListTool(const ToolArguments& args, const ServerContext& context);
std::string serverAddTool(const ToolArguments& args, const ServerContext& context);
std::string serverToggleTool(const ToolArguments& args, const ServerContext& context);
std::string serverSetExposureTool(const ToolArguments& args, const ServerContext& context);
std::string serverRemoveTool(const ToolArguments& args, const ServerContext& context);
std::string harvestTool(const ToolArguments& args, const ServerContext& context);

// Skills (SkillTools.cpp).
std::string skillsListTool(const ToolArguments& args, const ServerContext& context);
std::string skillReadTool(const ToolArguments& args, const ServerContext& context);
std::string skillWriteTool(const ToolArguments& args, const ServerContext& context);
std::string skillToggleTool(const ToolArguments& args, const ServerContext& context);
std::string skillDeleteTool(const ToolArguments& args, const ServerContext& context);

// Rules (RuleTools.cpp).
std::string rulesListTool(const ToolArguments& args, const ServerContext& context);
std::string ruleReadTool(const ToolArguments& args, const ServerContext& context);
std::string ruleWriteTool(const ToolArguments& args, const ServerContext& context);
std::string ruleSetActiveTool(const ToolArguments& args, const ServerContext& context);

// The store as a whole (StoreTools.cpp).
std::string routerConfigDumpTool(const ToolArguments& args, const ServerContext& context);
std::string storeInfoTool(const ToolArguments& args, const ServerContext& context);

// A name from outside that names a file of the store must be one plain path component;
// otherwise the call is refused as an argument error before anything is read or written.
void requirePlainComponent(const std::string& value, const char* what);
// Throw ToolError invalidParams naming the rule for a server name or skill title that cannot
// be stored as given.
void requireServerName(const std::string& name);
void requireSkillTitle(const std::string& title);

// A listing of router_config.json that cannot be read would list the empty configuration the
// read falls back to, as if the store had no servers: it throws ToolError operationFailed
// naming the file and why instead.
void requireReadableRouterConfig(const StoreManager& store);

// How the list and toggle replies name a state.
inline std::string_view activeWord(bool active) { return active ? "active" : "inactive"; }

// Runs a store operation; a thrown error becomes -32000 "<prefix> failed: <error>".
template <typename Operation>
void storeOperation(const char* prefix, Operation operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    throw ToolError(ToolError::operationFailed,
                    std::string(prefix) + " failed: " + errorText(error));
  }
}

}  // namespace varno
