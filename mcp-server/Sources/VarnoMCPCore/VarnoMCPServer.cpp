#include "VarnoMCPCore/VarnoMCPServer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QuorlMCP/StdioLineSplitter.hpp"
#include "QuorlMCP/StdioRequestThreads.hpp"
#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/McpLog.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"
#include "VarnoMCPCore/DefaultHarvester.hpp"
#include "VarnoMCPCore/ToolCall.hpp"
#include "VarnoMCPCore/ToolTable.hpp"

namespace varno {
namespace {

constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kInvalidParams = -32602;

AnyCodable initializeResult(const std::string& serverName) {
  return {{"protocolVersion", "2024-11-05"},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", serverName}, {"version", "0.1.0"}}}};
}

AnyCodable toolsListResult(MCPTier tier) {
  AnyCodable list = AnyCodable::array();
  for (const ClientTool& tool : tools(tier)) {
    list.push_back({{"name", tool.name},
                    {"description", tool.description.value_or("")},
                    {"inputSchema", tool.inputSchema.value_or(AnyCodable::object())}});
  }
  return {{"tools", std::move(list)}};
}

void callTool(const JSONRPCRequest& request, const ServerContext& context) {
  const AnyCodable params = request.params.value_or(AnyCodable::object());
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    context.out.sendError(request.id, kInvalidParams, "missing tool name");
    return;
  }
  const std::string& toolName = name->get_ref<const std::string&>();
  if (!isExposed(toolName, context.tier)) {
    context.out.sendError(request.id, kMethodNotFound,
                          "Tool not available in this tier: " + toolName);
    return;
  }
  ToolArguments args;
  if (auto arguments = params.find("arguments");
      arguments != params.end() && arguments->is_object()) {
    args = *arguments;
  }
  handleCall(request.id, toolName, args, context);
}

// Decodes one line and hands a request to its own thread; anything else is logged.
// The state every request shares. Held by the request threads as well, so a request still
// running when the read loop returns never sees it destroyed.
struct SharedServerState {
  SharedServerState(MCPTier tier, const std::string& serverName, Harvester& harvester)
      : out(STDOUT_FILENO), context{tier, serverName, store, harvester, out} {}

  StoreManager store;
  StdioResponseWriter out;
  ServerContext context;
};

void handleLine(std::string_view raw, const std::shared_ptr<SharedServerState>& state,
                StdioRequestThreads& inFlight) {
  const ServerContext& context = state->context;
  if (!isValidUtf8(raw)) return;
  const std::string_view line = trimWhitespaceAndNewlines(raw);
  if (line.empty()) return;
  std::optional<JSONRPCMessage> message;
  try {
    message = JSONRPCMessage::decodeLine(line);
  } catch (const std::exception&) {
  }
  const JSONRPCRequest* request = message ? message->request() : nullptr;
  if (request == nullptr) {
    mcpLog("[" + context.serverName + "] ignored non-request: " + std::string(line));
    return;
  }
  inFlight.start([request = *request, state] { processRequest(request, state->context); });
}

}  // namespace

void processRequest(const JSONRPCRequest& request, const ServerContext& context) {
  if (request.method == "initialize") {
    context.out.sendResult(request.id, initializeResult(context.serverName));
  } else if (request.method == "tools/list") {
    context.out.sendResult(request.id, toolsListResult(context.tier));
  } else if (request.method == "tools/call") {
    callTool(request, context);
  } else {
    context.out.sendError(request.id, kMethodNotFound, "Method not found: " + request.method);
  }
}

bool runVarnoMCP(MCPTier tier, const std::string& serverName, Harvester& harvester) {
  const auto state = std::make_shared<SharedServerState>(tier, serverName, harvester);
  mcpLog(serverName + " running (" + std::to_string(tools(tier).size()) +
         " tools, store=" + state->store.rootURL().string() + ").");

  StdioRequestThreads inFlight;
  StdioLineSplitter splitter;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      mcpLog("[" + serverName + "] stdin error: " + std::strerror(errno));
      break;
    }
    if (count == 0) break;
    for (const std::string& line : splitter.feed(std::string_view(buffer, count))) {
      handleLine(line, state, inFlight);
    }
  }
  mcpLog("[" + serverName + "] stdin EOF, exiting.");
  // Answer what is already in hand before the process ends.
  return inFlight.waitUntilIdle(kDrainLimitAtEndOfInput);
}

int varnoMCPMain(MCPTier tier, const std::string& serverName) {
  ignoreSigpipe();
  std::unique_ptr<Harvester> harvester = makeDefaultHarvester();
  if (!runVarnoMCP(tier, serverName, *harvester)) {
    // Requests still running use the harvester and the program's static state; ending now,
    // without destructors, is the only safe way out.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace varno
