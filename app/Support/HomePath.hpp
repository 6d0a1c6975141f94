#pragma once

#include <filesystem>
#include <string>

namespace varno {

// The path as the screens show it: with the user's home folder written as "~" when the path
// lies inside it; any other path unchanged.
std::string tildePath(const std::filesystem::path& path);

}  // namespace varno
