#include "VarnoMCPCore/ToolCall.hpp"

#include <string_view>

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"
#include "VarnoMCPCore/ToolTable.hpp"

namespace varno {
namespace {

// The result of every successful tool call: one text block, not an error.
AnyCodable textResult(std::string_view text) {
  AnyCodable block = {{"type", "text"}, {"text", std::string(text)}};
  return {{"content", AnyCodable::array({std::move(block)})}, {"isError", false}};
}

}  // namespace

void requirePlainComponent(const std::string& value, const char* what) {
  if (!isPlainPathComponent(value)) {
    throw ToolError(ToolError::invalidParams,
                    std::string("invalid ") + what + " '" + value +
                        "': must be a single file name (no '/', not '.' or '..')");
  }
}

void requireServerName(const std::string& name) {
  // The name becomes a file name (cached schemas) and a line of the log and of listings.
  if (!isValidServerName(name)) {
    throw ToolError(ToolError::invalidParams,
                    "invalid name: a server name must be a single file name on one line (no '/', "
                    "line break or NUL, not '.' or '..', at most 200 bytes)");
  }
}

void requireSkillTitle(const std::string& title) {
  // The title is written into the skill's comment header, which one line closes.
  if (title.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
      title.find("-->") != std::string::npos) {
    throw ToolError(ToolError::invalidParams,
                    "invalid title: a skill title must be one line without NUL or '-->'");
  }
}

void handleCall(const JSONRPCID& id, const std::string& name, const ToolArguments& args,
                const ServerContext& context) {
  const ToolSpec* spec = exposedTool(name, context.tier);
  if (spec == nullptr) {
    context.out.sendError(id, kMethodNotFoundCode, "Tool not available in this tier: " + name);
    return;
  }
  try {
    context.out.sendResult(id, textResult(spec->handler(args, context)));
  } catch (const ToolError& error) {
    context.out.sendError(id, error.code(), error.message());
  } catch (const std::exception& error) {
    context.out.sendError(id, ToolError::operationFailed, name + " failed: " + error.what());
  }
}

}  // namespace varno
