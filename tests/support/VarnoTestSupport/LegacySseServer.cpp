/*
 * Plays an MCP server whose answers travel on another connection than the requests. A POST to
 * /messages gets 202 and, if it holds a request, its JSON-RPC reply is queued in pending_; the
 * content provider behind GET /sse wakes on changed_ and writes the queue out as events. The queue
 * and the settings that tests change meanwhile are guarded by mutex_. There is one queue for the
 * whole server, so a message belongs to no particular stream.
 */
#include "VarnoTestSupport/LegacySseServer.hpp"

#include <chrono>
#include <memory>

#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno::testing {

LegacySseServer::LegacySseServer(std::string endpoint)
    : endpoint_(std::move(endpoint)), answer_(&LegacySseServer::defaultAnswer) {
  loopback_.server().Get(
      "/sse", [this](const httplib::Request& request, httplib::Response& response) {
        loopback_.record(request);
        {
          std::lock_guard lock(mutex_);
          // Nothing else clears the flag, so without this a stream opened after an ended one would
          // end as well.
          ending_ = false;
        }
        // The provider runs again and again after this handler has returned, so the flag lives on
        // the heap, shared by the copies of the lambda.
        auto sentEndpoint = std::make_shared<bool>(false);
        response.set_chunked_content_provider(
            "text/event-stream", [this, sentEndpoint](size_t, httplib::DataSink& sink) {
              if (!*sentEndpoint) {
                *sentEndpoint = true;
                const std::string event = "event: endpoint\ndata: " + endpoint_ + "\n\n";
                return sink.write(event.data(), event.size());
              }
              std::unique_lock lock(mutex_);
              // The wait is short so that control returns to the HTTP library regularly even when
              // nothing is queued; returning true without writing keeps the stream open.
              changed_.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return !pending_.empty() || ending_ || stopping_; });
              if (stopping_) {
                sink.done();
                return true;
              }
              // What was pushed before the end still goes out.
              while (!pending_.empty()) {
                const std::string event = "event: message\ndata: " + pending_.front() + "\n\n";
                pending_.pop_front();
                if (!sink.write(event.data(), event.size())) return false;
              }
              if (ending_) sink.done();
              return true;
            });
      });
  loopback_.server().Post(
      "/messages", [this](const httplib::Request& request, httplib::Response& response) {
        loopback_.record(request);
        AnyCodable message;
        try {
          message = parseJson(request.body);
        } catch (const std::exception&) {
          response.status = 400;
          return;
        }
        response.status = 202;
        response.set_content("Accepted", "text/plain");
        // A notification has no id and a response has no method: both are accepted, and nothing
        // goes out on the stream for them.
        if (!message.is_object() || !message.contains("id") || !message.contains("method")) return;
        const std::string method = message["method"];
        Answer answer;
        {
          std::lock_guard lock(mutex_);
          if (unanswered_ == method) return;
          // Copied so that it runs without the lock; an answer that calls push() or endStream()
          // would otherwise lock mutex_ twice.
          answer = answer_;
        }
        const AnyCodable params = message.contains("params") ? message["params"] : AnyCodable();
        AnyCodable reply{{"jsonrpc", "2.0"}, {"id", message["id"]}};
        if (auto result = answer(method, params)) {
          reply["result"] = *result;
        } else {
          reply["error"] = AnyCodable{{"code", -32601}, {"message", "no answer for " + method}};
        }
        std::lock_guard lock(mutex_);
        pending_.push_back(compactJson(reply));
        if (endAfterAnswering_ == method) {
          // Reset, so only one answer ends a stream. The reply is already queued and the lock
          // still held, so the provider sees both together and writes the reply before it ends the
          // stream.
          endAfterAnswering_.reset();
          ending_ = true;
        }
        changed_.notify_all();
      });
}

LegacySseServer::~LegacySseServer() {
  {
    std::lock_guard lock(mutex_);  // so an open stream cannot miss it between check and wait
    stopping_ = true;
  }
  changed_.notify_all();
}

void LegacySseServer::answer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void LegacySseServer::push(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(message);
  }
  changed_.notify_all();
}

void LegacySseServer::leaveUnanswered(std::string method) {
  std::lock_guard lock(mutex_);
  unanswered_ = std::move(method);
}

void LegacySseServer::endStreamAfterAnswering(std::string method) {
  std::lock_guard lock(mutex_);
  endAfterAnswering_ = std::move(method);
}

void LegacySseServer::endStream() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
}

std::optional<AnyCodable> LegacySseServer::defaultAnswer(const std::string& method,
                                                         const AnyCodable&) {
  if (method == "initialize") {
    return parseJson(R"({"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                         "serverInfo": {"name": "sse-stand-in", "version": "1"}})");
  }
  if (method == "tools/list") {
    return parseJson(R"({"tools": [{"name": "ping", "description": "Answers pong",
                                    "inputSchema": {"type": "object", "properties": {}}}]})");
  }
  if (method == "tools/call") {
    return parseJson(R"({"content": [{"type": "text", "text": "pong"}]})");
  }
  // The POST handler turns this into error -32601, for example "no answer for prompts/list".
  return std::nullopt;
}

}  // namespace varno::testing
