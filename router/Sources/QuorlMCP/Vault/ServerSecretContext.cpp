#include "QuorlMCP/Vault/ServerSecretContext.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string_view>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/ProxyRoute.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"

extern char** environ;

namespace varno {
namespace {

// Whether an argument names a file read against the working folder: for an option
// "--name=value", its value; a word with a slash that does not start at the root ("./run.sh",
// "src/index.js"), unless it names no file at all: an npm package ("@scope/package"), or
// anything with a colon before its first slash (a url, "github:owner/repo",
// "git+https://…"); or a bare word the folder holds ("server.py"). A bare word the folder does
// not hold (a package name, "-y", "stdio") names nothing there.
bool namesRelativePath(std::string_view argument) {
  if (argument.starts_with('-')) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return false;
    argument.remove_prefix(equals + 1);
  }
  if (argument.empty() || argument.front() == '/' || argument.front() == '@') return false;
  const std::size_t slash = argument.find('/');
  if (slash != std::string_view::npos) {
    return argument.substr(0, slash).find(':') == std::string_view::npos;
  }
  struct stat info {};
  return ::lstat(std::string(argument).c_str(), &info) == 0;
}

// A text with the router's variables filled in and vault references kept as written.
std::string environmentFilled(const std::string& text) {
  return EnvironmentReference::resolve(text);
}

}  // namespace

std::optional<LocalProgram> localProgram(const std::string& command,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment) {
  const std::optional<std::string> found = programOnPath(command, environment);
  if (!found || found->empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  const bool relativeProgram = found->front() != '/';
  if (relativeProgram && (error || folder.empty())) return std::nullopt;
  LocalProgram program{relativeProgram ? (folder / *found).string() : *found, std::nullopt};
  bool relative = relativeProgram;
  for (const std::string& argument : arguments) relative = relative || namesRelativePath(argument);
  if (relative && !error) program.workingFolder = folder.string();
  return program;
}

VaultRequestContext programContext(VaultRequestContext base, const LocalProgram& program,
                                   const std::vector<std::string>& argumentsAsRun,
                                   const std::vector<std::string>& environment) {
  base.destinationKind = destinationKinds::program;
  base.destination = program.path;
  // Quoted as a shell reads them, so an argument holding a space or a ";" never reads as more
  // words or another command on the panel.
  base.arguments.reset();
  if (!argumentsAsRun.empty()) base.arguments = shellQuotedWords(argumentsAsRun);
  base.cwd = program.workingFolder;
  base.environment = CodeChoosingVariables::described(environment);
  return base;
}

VaultRequestContext serverSecretContext(const ServerInfo& server) {
  VaultRequestContext context;
  context.server = server.name;
  context.digest = serverDefinitionDigest(server);
  if (server.url && !server.url->empty()) {
    context.destinationKind = destinationKinds::remote;
    // The origin the url names once the router's variables are in it (a port, say); a vault
    // reference there stays as written, so no secret is ever part of the destination.
    const std::string filled = environmentFilled(*server.url);
    context.destination = urlOrigin(filled).value_or(*server.url);
    if (const std::optional<ProxyRoute> proxy = proxyRouteFor(filled)) {
      context.proxy = proxy->origin;
    }
    return context;
  }
  // The program the child start would run, found on the PATH the child gets, and the start
  // environment that chooses what else runs in it: this process's, with the entry's own values
  // laid over it (their variables filled, vault references kept as written).
  std::map<std::string, std::string> overlay;
  for (const auto& [name, value] : server.env) overlay[name] = environmentFilled(value);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (overlay.count(std::string(text.substr(0, text.find('=')))) == 0) {
      environment.emplace_back(text);
    }
  }
  for (const auto& [name, value] : overlay) environment.push_back(name + "=" + value);
  std::vector<std::string> arguments;
  for (const std::string& argument : server.args) arguments.push_back(environmentFilled(argument));
  if (const auto program = localProgram(server.command, arguments, environment)) {
    return programContext(std::move(context), *program, arguments, environment);
  }
  // No program to name: the router asks nothing for it (StdioTransport), so nothing given for
  // this matches what it will ask.
  context.destinationKind = destinationKinds::program;
  context.destination = server.command;
  return context;
}

}  // namespace varno
