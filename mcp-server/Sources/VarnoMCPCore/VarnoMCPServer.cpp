#include "VarnoMCPCore/VarnoMCPServer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Messages/UnreadableRequest.hpp"
#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"
#include "QuorlMCP/Stdio/StdioRequestThreads.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoMCPCore/Harvester.hpp"
#include "VarnoMCPCore/ServerContext.hpp"
#include "VarnoMCPCore/ToolCall.hpp"
#include "VarnoMCPCore/ToolTable.hpp"

namespace varno {
namespace {

AnyCodable initializeResult(const std::string& serverName) {
  return {{"protocolVersion", "2024-11-05"},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", serverName}, {"version", "0.1.0"}}}};
}

AnyCodable toolsListResult(MCPTier tier) {
  AnyCodable list = AnyCodable::array();
  for (const ClientTool& tool : tools(tier)) list.push_back(tool.toJson());
  return {{"tools", std::move(list)}};
}

void callTool(const JSONRPCRequest& request, const ServerContext& context) {
  const AnyCodable params = request.params.value_or(AnyCodable::object());
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    context.out.sendError(request.id, kInvalidParamsCode, "missing tool name");
    return;
  }
  const std::string& toolName = name->get_ref<const std::string&>();
  ToolArguments args;
  if (auto arguments = params.find("arguments");
      arguments != params.end() && arguments->is_object()) {
    args = *arguments;
  }
  handleCall(request.id, toolName, args, context);
}

// Answers one request with exactly one response.
void processRequest(const JSONRPCRequest& request, const ServerContext& context) {
  if (request.method == "initialize") {
    context.out.sendResult(request.id, initializeResult(context.serverName));
  } else if (request.method == "tools/list") {
    context.out.sendResult(request.id, toolsListResult(context.tier));
  } else if (request.method == "tools/call") {
    callTool(request, context);
  } else {
    context.out.sendError(request.id, kMethodNotFoundCode, "Method not found: " + request.method);
  }
}

// The state every request shares. Held by the request threads as well, so a request still
// running when the read loop returns never sees it destroyed.
struct SharedServerState {
  SharedServerState(MCPTier tier, const std::string& serverName, Harvester& harvester)
      : out(STDOUT_FILENO), context{tier, serverName, store, harvester, out} {}

  StoreManager store;
  StdioResponseWriter out;
  ServerContext context;
};

// Decodes one line and hands a request to its own thread; a notification is taken without a
// word, a line that cannot be read is answered with the JSON-RPC error that says so, and anything
// else is logged.
void handleLine(std::string_view raw, const std::shared_ptr<SharedServerState>& state,
                StdioRequestThreads& inFlight) {
  const ServerContext& context = state->context;
  const std::string_view line = isValidUtf8(raw) ? trimWhitespaceAndNewlines(raw) : raw;
  if (line.empty()) return;
  std::optional<JSONRPCMessage> message;
  try {
    message = JSONRPCMessage::decodeLine(line);
  } catch (const std::exception&) {
    if (std::optional<UnreadableRequest> unreadable = UnreadableRequest::of(line)) {
      context.out.sendResponse(unreadable->id, std::nullopt, std::move(unreadable->error));
      return;
    }
  }
  // A notification (the client's "initialized", a cancellation) asks for nothing and is no
  // error; only what is not a request or notification is worth a line.
  if (message && message->notification()) return;
  const JSONRPCRequest* request = message ? message->request() : nullptr;
  if (request == nullptr) {
    mcpLog("[" + context.serverName + "] ignored non-request: " + logExcerpt(line));
    return;
  }
  inFlight.start([request = *request, state] { processRequest(request, state->context); });
}

// The server itself: writes its start-up line, then reads JSON-RPC requests from standard input
// until it ends, answering each on a thread of its own. Returns true when every request was
// answered, false when some were still running after kDrainLimitAtEndOfInput (the caller should
// then end the process at once, without running static destructors under them).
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
  // Answer what is already in hand before the process ends. Answers not finished by the
  // deadline are dropped; one being written is finished first, so the client never reads half
  // a line.
  if (inFlight.waitUntilIdle(kDrainLimitAtEndOfInput)) return true;
  mcpLog("[" + serverName + "] Requests still running at exit; their answers are dropped.");
  state->out.closeAfterCurrentLine();
  return false;
}

}  // namespace

int varnoMCPMain(MCPTier tier, const std::string& serverName) {
  ignoreSigpipe();
  // Started by a client in its agent's project, as the router is: that folder stays the agent's
  // for every later start given a vault value.
  recordOwnAgentFolder();
  RouterHarvester harvester;
  if (!runVarnoMCP(tier, serverName, harvester)) {
    // Requests still running use the harvester and the program's static state; ending now,
    // without destructors, is the only safe way out.
    mcpLogFlush(std::chrono::seconds(2));
    std::_Exit(0);
  }
  return 0;
}

}  // namespace varno
