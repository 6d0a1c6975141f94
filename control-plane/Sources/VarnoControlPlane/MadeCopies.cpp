/*
 * Appends the paths of copies to a text record under the home folder and reads them back as a set,
 * so a copy recorded twice appears once.
 */
#include "VarnoControlPlane/MadeCopies.hpp"

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "VarnoControlPlane/RecordLines.hpp"

namespace fs = std::filesystem;

namespace varno::MadeCopies {
namespace {

// Compares path text only and does not resolve links. With home /h, /h/a/../../x normalises to /x,
// whose relative form starts with "..", and is refused.
bool insideHome(const fs::path& path) {
  const auto home = homeFolder().lexically_normal();
  const auto relative = path.lexically_normal().lexically_relative(home);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path recordFile() { return homeFolder() / ".agent" / "backups" / "copies-made.txt"; }

void record(const fs::path& copy) {
  // Made absolute first, since a relative path could not be compared with the home folder.
  const auto absolute = fs::absolute(copy).lexically_normal();
  if (!insideHome(absolute)) return;
  try {
    RecordLines::append(recordFile(), absolute.string());
  } catch (const FileError&) {
    // Unrecorded, the copy counts as the user's and is kept.
  }
}

std::set<fs::path> recorded() {
  std::set<fs::path> copies;
  for (const auto& line : RecordLines::read(recordFile())) copies.insert(fs::path(line));
  return copies;
}

}  // namespace varno::MadeCopies
