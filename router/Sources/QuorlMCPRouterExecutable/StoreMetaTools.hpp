#pragma once

#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The meta-tools answered from the store alone (skills and rules); no child server is involved.
// Each takes the call's arguments object and answers a text result or an error.
ToolAnswer listSkillsTool(const StoreManager& store);
ToolAnswer readSkillTool(const StoreManager& store, const AnyCodable& arguments);
ToolAnswer searchSkillsTool(const StoreManager& store, const AnyCodable& arguments);
ToolAnswer listRulesTool(const StoreManager& store);
ToolAnswer readRulesTool(const StoreManager& store, const AnyCodable& arguments);

}  // namespace varno
