#pragma once

#include <filesystem>

namespace varno {

// The user's home folder: $HOME when set and not empty, else the password database's entry.
std::filesystem::path homeFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config.
std::filesystem::path xdgConfigHome();

// The path of the running program's executable; empty when it cannot be told.
std::filesystem::path runningExecutable();

}  // namespace varno
