#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorlMCP/Client/StatusRefusal.hpp"
#include "QuorlMCP/Messages/MessageStream.hpp"

namespace varno {

class FilledValues;

// How an MCP client moves messages: implemented by the stdio transport (a child process) and
// the streamable HTTP transport (a remote server). Implementations serialise access to their
// own state and may be used from several threads at once.
class MCPTransport {
 public:
  virtual ~MCPTransport() = default;

  // Opens the connection, once per transport. Returns the stream of incoming message texts;
  // the stream finishes when the peer is gone or the transport is closed. Throws (typically
  // MCPError) when the connection cannot be opened.
  virtual std::shared_ptr<MessageStream> start() = 0;

  // Delivers one message, given as compact JSON without a trailing line feed; the transport
  // adds its own framing. Throws when the message cannot be delivered.
  virtual void send(const std::string& message) = 0;

  // Ends the connection and releases its resources; finishes the stream. Never throws; safe
  // to call more than once and from any thread, including while another thread is blocked in
  // send(). When it returns, the transport's own threads are gone.
  virtual void close() = 0;

  // Whether the stream's messages are pushed on an event loop's thread (so its reader needs no
  // thread of its own: it takes them with MessageStream::setConsumer).
  virtual bool readsOnEventLoop() const { return false; }

  // Why the peer went away, once the transport has closed after it did (a child that could not
  // start: its exit status and last line of standard error; a remote server's stream that was
  // closed or broke a bound). Nullopt when nothing is known.
  virtual std::optional<std::string> endReason() const { return std::nullopt; }

  // When the peer went away because it refused the connection by its status (an event stream
  // answered with 401, say): that status, as endReason() tells it in words.
  virtual std::optional<StatusRefusal> endRefusal() const { return std::nullopt; }

  // Whether the peer is a remote server rather than a child process: its end is then a
  // connection that failed, not a process that is not running.
  virtual bool isRemote() const { return false; }

  // The name of the server at the other end, as the store names it, for texts about what it
  // sent; empty when the transport knows none.
  virtual std::string peerName() const { return {}; }

  // What the transport filled into what it sends (from the vault or the environment), kept for
  // its client, which hides it, in every form it travels in, in every text it hands out (errors,
  // end reasons, log lines: FilledValues::shown). None when the transport fills nothing.
  virtual std::shared_ptr<const FilledValues> filledValues() const { return nullptr; }

  // Delivers one message only if that needs no wait: true when it was taken (a part left over
  // is finished in the background, where a failure goes to `onLateFailure`), false when nothing
  // was sent. Throws as send() does. Transports that cannot tell never take it here.
  virtual bool trySend(const std::string& message,
                       std::function<void(std::exception_ptr)> onLateFailure) {
    (void)message;
    (void)onLateFailure;
    return false;
  }
};

}  // namespace varno
