#include "QuorlMCP/Vault/ServerSecretContext.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <string_view>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/ProxyRoute.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCP/Stdio/ScriptInterpreter.hpp"
#include "QuorlMCP/Vault/ArgumentPath.hpp"
#include "QuorlMCP/Vault/CodeFiles.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno {
namespace {

// The files and folders whose presence or content in a program's working folder chooses what
// code it runs: npm's and node's (.npmrc, package.json, node_modules), Python's (a module of
// the folder comes first on sys.path; uv's and pip's configuration, pyenv's and uv's version
// pin) and the version managers' (.tool-versions, .nvmrc, .node-version).
constexpr std::array<std::string_view, 13> kCodeChoosingFiles{
    ".node-version", ".npmrc",       ".nvmrc",       ".python-version", ".tool-versions",
    ".venv",         "node_modules", "package.json", "pip.conf",        "pyproject.toml",
    "setup.cfg",     "setup.py",     "uv.toml"};

// Whether an argument names a file read against the working folder (ArgumentPath): a relative
// path by its words, or a bare word the folder holds ("server.py"). A bare word the folder does
// not hold (a package name, "stdio") names nothing there.
bool namesRelativePath(std::string_view argument) {
  switch (ArgumentPath::kind(argument)) {
    case ArgumentPath::Kind::none:
      return false;
    case ArgumentPath::Kind::relativePath:
      return true;
    case ArgumentPath::Kind::bareWord:
      break;
  }
  struct stat info {};
  return ::lstat(std::string(ArgumentPath::pathPart(argument)).c_str(), &info) == 0;
}

// A text with the router's variables filled in and vault references kept as written.
std::string environmentFilled(const std::string& text) {
  return EnvironmentReference::resolve(text);
}

// What one of the folder's code-choosing entries is: "/" for a folder (named by its presence),
// else "=" and what a code file is named by (describedCodeFile).
std::optional<std::string> describedFile(const std::string& path) {
  const std::optional<std::string> described = describedCodeFile(path);
  if (!described) return std::nullopt;
  if (*described == kDescribedFolder) return std::string("/");
  return "=" + *described;
}

}  // namespace

LocalLaunch localLaunch(const std::string& serverName, const std::string& command,
                        const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, FilledValues& hidden,
                        const StartEnvironment::Withheld& withheld) {
  std::vector<std::string> texts;
  texts.reserve(env.size() + args.size());
  bool asksVault = false;
  // Read as the filling reads it: a "${vault:" with no end is text, not a reference.
  const EnvironmentReference::Filling noticeVault{
      .environment = [](const EnvironmentReference::Parts&) { return std::nullopt; },
      .vault =
          [&asksVault](const std::string&) {
            asksVault = true;
            return std::nullopt;
          }};
  for (const auto& entry : env) {
    if (!asksVault && entry.second.find(EnvironmentReference::vaultPrefix) != std::string::npos) {
      EnvironmentReference::fill(entry.second, noticeVault);
    }
    texts.push_back(entry.second);
  }
  texts.insert(texts.end(), args.begin(), args.end());

  // The variables alone, the vault's references kept as written: the start as it will be save
  // for the secrets tells which program runs, and that is where the secrets go.
  std::vector<std::string> filled = ReferenceFilling::fill(serverName, false, texts, {}, hidden);
  std::map<std::string, std::string> overlay;
  auto value = filled.begin();
  for (const auto& entry : env) overlay[entry.first] = std::move(*value++);
  std::vector<std::string> arguments(std::make_move_iterator(value),
                                     std::make_move_iterator(filled.end()));
  StartEnvironment environment(overlay, withheld);
  std::optional<std::string> program = programOnSearchPath(command, environment.path());
  return LocalLaunch{std::move(environment), std::move(arguments), std::move(program),
                     std::move(texts), asksVault};
}

std::optional<LocalProgram> localProgram(const std::optional<std::string>& found,
                                         const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& chosenFolder) {
  if (!found || found->empty()) return std::nullopt;
  if (chosenFolder) {
    const std::filesystem::path folder(*chosenFolder);
    return LocalProgram{found->front() != '/' ? (folder / *found).string() : *found,
                        *chosenFolder};
  }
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

std::string folderGivenVaultValue(const LocalProgram& program) {
  if (program.workingFolder) return *program.workingFolder;
  return homeFolder().string();
}

VaultRequestContext programContext(VaultRequestContext base, const LocalProgram& program,
                                   const std::vector<std::string>& argumentsAsRun,
                                   const StartEnvironment& environment) {
  WorkCounters::countRequestContext();
  base.destinationKind = destinationKinds::program;
  base.destination = program.path;
  // Quoted as a shell reads them, so an argument holding a space or a ";" never reads as more
  // words or another command on the panel.
  base.arguments.reset();
  if (!argumentsAsRun.empty()) base.arguments = shellQuotedWords(argumentsAsRun);
  base.cwd = folderGivenVaultValue(program);
  base.interpreter = scriptInterpreter(program.path, environment.path(), *base.cwd);
  base.folderFiles.reset();
  if (program.workingFolder) base.folderFiles = codeChoosingFiles(*program.workingFolder);
  const std::vector<std::string> codeChoosing = environment.codeChoosingEntries();
  base.environment = CodeChoosingVariables::described(codeChoosing);
  std::vector<std::string> files{program.path};
  if (base.interpreter) files.push_back(*base.interpreter);
  for (std::string& named : namedCodeFiles(argumentsAsRun, *base.cwd)) {
    files.push_back(std::move(named));
  }
  base.code = codeDigests(files);
  const StartPaths start{*base.cwd, program.path, argumentsAsRun, environment.entries()};
  bindAgentFolder(base, agentFolders(), start);
  return base;
}

void bindAgentFolder(VaultRequestContext& context, const std::vector<std::string>& agentFolders,
                     const StartPaths& start) {
  context.agentFolder.reset();
  context.agentCode.reset();
  if (auto found = findAgentFolder(agentFolders, start)) {
    context.agentFolder = std::move(found->folder);
    context.agentCode = found->use.text();
  }
}

bool runsWhatWasAsked(const VaultRequestContext& asked, const std::optional<std::string>& program,
                      std::optional<std::string_view> filledPath) {
  if (program != asked.destination) return false;
  if (!program) return true;
  return scriptInterpreter(*program, filledPath, asked.cwd.value_or("")) == asked.interpreter;
}

std::optional<std::string> codeChoosingFiles(const std::string& folder) {
  std::string lines;
  for (const std::string_view name : kCodeChoosingFiles) {
    const std::optional<std::string> described = describedFile(folder + "/" + std::string(name));
    if (!described) continue;
    if (!lines.empty()) lines += '\n';
    lines.append(name).append(*described);
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

VaultRequestContext serverSecretContext(const ServerInfo& server,
                                        const StartEnvironment::Withheld& withheld) {
  VaultRequestContext context;
  context.server = server.name;
  context.digest = serverDefinitionDigest(server);
  if (server.url && !server.url->empty()) {
    WorkCounters::countRequestContext();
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
  // The start the router would make, made the way it makes it.
  try {
    // Only described to the vault: nothing is started, so nothing of it is hidden here.
    FilledValues described;
    const LocalLaunch launch =
        localLaunch(server.name, server.command, server.args, server.env, described, withheld);
    if (const auto program = localProgram(launch.program, launch.arguments,
                                          ServerFolder::chosenHere(server.cwd))) {
      return programContext(std::move(context), *program, launch.arguments, launch.environment);
    }
  } catch (const UnresolvedSecretsError&) {
    // A variable the router lacks: it asks nothing for this start.
  }
  // No program to name: the router asks nothing for it (StdioTransport), so nothing given for
  // this matches what it will ask.
  context.destinationKind = destinationKinds::program;
  context.destination = server.command;
  return context;
}

}  // namespace varno
