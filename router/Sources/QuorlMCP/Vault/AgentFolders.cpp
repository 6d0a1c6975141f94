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
std::vector<fs::path> writtenAndResolved(const fs::path& path) {
  std::vector<fs::path> forms{normalFolderPath(path)};
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (!error && normalFolderPath(resolved) != forms.front()) {
    forms.push_back(normalFolderPath(resolved));
  }
  return forms;
}

// The form of `path` (absolute) that lies in `folder`; none when neither does.
std::optional<fs::path> inFolder(const fs::path& path, const std::vector<fs::path>& folder) {
  if (!path.is_absolute()) return std::nullopt;
  for (const fs::path& form : writtenAndResolved(path)) {
    for (const fs::path& root : folder) {
      if (isWithinFolder(form, root)) return form;
    }
  }
  return std::nullopt;
}

// Reads the words of a start as paths against its folder, and tells the first in the agent's.
class PathReader {
 public:
  PathReader(const std::string& agentFolder, const std::string& workingFolder)
      : folder_(writtenAndResolved(agentFolder)),
        workingFolder_(workingFolder),
        home_(homeFolder()) {}

  std::optional<fs::path> path(std::string_view written) const {
    return inFolder(fs::path(std::string(written)), folder_);
  }

  // A word as every path it may stand for: itself, and for a word with "=" the part after it.
  std::optional<fs::path> word(std::string_view word) const {
    if (auto found = reading(word)) return found;
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return reading(word.substr(equals + 1));
  }

  // One reading: absolute as written, "~" and "~/…" as the home's (and, as a program handed
  // the word unexpanded reads it, against the working folder), anything else against the
  // working folder.
  std::optional<fs::path> reading(std::string_view word) const {
    if (word.empty() || word.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text(word);
    if (text.front() == '/') return path(text);
    if (text == "~" || text.starts_with("~/")) {
      if (auto found =
              inFolder(home_ / text.substr(std::min<std::size_t>(2, text.size())), folder_)) {
        return found;
      }
    }
    return inFolder(workingFolder_ / text, folder_);
  }

  // Each entry of a PATH; an empty one is the working folder.
  std::optional<fs::path> searchPath(std::string_view value) const {
    while (true) {
      const std::size_t colon = value.find(':');
      const std::string_view entry = value.substr(0, colon);
      if (auto found = entry.empty() ? path(workingFolder_.string()) : reading(entry)) {
        return found;
      }
      if (colon == std::string_view::npos) return std::nullopt;
      value.remove_prefix(colon + 1);
    }
  }

  // Each word of a variable's value.
  std::optional<fs::path> value(std::string_view value) const {
    std::size_t at = 0;
    while (at < value.size()) {
      const std::size_t end = std::min(value.find_first_of(": \t\n=,;", at), value.size());
      if (auto found = reading(value.substr(at, end - at))) return found;
      at = end + 1;
    }
    return std::nullopt;
  }

 private:
  const std::vector<fs::path> folder_;
  const fs::path workingFolder_;
  const fs::path home_;
};

}  // namespace

std::optional<std::string> agentsFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  const fs::path home = homeFolder();
  for (const fs::path& form : writtenAndResolved(folder)) {
    for (const fs::path& ownHome : writtenAndResolved(home)) {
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

std::optional<AgentFolderUse> agentFolderUse(const std::string& agentFolder,
                                             const StartPaths& start) {
  using Kind = AgentFolderUse::Kind;
  const PathReader read(agentFolder, start.workingFolder);
  if (start.program) {
    if (auto found = read.path(*start.program)) return AgentFolderUse{Kind::program, {}, *found};
  }
  if (auto found = read.path(start.workingFolder)) return AgentFolderUse{Kind::folder, {}, *found};
  for (const std::string& argument : start.arguments) {
    if (auto found = read.word(argument)) return AgentFolderUse{Kind::argument, {}, *found};
  }
  if (start.path) {
    if (auto found = read.searchPath(*start.path)) {
      return AgentFolderUse{Kind::variable, "PATH", *found};
    }
  }
  for (const std::string& entry : start.codeChoosing) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    if (auto found = read.value(std::string_view(entry).substr(equals + 1))) {
      return AgentFolderUse{Kind::variable, entry.substr(0, equals), *found};
    }
  }
  return std::nullopt;
}

}  // namespace varno
