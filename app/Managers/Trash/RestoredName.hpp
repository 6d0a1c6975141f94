#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace varno::restoredName {

// Tells whether a candidate name is already in use.
using IsTaken = std::function<bool(const std::string&)>;

// The name itself when free, else "<name>-restored", else "<name>-restored-<n>" for
// n = 2, 3, …: the first that is free. A copy's name keeps to the store's name length
// (kMaxServerNameBytes): <name> is cut, never inside a character, to make room for the suffix.
std::string forServer(const std::string& name, const IsTaken& isTaken);
// The candidates forServer tries, in its order: `copy` 0 is the name itself, 1 is
// "<name>-restored", n ≥ 2 is "<name>-restored-<n>".
std::string serverCandidate(const std::string& name, int copy);

// The file name itself when free, else "<stem>-restored<.ext>", else "<stem>-restored-<n><.ext>"
// for n = 2, 3, …: the first that is free. A name that begins with its only dot (".clinerules")
// has no extension. A copy's name keeps within the file system's 255 bytes, <stem> cut as a
// server's name is.
std::string forFile(const std::string& filename, const IsTaken& isTaken);

// The free name (as forFile gives it) for a file restored into `folder`, where a name is taken
// when anything, even a dangling link, exists under it. Creates the folder when missing. Throws
// FileError when `filename` is not one plain path component, and the file-system error when the
// folder cannot be created.
std::string freeFileIn(const std::filesystem::path& folder, const std::string& filename);

}  // namespace varno::restoredName
