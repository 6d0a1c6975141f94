/*
 * Picks the words of a start that are code files and describes each by content or identity.
 * namedCodeFiles turns words into full paths, and codeDigests joins the descriptions of a list of
 * paths into one text that can be compared later. Both look at the disk at the time of the call,
 * so the same words can give another result once a file changes.
 */
#include "QuorlMCP/Vault/CodeFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Text/Sha256Digest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The most of one file that is digested: a script is far smaller; a larger file (an
// interpreter's own binary) is named by what no write keeps.
constexpr off_t kCodeDigestedBytes = 1 << 20;

constexpr std::array<std::string_view, 22> kCodeScriptEndings{
    ".py",  ".pyc", ".pyz", ".pyw", ".js", ".mjs", ".cjs", ".ts",  ".mts", ".cts", ".jsx",
    ".tsx", ".sh",  ".bash", ".zsh", ".rb", ".pl",  ".pm",  ".php", ".lua", ".jar", ".R"};

// What an interpreter runs when it is handed a folder.
constexpr std::array<std::string_view, 4> kCodeFolderEntries{"__main__.py", "__init__.py",
                                                         "package.json", "index.js"};

// Uses the change time to the nanosecond, together with size and inode, so a file replaced by
// another of the same size still reads differently.
std::string fileIdentity(const struct stat& info) {
  return "size:" + std::to_string(info.st_size) + ",changed:" + std::to_string(info.st_ctim.tv_sec) +
         "." + std::to_string(info.st_ctim.tv_nsec) + ",inode:" + std::to_string(info.st_ino);
}

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
// terminal from becoming the process's own. A file shorter than two bytes is no script.
bool startsWithInterpreterLine(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  char start[2] = {};
  ssize_t count = 0;
  do {
    count = ::read(fd.get(), start, sizeof start);
  } while (count < 0 && errno == EINTR);
  return count == 2 && start[0] == '#' && start[1] == '!';
}

// stat follows links, so a link counts as what it leads to. The tests run from cheap to costly:
// the mode and the name are enough for many files, and only the rest are opened for their first
// two bytes.
bool isCodeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    return std::any_of(kCodeFolderEntries.begin(), kCodeFolderEntries.end(), [&](std::string_view entry) {
      struct stat inside {};
      return ::stat((path + "/" + std::string(entry)).c_str(), &inside) == 0;
    });
  }
  if (!S_ISREG(info.st_mode)) return false;
  // Any one execute bit is enough, whether the owner's, the group's or others'.
  if ((info.st_mode & 0111) != 0) return true;
  const std::string_view name(path);
  if (std::any_of(kCodeScriptEndings.begin(), kCodeScriptEndings.end(),
                  [&](std::string_view ending) { return name.ends_with(ending); })) {
    return true;
  }
  return startsWithInterpreterLine(path);
}

}  // namespace

std::optional<std::string> describedCodeFile(const std::string& path) {
  struct stat info {};
  // lstat sees the link itself, so a link that leads nowhere is still there and ends as
  // "unreadable", not as none. A folder is answered here before it is opened, so one without read
  // permission is still "folder".
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return std::string(kDescribedFolder);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // From here on the facts come from the open descriptor, so type, size and bytes belong to one
  // file even if the path is changed meanwhile. A link to a folder is recognised by this second
  // look.
  if (!fd || ::fstat(fd.get(), &info) != 0) return "unreadable";
  if (S_ISDIR(info.st_mode)) return std::string(kDescribedFolder);
  // The limit itself is still digested: 1048576 bytes give a digest, 1048577 an identity.
  if (!S_ISREG(info.st_mode) || info.st_size > kCodeDigestedBytes) return fileIdentity(info);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    // Grown while read: named as a large one is.
    if (bytes.size() > static_cast<std::size_t>(kCodeDigestedBytes)) return fileIdentity(info);
  }
  return "sha256:" + sha256Digest(bytes);
}

// In the folder /p, "--config=run.py" is looked up as /p/run.py, while "-v" and "--config=" are
// skipped. A word given twice is listed twice; codeDigests drops the repeat.
std::vector<std::string> namedCodeFiles(const std::vector<std::string>& words,
                                        const std::string& folder) {
  std::vector<std::string> found;
  for (std::string_view word : words) {
    if (word.starts_with('-')) {
      const std::size_t equals = word.find('=');
      if (equals == std::string_view::npos) continue;
      word.remove_prefix(equals + 1);
    }
    if (word.empty() || word.find('\0') != std::string_view::npos) continue;
    const fs::path given{std::string(word)};
    const fs::path path = (given.is_absolute() ? given : fs::path(folder) / given).lexically_normal();
    if (isCodeFile(path.string())) found.push_back(path.string());
  }
  return found;
}

std::optional<std::string> codeDigests(const std::vector<std::string>& paths) {
  // The set sorts the lines and removes repeats, so the order in which the paths were given does
  // not alter the text.
  std::set<std::string> lines;
  for (const std::string& path : paths) {
    if (const auto described = describedCodeFile(path)) lines.insert(path + "=" + *described);
  }
  if (lines.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace varno
