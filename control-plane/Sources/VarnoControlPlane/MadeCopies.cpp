#include "VarnoControlPlane/MadeCopies.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace fs = std::filesystem;

namespace varno::MadeCopies {
namespace {

bool insideHome(const fs::path& path) {
  const auto home = homeFolder().lexically_normal();
  const auto relative = path.lexically_normal().lexically_relative(home);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path recordFile() { return homeFolder() / ".agent" / "backups" / "copies-made.txt"; }

void record(const fs::path& copy) {
  const auto absolute = fs::absolute(copy).lexically_normal();
  if (!insideHome(absolute)) return;
  const auto file = recordFile();
  std::error_code error;
  if (fs::create_directories(file.parent_path(), error)) {
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
  }
  // One write of a whole line with O_APPEND: lines of several processes never interleave.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  const std::string line = absolute.string() + "\n";
  [[maybe_unused]] const auto written = ::write(fd.get(), line.data(), line.size());
}

std::set<fs::path> recorded() {
  std::set<fs::path> copies;
  std::string text;
  try {
    text = readFile(recordFile());
  } catch (const FileError&) {
    return copies;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) copies.insert(fs::path(text.substr(start, end - start)));
    start = end + 1;
  }
  return copies;
}

}  // namespace varno::MadeCopies
