/*
 * Writes and reads a tab-separated record of folders and links. Writers accept only paths inside
 * the given home and without a tab, so the reader can split a line at its first tabs. The reader
 * normalises what it finds, which lets callers compare paths by their text.
 */
#include "VarnoControlPlane/MadeEntries.hpp"

#include <optional>
#include <string>

#include "VarnoControlPlane/RecordLines.hpp"

namespace fs = std::filesystem;

namespace varno::MadeEntries {
namespace {

constexpr char kSeparator = '\t';

// Returns the absolute, normalised path to record, or nullopt when the entry must not be recorded.
// With home /h, /h/a gives "a" and passes, while /x gives "../x" and is refused.
std::optional<fs::path> insideHome(const fs::path& home, const fs::path& path) {
  const auto absolute = fs::absolute(path).lexically_normal();
  const auto relative = absolute.lexically_relative(fs::absolute(home).lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  // A name holding the separator cannot be read back whole: left unrecorded, it stays the user's.
  if (absolute.string().find(kSeparator) != std::string::npos) return std::nullopt;
  return absolute;
}

// A relative destination counts from the folder that holds the link, not from the working
// directory: link /h/a/l with destination ../b leads to /h/b.
fs::path absoluteDestination(const fs::path& link, const fs::path& destination) {
  return (destination.is_relative() ? link.parent_path() / destination : destination)
      .lexically_normal();
}

}  // namespace

fs::path recordFile(const fs::path& home) {
  return home / ".agent" / "backups" / "entries-made.txt";
}

void recordFolder(const fs::path& home, const fs::path& folder) {
  if (const auto path = insideHome(home, folder)) {
    RecordLines::append(recordFile(home), "folder" + std::string(1, kSeparator) + path->string());
  }
}

void recordLink(const fs::path& home, const fs::path& link, const fs::path& destination) {
  const auto path = insideHome(home, link);
  // The destination is checked for the separator here because insideHome sees only the link's own
  // path.
  if (!path || destination.string().find(kSeparator) != std::string::npos) return;
  // The destination is stored as given; it is made absolute only when the record is read.
  RecordLines::append(recordFile(home), "link" + std::string(1, kSeparator) + path->string() +
                                            kSeparator + destination.string());
}

Recorded recorded(const fs::path& home) {
  Recorded made;
  for (const auto& line : RecordLines::read(recordFile(home))) {
    const auto first = line.find(kSeparator);
    // A line without a separator, of another kind, or a link line without a destination field is
    // passed over, and the rest of the record still counts.
    if (first == std::string::npos) continue;
    const std::string kind = line.substr(0, first);
    const std::string rest = line.substr(first + 1);
    if (kind == "folder") {
      made.folders.insert(fs::path(rest).lexically_normal());
    } else if (kind == "link") {
      // A recorded link path holds no separator, so the first one in the rest ends the path.
      const auto second = rest.find(kSeparator);
      if (second == std::string::npos) continue;
      const fs::path link = fs::path(rest.substr(0, second)).lexically_normal();
      made.links.emplace(link, absoluteDestination(link, rest.substr(second + 1)));
    }
  }
  return made;
}

}  // namespace varno::MadeEntries
