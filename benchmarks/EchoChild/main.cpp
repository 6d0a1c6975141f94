// A minimal MCP server over stdio with one tool, `echo`, for the whole-process benchmarks. Its
// own cost per call is a JSON parse and a short write, so a call routed to it measures mostly
// the router in between.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

// Describes the tool in the form tools/list returns: a name, a description and a JSON Schema that
// requires a string "message".
AnyCodable echoTool() {
  return {{"name", "echo"},
          {"description", "Echoes back the message it is given"},
          {"inputSchema",
           {{"type", "object"},
            {"properties", {{"message", {{"type", "string"}, {"description", "Text to echo"}}}}},
            {"required", AnyCodable::array({"message"})}}}};
}

// Builds the whole reply for one request. The caller has checked that there is an id, which is
// copied back unchanged so that the client can match the reply to its call.
AnyCodable answer(const AnyCodable& request) {
  const std::string method = request.value("method", "");
  const AnyCodable params = request.contains("params") && request["params"].is_object()
                                ? request["params"]
                                : AnyCodable::object();
  AnyCodable reply{{"jsonrpc", "2.0"}, {"id", request["id"]}};
  if (method == "initialize") {
    // Agrees to whichever protocol version the client asks for; the fixed one serves only when
    // none is given.
    reply["result"] = {{"protocolVersion", params.value("protocolVersion", "2025-06-18")},
                       {"capabilities", {{"tools", AnyCodable::object()}}},
                       {"serverInfo", {{"name", "varno-bench-echo"}, {"version", "1.0.0"}}}};
  } else if (method == "tools/list") {
    reply["result"] = {{"tools", AnyCodable::array({echoTool()})}};
  } else if (method == "tools/call" && params.value("name", "") == "echo") {
    std::string message;
    if (params.contains("arguments") && params["arguments"].is_object()) {
      message = params["arguments"].value("message", "");
    }
    reply["result"] = {
        {"content", AnyCodable::array({{{"type", "text"}, {"text", "Echo: " + message}}})}};
  } else if (method == "ping") {
    reply["result"] = AnyCodable::object();
  } else {
    // A tools/call for a tool other than echo ends here too, since its branch tests the tool's
    // name as well.
    reply["error"] = {{"code", -32601}, {"message", "Method not found: " + method}};
  }
  return reply;
}

void handleLine(std::string_view line) {
  // Blank lines are skipped, as are lines that do not parse: neither has an id to answer to.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  AnyCodable message;
  try {
    message = parseJson(line);
  } catch (const JsonParseError&) {
    return;
  }
  // Notifications (no id) and responses (no method) need no answer.
  if (!message.is_object() || !message.contains("id") || !message.contains("method")) return;
  // A failed write means replies can no longer be delivered, so the process ends at once.
  if (!writeAll(STDOUT_FILENO, compactJson(answer(message)) + "\n")) _exit(0);
}

int run() {
  // With SIGPIPE ignored, writing to a closed pipe fails with an error that handleLine() can act
  // on, instead of killing the process.
  ignoreSigpipe();
  std::string pending;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return 0;
    pending.append(chunk, static_cast<size_t>(count));
    size_t start = 0;
    // A read may end in mid-line or bring several lines. From "A\nB\nC" this handles A and B and
    // leaves start at 4, so C stays in pending until its newline arrives.
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      handleLine(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
}

}  // namespace
}  // namespace varno

int main() { return varno::run(); }
