#include "Managers/Vault/VaultAuditLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/OwnFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Whether the file's last byte is a line feed (an empty file counts as ending with one).
bool endsWithLineFeed(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return true;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

}  // namespace

VaultAuditLog::VaultAuditLog(fs::path file) : fileURL_(std::move(file)) {
  std::error_code ignored;
  fs::create_directories(fileURL_.parent_path(), ignored);
  load();
}

fs::path VaultAuditLog::defaultFile() { return varnoDataFolder() / "vault-audit.jsonl"; }

std::vector<VaultAccessEvent> VaultAuditLog::events(const std::string& forSecret) const {
  std::vector<VaultAccessEvent> matching;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(matching),
               [&](const VaultAccessEvent& event) { return event.secret == forSecret; });
  return matching;
}

void VaultAuditLog::record(const VaultAccessEvent& event) {
  append(event);
  events_.insert(events_.begin(), event);
  if (events_.size() > memoryCap) events_.resize(memoryCap);
  observers_.notify();
}

void VaultAuditLog::load() {
  std::string text;
  try {
    // The log is Varno's own: a link in its place leads to no record of what the vault gave.
    auto read = readOwnFileIfExists(fileURL_);
    if (!read || !isValidUtf8(*read)) return;
    text = std::move(*read);
  } catch (const std::exception&) {
    return;
  }
  std::vector<VaultAccessEvent> decoded;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (auto event =
              VaultAccessEvent::decode(std::string_view(text).substr(start, end - start))) {
        decoded.push_back(std::move(*event));
      }
    }
    start = end + 1;
  }
  const std::size_t keep = std::min(decoded.size(), memoryCap);
  events_.assign(decoded.rbegin(), decoded.rbegin() + static_cast<std::ptrdiff_t>(keep));
  observers_.notify();
}

void VaultAuditLog::append(const VaultAccessEvent& event) const {
  std::string line;
  try {
    line = event.encode() + "\n";
  } catch (const std::exception&) {
    return;
  }
  // O_APPEND puts the line at the end in one write. A file whose last line was cut gets a line
  // feed first, so the new line is not glued to the broken one and lost with it. The log is
  // Varno's own: a link, FIFO or device in its place is replaced, never written through.
  UniqueFd fd;
  try {
    fd = openOwnFile(fileURL_);
  } catch (const std::exception&) {
    return;  // The event stays in memory.
  }
  if (!endsWithLineFeed(fd.get())) line.insert(line.begin(), '\n');
  (void)writeAll(fd.get(), line);
}

}  // namespace varno
