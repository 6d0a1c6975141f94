#include "Managers/Trash/RestoredName.hpp"

#include <filesystem>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace varno::restoredName {

std::string forServer(const std::string& name, const IsTaken& isTaken) {
  if (!isTaken(name)) return name;
  // A server's name starts its tools' names: the suffix keeps to the characters those allow.
  std::string candidate = name + "-restored";
  for (int n = 2; isTaken(candidate); ++n) candidate = name + "-restored-" + std::to_string(n);
  return candidate;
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
