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

// The folder one of an entry's `disabledInProjects` names, read as `cwd` is: an absolute path
// as written, "~" or "~/…" under the home. None for any other relative path: a project is a
// folder a client was started in, and one read against wherever the router runs would be every
// folder.
std::optional<std::string> projectFolder(const std::string& project);

// Whether `folder` is one of `projects` (each read by projectFolder) or below one, both compared
// once their links are resolved. A project that is the
// home itself or above it holds only itself: a server switched off where the client was
// started in the home stays on in the projects below it.
bool isInProjects(const std::vector<std::string>& projects, const std::filesystem::path& folder);

}  // namespace varno::ServerFolder
