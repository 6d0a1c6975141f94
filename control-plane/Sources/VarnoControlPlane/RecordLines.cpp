#include "VarnoControlPlane/RecordLines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/OwnFile.hpp"

namespace fs = std::filesystem;

namespace varno::RecordLines {

void append(const fs::path& file, std::string_view line) {
  // A line feed would split the record's line: such a name is left unrecorded (the user's).
  if (line.find('\n') != std::string_view::npos) return;
  std::error_code error;
  if (fs::create_directories(file.parent_path(), error)) {
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
  }
  const UniqueFd fd = openOwnFile(file);
  const std::string whole = std::string(line) + "\n";
  if (!writeAll(fd.get(), whole)) {
    throw FileError("Couldn't write " + file.string() + ": " + std::strerror(errno));
  }
}

std::vector<std::string> read(const fs::path& file) {
  std::vector<std::string> lines;
  std::optional<std::string> text;
  try {
    // Never through a link: what a link leads to is not a record of what Varno made, and what it
    // names would be taken for Varno's to remove.
    text = readOwnFileIfExists(file);
  } catch (const FileError&) {
    return lines;
  }
  if (!text) return lines;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) lines.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace varno::RecordLines
