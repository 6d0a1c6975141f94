#pragma once

#include <filesystem>

namespace varno {

// The user's home folder: $HOME when set and not empty, else the password database's entry.
std::filesystem::path homeFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config.
std::filesystem::path xdgConfigHome();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
std::filesystem::path xdgDataHome();

// The desktop application's own data folder (audit log, router hashes): <xdg data home>/Varno.
std::filesystem::path varnoDataFolder();

// <agent home>/vault-broker.sock, where the application's vault broker listens and the router
// asks it. The agent home is AGENT_HOME when set and not empty (used as it is, not trimmed: a
// value of blanks counts), else <home>/.agent; joined with exactly one separator.
std::filesystem::path vaultBrokerSocketPath();

// The path of the running program's executable; empty when it cannot be told.
std::filesystem::path runningExecutable();

}  // namespace varno
