#include "Managers/Trash/RestoredName.hpp"

#include <filesystem>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace varno::restoredName {

std::string serverCandidate(const std::string& name, int copy) {
  // A server's name starts its tools' names: the suffix keeps to the characters those allow.
  if (copy <= 0) return name;
  if (copy == 1) return name + "-restored";
  return name + "-restored-" + std::to_string(copy);
}

std::string forServer(const std::string& name, const IsTaken& isTaken) {
  int copy = 0;
  while (isTaken(serverCandidate(name, copy))) ++copy;
  return serverCandidate(name, copy);
}

std::string forFile(const std::string& filename, const IsTaken& isTaken) {
  if (!isTaken(filename)) return filename;
  const std::filesystem::path path(filename);
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  std::string candidate = stem + "-restored" + extension;
  for (int n = 2; isTaken(candidate); ++n) {
    candidate = stem + "-restored-" + std::to_string(n) + extension;
  }
  return candidate;
}

std::string freeFileIn(const std::filesystem::path& folder, const std::string& filename) {
  if (!isPlainPathComponent(filename)) throw FileError("not a plain file name");
  std::filesystem::create_directories(folder);
  return forFile(filename, [&](const std::string& candidate) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(folder / candidate, error));
  });
}

}  // namespace varno::restoredName
