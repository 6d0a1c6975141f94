#include "QuorlMCP/Vault/ServerSecretContext.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/ProxyRoute.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno {
namespace {

// Whether an argument names a path read against the working folder: one with a slash that does
// not start at the root, or a name that the folder holds ("server.py"); for an option
// "--name=value", its value. Other options and words that name nothing there do not.
bool namesRelativePath(std::string_view argument) {
  if (argument.starts_with('-')) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return false;
    argument.remove_prefix(equals + 1);
  }
  if (argument.empty() || argument.front() == '/') return false;
  if (argument.find('/') != std::string_view::npos) return true;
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
                                   const std::vector<std::string>& argumentsAsWritten) {
  base.destinationKind = destinationKinds::program;
  base.destination = program.path;
  // Quoted as a shell reads them, so an argument holding a space or a ";" never reads as more
  // words or another command on the panel.
  if (!argumentsAsWritten.empty()) base.arguments = shellQuotedWords(argumentsAsWritten);
  base.cwd = program.workingFolder;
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
  // The program the child start would run: found on the PATH the child gets (the entry's own,
  // or the router's).
  std::vector<std::string> environment;
  if (const auto own = server.env.find("PATH"); own != server.env.end()) {
    environment.push_back("PATH=" + environmentFilled(own->second));
  } else if (const char* inherited = std::getenv("PATH")) {
    environment.push_back(std::string("PATH=") + inherited);
  }
  std::vector<std::string> arguments;
  for (const std::string& argument : server.args) arguments.push_back(environmentFilled(argument));
  if (const auto program = localProgram(server.command, arguments, environment)) {
    return programContext(std::move(context), *program, server.args);
  }
  // No program to name: the router asks nothing for it (StdioTransport), so nothing given for
  // this matches what it will ask.
  context.destinationKind = destinationKinds::program;
  context.destination = server.command;
  return context;
}

}  // namespace varno
