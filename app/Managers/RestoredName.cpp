/*
 * Finds a free name for a restored item by asking the caller's isTaken about one candidate after
 * another; it reserves nothing, so the result holds only while the set of taken names stays the
 * same.
 */
#include "Managers/RestoredName.hpp"

#include <filesystem>

namespace varno::restoredName {

std::string forServer(const std::string& name, const IsTaken& isTaken) {
  if (!isTaken(name)) return name;
  std::string candidate = name + " (restored)";
  // With "a" and "a (restored)" taken, the next candidate is "a (restored 2)".
  for (int n = 2; isTaken(candidate); ++n)
    candidate = name + " (restored " + std::to_string(n) + ")";
  return candidate;
}

std::string forFile(const std::string& filename, const IsTaken& isTaken) {
  if (!isTaken(filename)) return filename;
  const std::filesystem::path path(filename);
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  // The suffix goes before the extension: "notes.md" gives "notes-restored.md", then
  // "notes-restored-2.md".
  std::string candidate = stem + "-restored" + extension;
  for (int n = 2; isTaken(candidate); ++n) {
    candidate = stem + "-restored-" + std::to_string(n) + extension;
  }
  return candidate;
}

}  // namespace varno::restoredName
