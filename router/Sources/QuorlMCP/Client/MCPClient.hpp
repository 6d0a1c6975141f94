#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCP/Client/MCPTool.hpp"
#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Client/ServerLine.hpp"
#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One MCP connection with one server over one transport: the handshake, tools/list and
// tools/call, every reply matched to its request by identifier.
//
// Calls block their own thread until the reply arrives, the transport's stream ends, the
// transport refuses the message, the optional deadline passes, or the client is closed. Any
// number of threads may have requests outstanding at once; replies may come in any order. One
// read thread per client consumes the transport's stream.
//
// Every text of the server's that leaves the client (its refusals, whether told as JSON-RPC
// errors or as results marked isError, the transport's errors and end reason, a line it logs)
// passes through the FilledValues its transport keeps: a value
// filled into what was sent never shows, whatever kind of server, and a server's words are cut
// to an excerpt (FilledValues::kShownBytes), however long they are.
//
// Errors: MCPError (connectionFailed "Session not initialized", requestFailed with the server's
// code and message for a refused tools/call, invalidResponse "... missing result" for a reply
// with neither, processNotRunning when the stream ends or the client is closed), the server's
// JSONRPCError for a refused handshake, MCPResultDecodeError for a result of the wrong shape,
// MCPRequestCancelled when a deadline passes, and whatever the transport throws, unchanged.
class MCPClient {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;
  // How one request ended: its reply as it came, or the error that stands for it.
  struct Reply {
    std::optional<JSONRPCResponse> response;
    std::exception_ptr error;
  };
  using ReplyHandler = std::function<void(Reply)>;
  // How one tool call ended: its result, or the error callTool would have thrown.
  using CallToolHandler = std::function<void(std::optional<MCPCallToolResult>, std::exception_ptr)>;

  // Nothing is sent and the transport is not started.
  MCPClient(std::shared_ptr<MCPTransport> transport, std::string clientName,
            std::string clientVersion);
  // Closes the client (and so the transport).
  ~MCPClient();

  MCPClient(const MCPClient&) = delete;
  MCPClient& operator=(const MCPClient&) = delete;

  // Starts the transport and the read thread, then performs the initialize handshake. A start
  // failure is passed on and leaves the transport unclosed; any later failure closes the client
  // first. When the deadline passes before the server answers initialize, the client is closed
  // and MCPRequestCancelled is thrown (the transport's start itself, which may wait for vault
  // answers, is not bounded by it). A client connects once.
  void connect(Deadline deadline = std::nullopt);

  // The first page of the server's tools, in the server's order.
  std::vector<MCPTool> listTools(Deadline deadline = std::nullopt);

  // Calls a tool by the name the server knows it under. Without arguments the call carries an
  // empty arguments object (servers refuse null there).
  MCPCallToolResult callTool(const std::string& name,
                             std::optional<AnyCodable> arguments = std::nullopt,
                             Deadline deadline = std::nullopt);

  // callTool without waiting: `done` gets the outcome exactly once, on the thread that ends the
  // request (the one that reads the reply, for a transport read on an event loop; possibly
  // within this call, when the send fails at once). Throws what callTool throws before its
  // request is sent.
  void callToolAsync(const std::string& name, std::optional<AnyCodable> arguments,
                     CallToolHandler done);

  // sendRequest without waiting (and without a deadline), as callToolAsync.
  void sendRequestAsync(const std::string& method, std::optional<AnyCodable> params,
                        ReplyHandler done);

  // Whether replies can still arrive (connected, and the stream has not ended).
  bool isReading() const;

  // Stops the read thread, closes the transport and fails every waiting request with
  // MCPError::processNotRunning. Never throws; safe from any thread and more than once. A
  // later call is sent to the closed transport and fails with its error.
  void close();

  // The transport's account of why its peer went away (see MCPTransport::endReason).
  // Shown as every text of the server's is (FilledValues::shown).
  std::optional<std::string> endReason() const;
  // `error`, or when it is MCPError::processNotRunning without a reason and the transport knows
  // one, the same error with that reason. For a remote server it is always
  // MCPError::connectionFailed, with the reason when known: no process is involved. A child's
  // reason is known once the client has closed.
  std::exception_ptr withEndReason(std::exception_ptr error) const;

  bool isInitialized() const;

  // Called once, on the read thread, when the transport's stream ends by itself (a child that
  // died, a remote session that broke), never after close(). Set it before connect(). The
  // handler must not close this client on the calling thread's behalf of a lock it holds.
  void setStreamEndedHandler(std::function<void()> handler);

  // One request and its reply as it came (result, error or neither; an error's texts shown as
  // every text of the server's is). Used by the typed calls above; open for methods they do not
  // cover. When the deadline passes the request is abandoned: its entry is removed, a late reply
  // is dropped, and MCPRequestCancelled is thrown.
  JSONRPCResponse sendRequest(const std::string& method, std::optional<AnyCodable> params,
                              Deadline deadline = std::nullopt);

  // One notification; waits until the transport has taken it.
  void sendNotification(const std::string& method, std::optional<AnyCodable> params = std::nullopt);

 private:
  struct Shared;
  struct Sender;

  static void readLoop(std::shared_ptr<Shared> shared, std::shared_ptr<MessageStream> stream);
  static void handleMessage(Shared& shared, const std::string& element);
  // A line that is no message: the request it answers ends with what was wrong, when it can be
  // told which (its id read from its start, or the only request waiting).
  static void unreadableLine(Shared& shared, const std::string& element, const ServerLine& line);
  static void streamEnded(Shared& shared);
  // The transport lost a message (one past its size limit): the request it answered ends with
  // the transport's reason, or every waiting request does when it is not known which.
  static void messageLost(Shared& shared, LostMessage lost);
  // The request's identifier and text; registers `done` unless no reply could come any more
  // (then the text is offered to the transport, whose refusal or processNotRunning is thrown).
  std::pair<JSONRPCID, std::string> registerRequest(const std::string& method,
                                                    std::optional<AnyCodable> params,
                                                    ReplyHandler done);
  void sendInBackground(const JSONRPCID& id, std::string text);
  // Where the transport keeps what it filled in; an empty one when it keeps none.
  static std::shared_ptr<const FilledValues> filledValuesOf(const MCPTransport& transport);
  // Rethrows the error being handled (from the transport) as the server's texts are shown.
  [[noreturn]] void rethrowShown() const;

  const std::shared_ptr<MCPTransport> transport_;
  const std::string clientName_;
  const std::string clientVersion_;
  // Shared with the read thread, so a thread left running after close() never touches a
  // destroyed client.
  const std::shared_ptr<Shared> shared_;

  std::mutex threadsMutex_;
  std::thread readThread_;
  std::vector<std::unique_ptr<Sender>> senders_;
};

}  // namespace varno
