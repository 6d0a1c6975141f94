#pragma once

#include <filesystem>
#include <functional>

namespace varno::SymlinkRepair {

// Backs up the file at a path before it is replaced; throws when it cannot. Callers pass a
// BackupRetention backup (keep 5, 30 days).
using BackUp = std::function<void(const std::filesystem::path&)>;

// Whether `link` is a symbolic link that resolves to `target`. A relative destination counts
// from the link's folder; both sides are compared in standard form ("." and ".." removed).
// The target need not exist.
bool isHealthy(const std::filesystem::path& link, const std::filesystem::path& target);

// Makes `link` a healthy link to `target`. A healthy link is left alone. Otherwise the link's
// folder is created when missing; a link standing at the path (wrong or dangling) is removed
// without a backup; anything else is backed up first and then removed — a folder cannot be
// backed up as a file, so a folder in the way makes this throw with the folder untouched.
// Finally a link to `target`'s absolute path is made. Throws the backup's error or the file
// system's own (std::filesystem::filesystem_error) at the first failing step; steps already
// done stay done.
void ensure(const std::filesystem::path& link, const std::filesystem::path& target,
            const BackUp& backUp);

}  // namespace varno::SymlinkRepair
