#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::testing {

// An in-memory transport: records what the client sends and lets the test (or a scripted
// server) push lines into the stream.
class FakeTransport : public MCPTransport {
 public:
  // Called for every decoded request on the sending thread; returns the reply to push, if any.
  using Server = std::function<std::optional<AnyCodable>(const JSONRPCRequest&)>;

  std::shared_ptr<MessageStream> start() override {
    {
      std::lock_guard lock(mutex_);
      ++starts_;
    }
    if (onStart) onStart();
    if (startError) std::rethrow_exception(startError);
    return stream_;
  }

  void send(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(message);
    }
    changed_.notify_all();
    if (onSend) onSend(message);
    if (server) {
      AnyCodable json = parseJson(message);
      if (json.contains("id")) {
        if (auto reply = server(JSONRPCRequest::fromJson(json))) push(compactJson(*reply));
      }
    }
  }

  void close() override {
    {
      std::lock_guard lock(mutex_);
      ++closes_;
    }
    changed_.notify_all();
    stream_->finish();
  }

  std::shared_ptr<const FilledValues> filledValues() const override { return filled; }

  void push(const std::string& line) { stream_->push(line); }
  void endStream() { stream_->finish(); }

  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<AnyCodable> sentJson() const {
    std::vector<AnyCodable> out;
    for (const std::string& line : sent()) out.push_back(parseJson(line));
    return out;
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  // Blocks until at least `count` messages were sent.
  void waitForSent(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sent_.size() >= count; });
  }
  // Blocks until close() was called (for sends that simulate a transport stuck in send).
  void waitForClose() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closes_ > 0; });
  }

  std::exception_ptr startError;
  std::function<void()> onStart;
  std::function<void(const std::string&)> onSend;
  Server server;
  // What the transport filled in, for the client to hide; set before the client is made.
  std::shared_ptr<FilledValues> filled;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  int starts_ = 0;
  int closes_ = 0;
  std::shared_ptr<MessageStream> stream_ = std::make_shared<MessageStream>();
};

inline AnyCodable resultReply(const JSONRPCID& id, AnyCodable result) {
  return JSONRPCResponse(id, std::move(result)).toJson();
}

// A server that completes the handshake and hands everything else to `rest`.
inline FakeTransport::Server handshakeThen(FakeTransport::Server rest = nullptr) {
  return [rest](const JSONRPCRequest& request) -> std::optional<AnyCodable> {
    if (request.method == "initialize") {
      return resultReply(request.id, {{"protocolVersion", "2024-11-05"},
                                      {"capabilities", AnyCodable::object()},
                                      {"serverInfo", {{"name", "fake"}, {"version", "1"}}}});
    }
    return rest ? rest(request) : std::nullopt;
  };
}

}  // namespace varno::testing
