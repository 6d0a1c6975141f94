#pragma once

#include <string_view>

namespace varno {

// A name from outside (server name, slug, rule file name) may only be used as a path
// component when it is exactly one plain component: not empty, not "." or "..", and without
// "/" or NUL. Anything else could reach outside the folder it is meant for.
inline bool isPlainPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace varno
