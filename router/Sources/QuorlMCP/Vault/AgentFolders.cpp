#include "QuorlMCP/Vault/AgentFolders.hpp"

#include <filesystem>
#include <string_view>

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Whether `path` is `folder` or below it (both absolute and lexically normal).
bool isWithinFolder(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // a trailing separator
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

fs::path normalFolderPath(const fs::path& path) {
  fs::path result = path.lexically_normal();
  if (result.has_relative_path() && !result.has_filename()) result = result.parent_path();
  return result;
}

// Where the path is written and where its links lead.
std::vector<fs::path> writtenAndResolved(const std::string& path) {
  std::vector<fs::path> forms{normalFolderPath(path)};
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (!error && normalFolderPath(resolved) != forms.front()) forms.push_back(normalFolderPath(resolved));
  return forms;
}

bool pathInFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || path.front() != '/') return false;
  for (const fs::path& form : writtenAndResolved(path)) {
    for (const fs::path& root : writtenAndResolved(folder)) {
      if (isWithinFolder(form, root)) return true;
    }
  }
  return false;
}

// The absolute paths an environment value names: its words split at ":", blanks and "=".
std::vector<std::string> pathsInValue(std::string_view value) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t end = std::min(value.find_first_of(": \t=,;", at), value.size());
    if (end > at && value[at] == '/') paths.emplace_back(value.substr(at, end - at));
    at = end + 1;
  }
  return paths;
}

}  // namespace

std::optional<std::string> agentsFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  const fs::path home = homeFolder();
  for (const fs::path& form : writtenAndResolved(folder)) {
    for (const fs::path& ownHome : writtenAndResolved(home.string())) {
      if (isWithinFolder(ownHome, form)) return std::nullopt;
    }
  }
  return normalFolderPath(folder).string();
}

std::optional<std::string> routersAgentFolder() {
  std::error_code error;
  const fs::path own = fs::current_path(error);
  if (error) return std::nullopt;
  return agentsFolder(own.string());
}

std::optional<AgentCode> codeFromAgentsFolder(const std::vector<std::string>& agentFolders,
                                              const CodeSources& sources) {
  for (const std::string& folder : agentFolders) {
    if (pathInFolder(sources.workingFolder, folder)) return AgentCode{folder, "the folder it runs in"};
    for (const std::string& file : sources.files) {
      if (pathInFolder(file, folder)) return AgentCode{folder, "the file " + file};
    }
    for (const std::string& entry : sources.environment) {
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos) continue;
      for (const std::string& path : pathsInValue(std::string_view(entry).substr(equals + 1))) {
        if (pathInFolder(path, folder)) return AgentCode{folder, entry.substr(0, equals)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace varno
