#include "QuorlMCP/Client/MCPClient.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <unordered_map>
#include <utility>
#include <variant>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/MCPListToolsResult.hpp"
#include "QuorlMCP/Client/MCPRequestCancelled.hpp"
#include "QuorlMCP/Client/ServerLine.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/RepeatedLogLines.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

namespace {

// A message as one compact line. A text in it that is not UTF-8 fails as the connection's
// `failure`; any other encoding error is passed on.
std::string encodedOrFailure(const AnyCodable& message, const char* failure) {
  try {
    return compactJson(message);
  } catch (const JsonTextNotUtf8Error&) {
    throw MCPError::connectionFailed(failure);
  }
}

MCPCallToolResult callToolResultOf(JSONRPCResponse reply, const FilledValues& filled) {
  // A server that refuses a call says why: its code and message go on to whoever called.
  if (reply.error && !reply.result) {
    throw MCPError::requestFailed(reply.error->code, reply.error->message);
  }
  if (!reply.result) throw MCPError::invalidResponse("callTool response missing result");
  MCPCallToolResult result = MCPCallToolResult::fromJson(std::move(*reply.result));
  // A refusal told as a result ("bad token …") is the server's words like any other refusal: all
  // of it (every item, whatever its type, its texts, links, annotations and _meta) shows nothing
  // the transport filled in, and it is cut as a refusal is. A result that succeeded is the tool's
  // own answer, and goes on as the server gave it: a value of its environment (a folder, say) may
  // be the answer.
  if (result.isError.value_or(false)) {
    AnyCodable content = AnyCodable::array();
    content.get_ref<AnyCodable::array_t&>() = std::move(result.content);
    content = filled.shownValue(std::move(content));
    result.content = std::move(content.get_ref<AnyCodable::array_t&>());
  }
  return result;
}

// Whether a reply refuses: an error, or a result that says it is one.
bool isRefusal(const JSONRPCResponse& response) {
  if (response.error) return true;
  if (!response.result || !response.result->is_object()) return false;
  const auto flag = response.result->find("isError");
  return flag != response.result->end() && flag->is_boolean() && flag->get<bool>();
}

// The most of a server's own text one log line shows.
constexpr std::size_t kExcerpt = 200;

AnyCodable callToolParams(const std::string& name, std::optional<AnyCodable> arguments) {
  AnyCodable params = AnyCodable::object();
  params["name"] = name;
  params["arguments"] =
      arguments && !arguments->is_null() ? std::move(*arguments) : AnyCodable::object();
  return params;
}

}  // namespace

// The state the read thread and the background senders share with the client. Each pending
// entry is completed only by whoever removes it from the table, so a reply, a send failure, a
// deadline and the end of the stream can race and the request still completes exactly once.
struct MCPClient::Shared {
  explicit Shared(std::shared_ptr<const FilledValues> values) : filled(std::move(values)) {}

  // What the transport filled in: every text of the server's that leaves here passes through it.
  const std::shared_ptr<const FilledValues> filled;
  // The server's name for texts about what it sent ("the server" when the transport knows none).
  std::string peer = "the server";
  std::mutex mutex;
  std::int64_t nextId = 1;
  std::unordered_map<JSONRPCID, ReplyHandler> pending;
  bool isInitialized = false;
  bool startedOnce = false;
  bool readLoopRunning = false;
  bool closed = false;
  std::shared_ptr<MessageStream> stream;
  std::function<void()> onStreamEnded;
  // What the server sends unasked reaches the log as bounded excerpts, a bounded number of times.
  RepeatedLogLines unparsedLog{"[MCPClient]", "Failed to parse line"};
  RepeatedLogLines requestLog{"[MCPClient]", "Server request not supported"};
  RepeatedLogLines notificationLog{"[MCPClient]", "Server notification"};

  ReplyHandler take(const JSONRPCID& id) {
    std::lock_guard lock(mutex);
    auto it = pending.find(id);
    if (it == pending.end()) return nullptr;
    ReplyHandler completion = std::move(it->second);
    pending.erase(it);
    return completion;
  }

  void complete(JSONRPCResponse response) {
    if (auto completion = take(response.id)) {
      if (response.error) response.error = filled->shownRefusal(*response.error);
      completion(Reply{std::move(response), nullptr});
    }
  }

  // `error` comes from the transport or the server: it is shown as FilledValues shows it.
  void fail(const JSONRPCID& id, std::exception_ptr error) {
    if (auto completion = take(id))
      completion(Reply{std::nullopt, filled->shown(std::move(error))});
  }

  // The read loop is over (the stream ended or the client closed): nothing can answer any more.
  void failAllPending() {
    std::unordered_map<JSONRPCID, ReplyHandler> waiting;
    {
      std::lock_guard lock(mutex);
      readLoopRunning = false;
      waiting.swap(pending);
    }
    for (auto& [id, completion] : waiting) {
      completion(Reply{std::nullopt, std::make_exception_ptr(MCPError::processNotRunning())});
    }
  }
};

// A send handed to its own thread so that a caller with a deadline is not held by a transport
// that blocks in send (a full pipe, a slow HTTP reply head).
struct MCPClient::Sender {
  std::thread thread;
  std::atomic<bool> done{false};
};

MCPClient::MCPClient(std::shared_ptr<MCPTransport> transport, std::string clientName,
                     std::string clientVersion)
    : transport_(std::move(transport)),
      clientName_(std::move(clientName)),
      clientVersion_(std::move(clientVersion)),
      shared_(std::make_shared<Shared>(filledValuesOf(*transport_))) {
  if (std::string peer = transport_->peerName(); !peer.empty()) shared_->peer = std::move(peer);
}

MCPClient::~MCPClient() { close(); }

bool MCPClient::isReading() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->readLoopRunning && !shared_->closed;
}

bool MCPClient::isInitialized() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->isInitialized;
}

std::exception_ptr MCPClient::withEndReason(std::exception_ptr error) const {
  try {
    std::rethrow_exception(error);
  } catch (const MCPError& failure) {
    if (failure.kind() != MCPError::Kind::processNotRunning || !failure.payload().empty()) {
      return error;
    }
    std::optional<std::string> reason = endReason();
    // A remote server has no process: its session ended, however little is known of why.
    if (transport_->isRemote()) {
      std::string text = reason ? std::move(*reason)
                                : std::string("the server ended the connection before it answered");
      // A stream refused by its status stays that refusal, whatever its words.
      if (const std::optional<StatusRefusal> refusal = transport_->endRefusal()) {
        return std::make_exception_ptr(MCPError::refusedWithStatus(*refusal, std::move(text)));
      }
      return std::make_exception_ptr(MCPError::connectionFailed(std::move(text)));
    }
    if (reason) return std::make_exception_ptr(MCPError::processNotRunning(std::move(*reason)));
  } catch (...) {
  }
  return error;
}

void MCPClient::connect(Deadline deadline) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->startedOnce) throw MCPError::connectionFailed("Transport already started");
  }
  std::shared_ptr<MessageStream> stream;
  try {
    stream = transport_->start();
  } catch (...) {
    rethrowShown();
  }
  {
    std::lock_guard threadsLock(threadsMutex_);
    std::unique_lock lock(shared_->mutex);
    if (shared_->closed) {
      // close() ran while the transport was starting and found nothing to stop yet.
      lock.unlock();
      transport_->close();
      throw MCPError::processNotRunning();
    }
    shared_->startedOnce = true;
    shared_->readLoopRunning = true;
    shared_->stream = stream;
    lock.unlock();
    stream->setLostHandler([weak = std::weak_ptr<Shared>(shared_)](LostMessage lost) {
      if (const std::shared_ptr<Shared> shared = weak.lock()) messageLost(*shared, std::move(lost));
    });
    if (transport_->readsOnEventLoop()) {
      // Messages arrive on the loop's thread and are handled there, with no thread between.
      stream->setConsumer(
          [weak = std::weak_ptr<Shared>(shared_)](std::optional<std::string> element) {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            if (element) {
              handleMessage(*shared, *element);
            } else {
              streamEnded(*shared);
            }
          });
    } else {
      readThread_ = std::thread(&MCPClient::readLoop, shared_, std::move(stream));
    }
  }

  AnyCodable clientInfo = AnyCodable::object();
  clientInfo["name"] = clientName_;
  clientInfo["version"] = clientVersion_;
  AnyCodable params = AnyCodable::object();
  params["protocolVersion"] = "2024-11-05";
  params["capabilities"] = AnyCodable::object();
  params["clientInfo"] = std::move(clientInfo);

  JSONRPCResponse reply;
  try {
    reply = sendRequest("initialize", std::move(params), deadline);
  } catch (...) {
    close();
    throw;
  }
  if (reply.error) {
    close();
    throw *reply.error;  // shown as it arrived (Shared::complete)
  }
  try {
    sendNotification("notifications/initialized");
  } catch (...) {
    close();
    throw;
  }
  std::lock_guard lock(shared_->mutex);
  shared_->isInitialized = true;
}

std::vector<MCPTool> MCPClient::listTools(Deadline deadline) {
  if (!isInitialized()) throw MCPError::connectionFailed("Session not initialized");
  JSONRPCResponse reply = sendRequest("tools/list", std::nullopt, deadline);
  // A refused listing says why, as a refused call does: a server's reason, or the transport's
  // answer for a listing that could not arrive (one past the size limit, say).
  if (reply.error && !reply.result) {
    throw MCPError::requestFailed(reply.error->code, reply.error->message);
  }
  if (!reply.result) throw MCPError::invalidResponse("listTools response missing result");
  return MCPListToolsResult::fromJson(*reply.result).tools;
}

MCPCallToolResult MCPClient::callTool(const std::string& name, std::optional<AnyCodable> arguments,
                                      Deadline deadline) {
  if (!isInitialized()) throw MCPError::connectionFailed("Session not initialized");
  JSONRPCResponse reply =
      sendRequest("tools/call", callToolParams(name, std::move(arguments)), deadline);
  return callToolResultOf(std::move(reply), *shared_->filled);
}

void MCPClient::callToolAsync(const std::string& name, std::optional<AnyCodable> arguments,
                              CallToolHandler done) {
  if (!isInitialized()) throw MCPError::connectionFailed("Session not initialized");
  sendRequestAsync("tools/call", callToolParams(name, std::move(arguments)),
                   [done = std::move(done), filled = shared_->filled](Reply reply) {
                     if (reply.error) return done(std::nullopt, reply.error);
                     std::optional<MCPCallToolResult> result;
                     try {
                       result = callToolResultOf(std::move(*reply.response), *filled);
                     } catch (...) {
                       return done(std::nullopt, std::current_exception());
                     }
                     done(std::move(result), nullptr);
                   });
}

std::pair<JSONRPCID, std::string> MCPClient::registerRequest(const std::string& method,
                                                             std::optional<AnyCodable> params,
                                                             ReplyHandler done) {
  JSONRPCID id;
  {
    std::lock_guard lock(shared_->mutex);
    id = JSONRPCID(shared_->nextId++);
  }
  std::string text = encodedOrFailure(JSONRPCRequest(id, method, std::move(params)).toJson(),
                                      "Failed to serialize request");

  bool registered = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->readLoopRunning) {
      shared_->pending.emplace(id, std::move(done));
      registered = true;
    }
  }
  if (!registered) {
    // No read loop runs any more, so no reply could ever be matched: report the transport's
    // refusal if it refuses, else that the peer is gone, instead of waiting forever.
    try {
      transport_->send(text);
    } catch (...) {
      rethrowShown();
    }
    throw MCPError::processNotRunning();
  }
  return {std::move(id), std::move(text)};
}

void MCPClient::sendRequestAsync(const std::string& method, std::optional<AnyCodable> params,
                                 ReplyHandler done) {
  auto [id, text] = registerRequest(method, std::move(params), std::move(done));
  try {
    // A message the transport cannot take at once is sent from a thread of its own, so the
    // caller (an event loop) never waits on a child that does not read.
    const bool sent = transport_->trySend(
        text, [shared = shared_, id](std::exception_ptr error) { shared->fail(id, error); });
    if (!sent) sendInBackground(id, std::move(text));
  } catch (...) {
    shared_->fail(id, std::current_exception());
  }
}

JSONRPCResponse MCPClient::sendRequest(const std::string& method, std::optional<AnyCodable> params,
                                       Deadline deadline) {
  auto completion = std::make_shared<std::promise<JSONRPCResponse>>();
  std::future<JSONRPCResponse> reply = completion->get_future();
  auto [id, text] = registerRequest(method, std::move(params), [completion](Reply outcome) {
    if (outcome.error) {
      completion->set_exception(std::move(outcome.error));
    } else {
      completion->set_value(std::move(*outcome.response));
    }
  });

  if (deadline) {
    sendInBackground(id, std::move(text));
    if (reply.wait_until(*deadline) == std::future_status::timeout) {
      shared_->fail(id, std::make_exception_ptr(MCPRequestCancelled(method)));
    }
  } else {
    try {
      transport_->send(text);
    } catch (...) {
      shared_->fail(id, std::current_exception());
    }
  }
  return reply.get();
}

void MCPClient::sendNotification(const std::string& method, std::optional<AnyCodable> params) {
  std::string text = encodedOrFailure(JSONRPCNotification(method, std::move(params)).toJson(),
                                      "Failed to serialize notification");
  try {
    transport_->send(text);
  } catch (...) {
    rethrowShown();
  }
}

std::shared_ptr<const FilledValues> MCPClient::filledValuesOf(const MCPTransport& transport) {
  std::shared_ptr<const FilledValues> filled = transport.filledValues();
  // Nothing filled in: a server's words are still cut to an excerpt.
  return filled ? filled : std::make_shared<const FilledValues>();
}

void MCPClient::rethrowShown() const {
  std::rethrow_exception(shared_->filled->shown(std::current_exception()));
}

std::optional<std::string> MCPClient::endReason() const {
  std::optional<std::string> reason = transport_->endReason();
  if (reason) reason = shared_->filled->shown(*reason);
  return reason;
}

void MCPClient::sendInBackground(const JSONRPCID& id, std::string text) {
  std::lock_guard lock(threadsMutex_);
  // Sends that have finished are joined here, so the list stays as long as the sends in flight.
  std::erase_if(senders_, [](const std::unique_ptr<Sender>& sender) {
    if (!sender->done.load()) return false;
    sender->thread.join();
    return true;
  });
  auto sender = std::make_unique<Sender>();
  sender->thread = std::thread(
      [shared = shared_, transport = transport_, id, text = std::move(text), done = &sender->done] {
        try {
          transport->send(text);
        } catch (...) {
          shared->fail(id, std::current_exception());
        }
        done->store(true);
      });
  senders_.push_back(std::move(sender));
}

void MCPClient::readLoop(std::shared_ptr<Shared> shared, std::shared_ptr<MessageStream> stream) {
  while (std::optional<std::string> element = stream->next()) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) break;
    }
    handleMessage(*shared, *element);
  }
  streamEnded(*shared);
}

void MCPClient::handleMessage(Shared& shared, const std::string& element) {
  {
    std::lock_guard lock(shared.mutex);
    if (shared.closed) return;
  }
  // Every transport's messages come through here. A server that passes on text in another
  // encoding still answers: what is not UTF-8 is shown as U+FFFD, rather than the message, and
  // the request it answers, being lost.
  const std::string lossy = isValidUtf8(element) ? std::string() : decodeUtf8Lossy(element);
  const std::string_view text = lossy.empty() ? std::string_view(element) : lossy;
  ServerLine line = ServerLine::read(text);
  if (!line.message) {
    unreadableLine(shared, element, line);
    return;
  }
  JSONRPCMessage& message = *line.message;
  if (JSONRPCResponse* response = std::get_if<JSONRPCResponse>(&message.value)) {
    // A refusal's numbers are hidden as the server wrote them: parsed, a number longer than a
    // 64-bit integer has lost the digits a value would be found by. The error's code is one of
    // them: hidden, it is read as a code that cannot be shown.
    if (isRefusal(*response)) {
      if (const std::optional<std::string> hidden = shared.filled->numbersHidden(text)) {
        ServerLine hiddenLine = ServerLine::read(*hidden);
        if (hiddenLine.message && hiddenLine.message->response()) line = std::move(hiddenLine);
        response = std::get_if<JSONRPCResponse>(&line.message->value);
      }
    }
    if (line.errorFault) {
      // The server refused, but its error cannot be told as it came: the request ends with what
      // was wrong and what could be read of its words.
      std::string what = shared.peer +
                         " refused the request with an error that could not be read (" +
                         *line.errorFault + ")";
      if (!response->error->message.empty()) what += ": " + response->error->message;
      shared.fail(response->id,
                  std::make_exception_ptr(MCPError::invalidResponse(std::move(what))));
      return;
    }
    // A reply nobody waits for (cancelled, or an identifier of another kind) is dropped.
    shared.complete(std::move(*response));
  } else if (const JSONRPCRequest* request = message.request()) {
    shared.requestLog.log("[MCPClient] Server request not supported: " +
                          shared.filled->shown(request->method, kExcerpt));
  } else if (const JSONRPCNotification* notification = message.notification()) {
    shared.notificationLog.log("[MCPClient] Server notification: " +
                               shared.filled->shown(notification->method, kExcerpt));
  }
}

void MCPClient::unreadableLine(Shared& shared, const std::string& element, const ServerLine& line) {
  shared.unparsedLog.log(
      "[MCPClient] Failed to parse line: " + shared.filled->shown(element, kExcerpt) +
      ". Error: " + shared.filled->shown(line.fault, kExcerpt));
  // A request or notification of the server's own answers nothing.
  if (line.namesMethod) return;
  const std::exception_ptr error = std::make_exception_ptr(MCPError::invalidResponse(
      shared.peer + " sent a reply that could not be read: " + line.fault));
  std::optional<JSONRPCID> answered;
  {
    std::lock_guard lock(shared.mutex);
    if (line.id && shared.pending.contains(*line.id)) {
      answered = line.id;
    } else if (!line.id && line.looksLikeReply && shared.pending.size() == 1) {
      // Which request it answers cannot be read, but only one waits: it is that one's reply. A
      // line of other output (a log line printed to standard output) answers nothing.
      answered = shared.pending.begin()->first;
    }
  }
  if (answered) shared.fail(*answered, error);
}

void MCPClient::messageLost(Shared& shared, LostMessage lost) {
  // The server did answer, but not in a form that can be read: no reply stands for it.
  const std::exception_ptr error =
      std::make_exception_ptr(MCPError::invalidResponse(std::move(lost.reason)));
  if (lost.id) {
    shared.fail(*lost.id, error);
    return;
  }
  // Which request it answered is not known, so none that waits can be told it was answered.
  std::unordered_map<JSONRPCID, ReplyHandler> waiting;
  {
    std::lock_guard lock(shared.mutex);
    waiting.swap(shared.pending);
  }
  for (auto& [id, completion] : waiting) {
    completion(Reply{std::nullopt, error});
  }
}

void MCPClient::streamEnded(Shared& shared) {
  shared.failAllPending();
  std::function<void()> ended;
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.closed) ended = std::move(shared.onStreamEnded);
  }
  if (ended) ended();
}

void MCPClient::setStreamEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(shared_->mutex);
  shared_->onStreamEnded = std::move(handler);
}

void MCPClient::close() {
  std::shared_ptr<MessageStream> stream;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    stream = std::move(shared_->stream);
  }
  // Ending the stream from this side stops the read loop even if the transport never does.
  if (stream) stream->finish();
  std::thread reader;
  {
    std::lock_guard lock(threadsMutex_);
    reader = std::move(readThread_);
  }
  if (reader.joinable()) {
    if (reader.get_id() == std::this_thread::get_id()) {
      reader.detach();  // it holds only the shared state and ends right after this call
    } else {
      reader.join();
    }
  }
  transport_->close();
  shared_->failAllPending();
  shared_->unparsedLog.flush();
  shared_->requestLog.flush();
  shared_->notificationLog.flush();
  // Closing the transport has released every send that was blocked in it.
  std::vector<std::unique_ptr<Sender>> senders;
  {
    std::lock_guard lock(threadsMutex_);
    senders.swap(senders_);
  }
  for (auto& sender : senders) sender->thread.join();
}

}  // namespace varno
