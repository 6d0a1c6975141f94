#include "QuorlMCP/Vault/InjectedCommandContext.hpp"

#include <filesystem>

#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCP/Stdio/ScriptInterpreter.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCP/Vault/CodeFiles.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/Sha256Digest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr const char* kServerName = "vault_inject";
constexpr std::string_view kBlanks = " \t\n";
// Characters that end a word unquoted: blanks and the shell's operators.
constexpr std::string_view kWordEnds = " \t\n;&|<>()";
// Characters that make the shell expand a word (zsh's globs, tilde, brace and "=cmd" at the
// start, a comment or a negation there too).
constexpr std::string_view kExpanding = "$`*?[";
constexpr std::string_view kExpandingFirst = "~{=#!^";

// The folder a command runs in, absolute.
std::string commandFolder(const std::optional<std::string>& cwd) {
  std::error_code error;
  const fs::path own = fs::current_path(error);
  if (!cwd) return own.string();
  fs::path folder = fs::path(*cwd).is_absolute() ? fs::path(*cwd) : own / *cwd;
  const fs::path resolved = fs::weakly_canonical(folder, error);
  return (error ? folder.lexically_normal() : resolved).string();
}

// The words of a command as far as they may name files: split at blanks and the shell's
// operators, quotes taken away, a leading "~/" read as the home. Loose on purpose: a word it
// reads wrongly names no file, or names one more to bind.
std::vector<std::string> looseWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  const auto end = [&] {
    if (word.starts_with("~/")) word = homeFolder().string() + word.substr(1);
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (const char c : command) {
    if (kWordEnds.find(c) != std::string_view::npos) {
      end();
    } else if (c != '\'' && c != '"' && c != '\\') {
      word += c;
    }
  }
  end();
  return words;
}

}  // namespace

std::optional<std::string> firstShellWord(std::string_view command) {
  std::size_t at = command.find_first_not_of(kBlanks);
  if (at == std::string_view::npos) return std::nullopt;
  if (kExpandingFirst.find(command[at]) != std::string_view::npos) return std::nullopt;
  std::string word;
  bool quoted = false;
  while (at < command.size() && kWordEnds.find(command[at]) == std::string_view::npos) {
    const char c = command[at];
    if (c == '\\') {
      if (at + 1 >= command.size()) return std::nullopt;
      if (command[at + 1] != '\n') word += command[at + 1];
      at += 2;
    } else if (c == '\'') {
      const std::size_t end = command.find('\'', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(command.substr(at + 1, end - at - 1));
      quoted = true;
      at = end + 1;
    } else if (c == '"') {
      ++at;
      while (at < command.size() && command[at] != '"') {
        const char inner = command[at];
        if (inner == '$' || inner == '`') return std::nullopt;
        if (inner == '\\' && at + 1 < command.size() &&
            std::string_view("$`\"\\\n").find(command[at + 1]) != std::string_view::npos) {
          if (command[at + 1] != '\n') word += command[at + 1];
          at += 2;
          continue;
        }
        word += inner;
        ++at;
      }
      if (at >= command.size()) return std::nullopt;
      quoted = true;
      ++at;
    } else if (kExpanding.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      word += c;
      ++at;
    }
  }
  if (word.empty() && !quoted) return std::nullopt;
  return word;
}

std::optional<std::string> commandProgram(std::string_view command, const std::string& folder,
                                          const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) {
      return commandProgramOnPath(command, folder, std::string_view(entry).substr(5));
    }
  }
  return commandProgramOnPath(command, folder, std::nullopt);
}

std::optional<std::string> commandProgramOnPath(std::string_view command, const std::string& folder,
                                                std::optional<std::string_view> path) {
  const std::optional<std::string> word = firstShellWord(command);
  if (!word || word->empty()) return std::nullopt;
  const fs::path base(folder);
  std::optional<std::string> found;
  if (word->find('/') != std::string::npos) {
    const fs::path program = fs::path(*word).is_absolute() ? fs::path(*word) : base / *word;
    found = programOnSearchPath(program.string(), std::nullopt);
  } else {
    // The PATH the shell searches, each entry read against the command's folder.
    std::optional<std::string> searched;
    if (path) {
      std::string read;
      std::string_view rest = *path;
      while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        const fs::path folderEntry =
            part.empty() ? base : (fs::path(part).is_absolute() ? fs::path(part) : base / part);
        read += (read.empty() ? "" : ":") + folderEntry.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
      searched = std::move(read);
    }
    found = programOnSearchPath(*word, searched ? std::optional<std::string_view>(*searched)
                                                : std::optional<std::string_view>());
  }
  if (!found) return std::nullopt;
  return fs::path(*found).lexically_normal().string();
}

VaultRequestContext injectedCommandContext(const std::string& command,
                                           const std::optional<std::string>& cwd,
                                           const std::map<std::string, std::string>& envVars,
                                           const StartEnvironment& environment) {
  WorkCounters::countRequestContext();
  VaultRequestContext context;
  context.server = kServerName;
  context.command = command;
  context.cwd = commandFolder(cwd);
  context.destinationKind = destinationKinds::command;
  context.destination = commandProgramOnPath(command, *context.cwd, environment.path());
  if (context.destination) {
    context.interpreter = scriptInterpreter(*context.destination, environment.path(), *context.cwd);
  }
  if (!envVars.empty()) {
    AnyCodable written = AnyCodable::object();
    for (const auto& [name, value] : envVars) written[name] = value;
    context.digest = sha256Digest(compactJson(written));
  }
  // The folder is the agent's to choose: what there chooses the code of what the command runs
  // (an .npmrc for npx, say) is bound too.
  context.folderFiles = codeChoosingFiles(*context.cwd);
  const std::vector<std::string> codeChoosing = environment.codeChoosingEntries();
  context.environment = CodeChoosingVariables::described(codeChoosing);
  // The code it runs by its bytes, as every request names it.
  std::vector<std::string> files;
  if (context.destination) files.push_back(*context.destination);
  if (context.interpreter) files.push_back(*context.interpreter);
  for (std::string& named : namedCodeFiles(looseWords(command), *context.cwd)) {
    files.push_back(std::move(named));
  }
  context.code = codeDigests(files);
  // Its text is the agent's, wherever its router runs: no reading of shell text binds the code
  // it reaches (`cd`, "$HOME", a glob, `make -C`, a module path, a skill it pipes to a shell), so
  // it holds for one request, whatever its folder and words. The folder named is the router's
  // when that is an agent's, else an agent's folder the command names, else the command's own.
  std::optional<std::string> folder = routersAgentFolder();
  if (!folder) {
    const StartPaths texts{*context.cwd, context.destination, {command}, environment.entries()};
    if (auto found = findAgentFolder(agentFolders(), texts)) folder = std::move(found->folder);
  }
  context.agentFolder = folder ? std::move(*folder) : *context.cwd;
  context.agentCode = AgentFolderUse{AgentFolderUse::Kind::command, {}, {}}.text();
  return context;
}

}  // namespace varno
