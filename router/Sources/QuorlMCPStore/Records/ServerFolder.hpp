#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::ServerFolder {

// The entry's `cwd` that names the folder the router was started in (the agent's project).
inline constexpr std::string_view routerFolder = ".";

// The folder an entry's `cwd` chooses, for a router started in `startFolder`: an absolute path
// as written, "~" or "~/…" under the home, any other relative path ("." itself) under
// `startFolder`; lexically normal, without a trailing separator. None when `cwd` is absent or
// empty: the router then chooses (the home for a child given a vault value, else its own
// folder).
std::optional<std::string> chosen(const std::optional<std::string>& cwd,
                                  const std::filesystem::path& startFolder);
// The same for this process's working folder (a router's is the folder it was started in).
std::optional<std::string> chosenHere(const std::optional<std::string>& cwd);

// Whether `folder` is one of `projects` (absolute folders, as a client's per-project lists
// name them) or below one, both compared once their links are resolved. A project that is the
// home itself or above it holds only itself: a server switched off where the client was
// started in the home stays on in the projects below it.
bool isInProjects(const std::vector<std::string>& projects, const std::filesystem::path& folder);

}  // namespace varno::ServerFolder
