// A small MCP server over stdio that the router tests start as a child server. Options:
//   --pid-file PATH        append this process's id and a line feed to PATH at start
//   --hang-initialize      never answer initialize (a harvest or connection that hangs)
//   --initialize-delay MS  answer initialize only after MS milliseconds
//   --initialize-after PATH  answer initialize only once PATH exists
//   --no-tools             list no tools
//   --extra-tool NAME      list one more tool NAME (answers "NAME called")
//   --chatty BYTES         write about BYTES bytes of lines to standard error before each call
//   --tell NAME            at start, name the value of variable NAME (as set, percent-encoded and
//                          percent-decoded) on a line of standard output that is not JSON
//                          ("debug: NAME=…") and on standard error ("config: NAME=…")
//   --refuse-initialize NAME  refuse initialize with "bad token <NAME's value in its forms>"
//   --refuse-initialize-saying TEXT  refuse initialize with the message TEXT
//   --refuse-tools-list TEXT  refuse every tools/list with the message TEXT
//   --exit-at-initialize NAME  at initialize, write "fatal: bad token <…>" on standard error and
//                          exit with status 1
//   --exit-at-initialize-saying TEXT  at initialize, write "fatal: bad token TEXT" on standard
//                          error and exit with status 1
// Tools: echo {message} → "Echo: <message>"; fail → a result with isError true; slow {ms} →
// "Slept <ms> ms" after that long; pid → its process id. Requests run on threads of their own,
// so a slow call does not hold up the others; it exits at the end of its input. The one
// exception is stall {ms} (not listed): the server reads nothing more for that long, as a
// child that stops reading its input, then answers "Stalled <ms> ms". Also not listed:
// env {name} → the value of that environment variable, or "unset"; refuse {code, message} →
// a JSON-RPC error with that code and message; refuse_naming {name, times} → a JSON-RPC error
// "bad token <the variable's value in its forms>", the value said `times` times; fail_naming
// {name} → the same words in a result with isError true; refuse_with {code, message, data} → a
// JSON-RPC error of those members; refuse_made_of {name, bytes, told} →
// the variable's value repeated to `bytes` bytes, as a JSON-RPC error when `told` is "error", else
// as the text of a result with isError true; fail_with {…} → a result with isError true made of
// the arguments as they were given (content, structuredContent, _meta, …); reply_raw {line} →
// that line as it is (see the tool), JSON or not.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace {

using varno::AnyCodable;

std::mutex outputMutex;

void send(const varno::JSONRPCResponse& response) {
  const std::string line = varno::encodeLine(response);
  std::lock_guard lock(outputMutex);
  (void)varno::writeAll(STDOUT_FILENO, line);
}

AnyCodable textContent(const std::string& text) {
  return AnyCodable::array({{{"type", "text"}, {"text", text}}});
}

AnyCodable tool(const std::string& name, const std::string& description, AnyCodable properties) {
  return {{"name", name},
          {"description", description},
          {"inputSchema", {{"type", "object"}, {"properties", std::move(properties)}}}};
}

// A variable's value as set, percent-encoded and percent-decoded ("+" read as a space): the forms
// a server reading its url or its configuration may echo it in.
std::string valueForms(const std::string& name) {
  const char* set = std::getenv(name.c_str());
  const std::string value = set ? set : "";
  std::string encoded;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += byte;
    } else {
      static const char* digits = "0123456789ABCDEF";
      encoded += {'%', digits[c >> 4], digits[c & 0x0F]};
    }
  }
  std::string decoded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(value[i + 1]) &&
        std::isxdigit(value[i + 2])) {
      decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += value[i] == '+' ? ' ' : value[i];
    }
  }
  return value + " " + encoded + " " + decoded;
}

struct Settings {
  std::string refuseInitialize;
  std::string refuseInitializeSaying;
  std::string refuseToolsList;
  std::string exitAtInitialize;
  std::optional<std::string> exitAtInitializeSaying;
  bool hangInitialize = false;
  int initializeDelayMs = 0;
  std::string initializeAfter;
  bool noTools = false;
  std::vector<std::string> extraTools;
  std::size_t chattyBytes = 0;
};

AnyCodable toolList(const Settings& settings) {
  AnyCodable tools = AnyCodable::array();
  if (settings.noTools) return tools;
  tools.push_back(tool("echo", "Echo back the given message text",
                       {{"message", {{"type", "string"}, {"description", "Text to echo"}}}}));
  tools.push_back(tool("fail", "Always fails with an error result", AnyCodable::object()));
  tools.push_back(tool("slow", "Wait for a number of milliseconds, then answer",
                       {{"ms", {{"type", "number"}}}}));
  tools.push_back(tool("pid", "Report the process id of this server", AnyCodable::object()));
  for (const std::string& name : settings.extraTools) {
    tools.push_back(tool(name, "An extra tool called " + name, AnyCodable::object()));
  }
  return tools;
}

void handle(const varno::JSONRPCRequest& request, const Settings& settings) {
  const AnyCodable params = request.params.value_or(AnyCodable::object());
  if (request.method == "initialize") {
    if (settings.hangInitialize) return;
    if (!settings.exitAtInitialize.empty()) {
      (void)varno::writeAll(STDERR_FILENO,
                            "fatal: bad token " + valueForms(settings.exitAtInitialize) + "\n");
      std::_Exit(1);
    }
    if (settings.exitAtInitializeSaying) {
      (void)varno::writeAll(STDERR_FILENO,
                            "fatal: bad token " + *settings.exitAtInitializeSaying + "\n");
      std::_Exit(1);
    }
    if (!settings.refuseInitializeSaying.empty()) {
      send(
          {request.id, std::nullopt, varno::JSONRPCError(-32001, settings.refuseInitializeSaying)});
      return;
    }
    if (!settings.refuseInitialize.empty()) {
      send({request.id, std::nullopt,
            varno::JSONRPCError(-32000, "bad token " + valueForms(settings.refuseInitialize))});
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.initializeDelayMs));
    while (!settings.initializeAfter.empty() &&
           ::access(settings.initializeAfter.c_str(), F_OK) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    send({request.id, AnyCodable{{"protocolVersion", "2024-11-05"},
                                 {"capabilities", {{"tools", AnyCodable::object()}}},
                                 {"serverInfo", {{"name", "fake-child"}, {"version", "1"}}}}});
  } else if (request.method == "tools/list") {
    if (!settings.refuseToolsList.empty()) {
      send({request.id, std::nullopt, varno::JSONRPCError(-32001, settings.refuseToolsList)});
      return;
    }
    send({request.id, AnyCodable{{"tools", toolList(settings)}}});
  } else if (request.method == "tools/call") {
    const std::string chatter(99, 'c');
    for (std::size_t written = 0; written < settings.chattyBytes; written += 100) {
      (void)varno::writeAll(STDERR_FILENO, chatter + "\n");
    }
    const std::string name = params.value("name", "");
    const AnyCodable arguments = params.contains("arguments") && params["arguments"].is_object()
                                     ? params["arguments"]
                                     : AnyCodable::object();
    if (name == "echo") {
      send({request.id,
            AnyCodable{{"content", textContent("Echo: " + arguments.value("message", ""))}}});
    } else if (name == "fail") {
      send({request.id, AnyCodable{{"content", textContent("boom")}, {"isError", true}}});
    } else if (name == "slow") {
      const std::int64_t ms = arguments.value("ms", std::int64_t{0});
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      send({request.id,
            AnyCodable{{"content", textContent("Slept " + std::to_string(ms) + " ms")}}});
    } else if (name == "env") {
      const char* value = std::getenv(arguments.value("name", "").c_str());
      send({request.id, AnyCodable{{"content", textContent(value ? value : "unset")}}});
    } else if (name == "refuse") {
      send({request.id, std::nullopt,
            varno::JSONRPCError(arguments.value("code", std::int64_t{-32000}),
                                arguments.value("message", std::string("refused")))});
    } else if (name == "refuse_naming") {
      const std::string forms = valueForms(arguments.value("name", ""));
      std::string message = "bad token";
      for (std::int64_t i = arguments.value("times", std::int64_t{1}); i > 0; --i) {
        message += " " + forms;
      }
      send({request.id, std::nullopt, varno::JSONRPCError(-32000, message)});
    } else if (name == "refuse_with") {
      std::optional<AnyCodable> data;
      if (arguments.contains("data")) data = arguments["data"];
      send({request.id, std::nullopt,
            varno::JSONRPCError(arguments.value("code", std::int64_t{-32000}),
                                arguments.value("message", std::string("refused")),
                                std::move(data))});
    } else if (name == "fail_naming") {
      send({request.id,
            AnyCodable{
                {"content", textContent("bad token " + valueForms(arguments.value("name", "")))},
                {"isError", true}}});
    } else if (name == "refuse_made_of") {
      const char* set = std::getenv(arguments.value("name", "").c_str());
      const std::string value = set && *set ? set : "?";
      const auto bytes = static_cast<std::size_t>(arguments.value("bytes", std::int64_t{0}));
      std::string text;
      text.reserve(bytes + value.size());
      while (text.size() < bytes) text += value;
      if (arguments.value("told", "") == "error") {
        send({request.id, std::nullopt, varno::JSONRPCError(-32000, std::move(text))});
      } else {
        send({request.id, AnyCodable{{"content", textContent(text)}, {"isError", true}}});
      }
    } else if (name == "fail_with") {
      AnyCodable result = arguments;
      result["isError"] = true;
      send({request.id, std::move(result)});
    } else if (name == "reply_raw") {
      // The line as a lenient writer makes it: "{id}" is the request's id, "{number:NAME}" the
      // variable's value read as a number (leading zeros gone), "{raw:NAME}" its value as it is.
      std::string line = arguments.value("line", "");
      const auto fill = [&line](const std::string& mark, const std::string& with) {
        for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
          line.replace(at, mark.size(), with);
          at += with.size();
        }
      };
      fill("{id}", request.id.toJson().dump());
      for (const char* kind : {"number", "raw"}) {
        const std::string open = std::string("{") + kind + ":";
        for (auto at = line.find(open); at != std::string::npos; at = line.find(open)) {
          const auto end = line.find('}', at);
          const char* set = std::getenv(line.substr(at + open.size(), end - at - open.size()).c_str());
          std::string value = set ? set : "0";
          if (std::string(kind) == "number") value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
          line.replace(at, end + 1 - at, value);
        }
      }
      std::lock_guard lock(outputMutex);
      (void)varno::writeAll(STDOUT_FILENO, line + "\n");
    } else if (name == "pid") {
      send({request.id, AnyCodable{{"content", textContent(std::to_string(::getpid()))}}});
    } else {
      send({request.id, AnyCodable{{"content", textContent(name + " called")}}});
    }
  } else {
    send({request.id, std::nullopt, varno::JSONRPCError(-32601, "Method not found")});
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--pid-file" && i + 1 < argc) {
      std::ofstream(argv[++i], std::ios::app) << ::getpid() << "\n";
    } else if (option == "--grandchild-pid-file" && i + 1 < argc) {
      // A process of its own that stays in the server's group, holding none of its pipes,
      // until something kills it: what a server run through a shell or a runner leaves.
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int target = 0; target < 3; ++target) ::dup2(null, target);
        while (true) ::pause();
      }
      std::ofstream(argv[++i], std::ios::app) << grandchild << "\n";
    } else if (option == "--hang-initialize") {
      settings.hangInitialize = true;
    } else if (option == "--initialize-delay" && i + 1 < argc) {
      settings.initializeDelayMs = std::stoi(argv[++i]);
    } else if (option == "--initialize-after" && i + 1 < argc) {
      settings.initializeAfter = argv[++i];
    } else if (option == "--chatty" && i + 1 < argc) {
      settings.chattyBytes = std::stoul(argv[++i]);
    } else if (option == "--tell" && i + 1 < argc) {
      const std::string name = argv[++i];
      const std::string forms = valueForms(name);
      (void)varno::writeAll(STDOUT_FILENO, "debug: " + name + "=" + forms + "\n");
      (void)varno::writeAll(STDERR_FILENO, "config: " + name + "=" + forms + "\n");
    } else if (option == "--refuse-initialize" && i + 1 < argc) {
      settings.refuseInitialize = argv[++i];
    } else if (option == "--refuse-initialize-saying" && i + 1 < argc) {
      settings.refuseInitializeSaying = argv[++i];
    } else if (option == "--refuse-tools-list" && i + 1 < argc) {
      settings.refuseToolsList = argv[++i];
    } else if (option == "--exit-at-initialize" && i + 1 < argc) {
      settings.exitAtInitialize = argv[++i];
    } else if (option == "--exit-at-initialize-saying" && i + 1 < argc) {
      settings.exitAtInitializeSaying = argv[++i];
    } else if (option == "--no-tools") {
      settings.noTools = true;
    } else if (option == "--extra-tool" && i + 1 < argc) {
      settings.extraTools.push_back(argv[++i]);
    }
  }

  std::vector<std::thread> threads;
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      const varno::JSONRPCMessage message = varno::JSONRPCMessage::decodeLine(line);
      if (const varno::JSONRPCRequest* request = message.request()) {
        const AnyCodable params = request->params.value_or(AnyCodable::object());
        if (request->method == "tools/call" && params.value("name", "") == "stall") {
          const AnyCodable arguments = params.value("arguments", AnyCodable::object());
          const std::int64_t ms = arguments.value("ms", std::int64_t{0});
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          send({request->id,
                AnyCodable{{"content", textContent("Stalled " + std::to_string(ms) + " ms")}}});
          continue;
        }
        threads.emplace_back([request = *request, &settings] { handle(request, settings); });
      }
    } catch (const std::exception&) {
    }
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
