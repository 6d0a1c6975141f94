#pragma once

#include <filesystem>
#include <string_view>

namespace varno {

// A name from outside (server name, slug, rule file name) may only be used as a path
// component when it is exactly one plain component: not empty, not "." or "..", and without
// "/" or NUL. Anything else could reach outside the folder it is meant for.
inline bool isPlainPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Whether `path` is `folder` or lies below it, comparing the paths' components as written (no
// link is followed, "." and ".." are not resolved). A trailing "/" on `folder` is ignored.
bool isInsideOrSame(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace varno
