#include "QuorlMCPStore/Records/ServerFolder.hpp"

#include <system_error>

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno::ServerFolder {
namespace fs = std::filesystem;
namespace {

// `path` lexically normal and without the trailing separator normalising leaves ("/a/b/").
fs::path tidy(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

// `path` with its links resolved as far as it exists; as written (tidied) when it cannot be
// looked at.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(path, error);
  return tidy(error ? path : real);
}

// Whether `inner` is `outer` or below it (both tidy and absolute).
bool within(const fs::path& inner, const fs::path& outer) {
  auto part = inner.begin();
  for (const auto& step : outer) {
    if (part == inner.end() || *part != step) return false;
    ++part;
  }
  return true;
}

}  // namespace

std::optional<std::string> chosen(const std::optional<std::string>& cwd,
                                  const fs::path& startFolder) {
  if (!cwd || cwd->empty()) return std::nullopt;
  const std::string& text = *cwd;
  if (text == "~") return tidy(homeFolder()).string();
  if (text.starts_with("~/")) return tidy(homeFolder() / text.substr(2)).string();
  const fs::path path(text);
  if (path.is_absolute()) return tidy(path).string();
  return tidy(startFolder / path).string();
}

std::optional<std::string> chosenHere(const std::optional<std::string>& cwd) {
  if (!cwd || cwd->empty()) return std::nullopt;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  return chosen(cwd, error ? fs::path("/") : here);
}

std::optional<std::string> projectFolder(const std::string& project) {
  if (project != "~" && !project.starts_with("~/") && !fs::path(project).is_absolute()) {
    return std::nullopt;
  }
  return chosen(project, fs::path("/"));
}

bool isInProjects(const std::vector<std::string>& projects, const fs::path& folder) {
  if (projects.empty()) return false;
  const fs::path here = resolved(folder);
  const fs::path home = resolved(homeFolder());
  for (const std::string& project : projects) {
    const std::optional<std::string> named = projectFolder(project);
    if (!named) continue;
    const fs::path off = resolved(*named);
    if (here == off) return true;
    // The home and what is above it hold every project: only the folder itself is meant.
    if (within(home, off)) continue;
    if (within(here, off)) return true;
  }
  return false;
}

}  // namespace varno::ServerFolder
