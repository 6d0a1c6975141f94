#include "VarnoControlPlane/RecordLines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace fs = std::filesystem;

namespace varno::RecordLines {

void append(const fs::path& file, std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return;
  std::error_code error;
  if (fs::create_directories(file.parent_path(), error)) {
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
  }
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  const std::string whole = std::string(line) + "\n";
  [[maybe_unused]] const auto written = ::write(fd.get(), whole.data(), whole.size());
}

std::vector<std::string> read(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text;
  try {
    text = readFile(file);
  } catch (const FileError&) {
    return lines;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace varno::RecordLines
