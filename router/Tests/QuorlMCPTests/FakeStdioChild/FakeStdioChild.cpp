// A child process for the stdio transport tests: does what a real MCP server will not (CRLF
// lines, runaway output, ignoring SIGTERM, dying mid-request). Each argument is one step, run
// in order:
//   out:TEXT / err:TEXT  write TEXT (\n, \r, \t and \\ unescaped) to stdout / stderr
//   runaway:N            write N bytes 'x' to stdout, without a line feed
//   pid                  write the process id and a line feed to stdout
//   env:NAME             write "NAME=<value>" (or "NAME unset") and a line feed to stdout
//   env-err:NAME         the same on stderr, after "config: "
//   sleep:MS             sleep
//   ignore-term          ignore SIGTERM from now on
//   close-stdin          close standard input
//   wait-stdin           read standard input until its end
//   spawn-orphan         start `sleep 60` as a child, write its pid, and die at once
//   spawn-orphan-job     start a shell that runs `sleep 60` in the background (in the shell's
//                        group), write the sleep's pid, and die at once
//   hang                 sleep forever
//   exit:CODE            end with that status
//   mcp                  serve a tiny MCP server on stdin/stdout until stdin ends
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace {

using varno::AnyCodable;

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return out;
}

void reply(const varno::JSONRPCID& id, AnyCodable result) {
  (void)varno::writeAll(STDOUT_FILENO, varno::encodeLine(varno::JSONRPCResponse(id, result)));
}

AnyCodable text(const std::string& value) {
  return {{"content", AnyCodable::array({{{"type", "text"}, {"text", value}}})}};
}

void serveMcp() {
  std::string line;
  while (std::getline(std::cin, line)) {
    varno::JSONRPCMessage message = varno::JSONRPCMessage::decodeLine(line);
    const varno::JSONRPCRequest* request = message.request();
    if (request == nullptr) continue;
    if (request->method == "initialize") {
      reply(request->id, {{"protocolVersion", "2024-11-05"},
                          {"capabilities", {{"tools", AnyCodable::object()}}},
                          {"serverInfo", {{"name", "fake"}, {"version", "1"}}}});
    } else if (request->method == "tools/list") {
      reply(request->id,
            {{"tools",
              AnyCodable::array({{{"name", "echo"}}, {{"name", "exit"}}, {{"name", "hang"}}})}});
    } else if (request->method == "tools/call") {
      const std::string name = request->params->at("name");
      if (name == "exit") ::_exit(3);
      if (name == "hang") continue;
      reply(request->id, text(varno::compactJson(request->params->at("arguments"))));
    } else {
      (void)varno::writeAll(STDOUT_FILENO, varno::encodeLine(varno::JSONRPCResponse(
                                               request->id, std::nullopt,
                                               varno::JSONRPCError(-32601, "Method not found"))));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const std::size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "out") {
      (void)varno::writeAll(STDOUT_FILENO, unescape(arg));
    } else if (verb == "err") {
      (void)varno::writeAll(STDERR_FILENO, unescape(arg));
    } else if (verb == "runaway") {
      (void)varno::writeAll(STDOUT_FILENO, std::string(std::stoul(arg), 'x'));
    } else if (verb == "pid") {
      (void)varno::writeAll(STDOUT_FILENO, std::to_string(::getpid()) + "\n");
    } else if (verb == "env-err") {
      const char* value = std::getenv(arg.c_str());
      std::cerr << "config: " << arg << "=" << (value ? value : "unset") << std::endl;
    } else if (verb == "env") {
      const char* value = std::getenv(arg.c_str());
      (void)varno::writeAll(STDOUT_FILENO, value ? arg + "=" + value + "\n" : arg + " unset\n");
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
    } else if (verb == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (verb == "close-stdin") {
      ::close(STDIN_FILENO);
    } else if (verb == "wait-stdin") {
      char buffer[4096];
      while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
    } else if (verb == "spawn-orphan") {
      varno::ChildProcess::Options options;
      options.executable = "/usr/bin/env";
      options.arguments = {"sleep", "60"};
      options.standardInput = options.standardOutput = options.standardError =
          varno::ChildProcess::Stdio::null;
      varno::ChildProcess child = varno::ChildProcess::spawn(options);
      (void)varno::writeAll(STDOUT_FILENO, std::to_string(child.pid()) + "\n");
      ::_exit(0);  // no stop(), no destructor: only the parent-death signal can end it
    } else if (verb == "spawn-orphan-job") {
      varno::ChildProcess::Options options;
      options.executable = "/bin/sh";
      options.arguments = {"-c", "sleep 60 & echo $!; wait"};
      options.standardInput = options.standardError = varno::ChildProcess::Stdio::null;
      varno::ChildProcess child = varno::ChildProcess::spawn(options);
      const varno::UniqueFd out = child.takeStandardOutput();
      std::string line;
      char c;
      while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
      (void)varno::writeAll(STDOUT_FILENO, line + "\n");
      // The shell dies with this process; its job, which no parent-death signal reaches, only
      // with its group.
      ::_exit(0);
    } else if (verb == "hang") {
      while (true) ::pause();
    } else if (verb == "exit") {
      ::_exit(std::stoi(arg));
    } else if (verb == "mcp") {
      serveMcp();
    } else {
      std::cerr << "unknown step " << step << "\n";
      return 2;
    }
  }
  return 0;
}
