#pragma once

#include <filesystem>

namespace varno {

// The user's home folder: $HOME when set and not empty, else the password database's entry.
std::filesystem::path homeFolder();

}  // namespace varno
