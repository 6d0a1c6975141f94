#include "QuorlMCPStore/Files/OwnFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varno {

namespace fs = std::filesystem;

namespace {

FileError openError(const fs::path& file, const std::string& reason) {
  return FileError("Couldn't write " + file.string() + ": " + reason);
}

// Puts an empty regular file in the place of whatever entry stands at `file` (no folder).
void replaceEntry(const fs::path& file, mode_t mode) {
  try {
    writeFileAtomicallyAsNew(file, "", static_cast<fs::perms>(mode));
  } catch (const FileError& error) {
    throw openError(file, std::string("it is no regular file and could not be replaced (") +
                              error.what() + ")");
  }
}

}  // namespace

UniqueFd openOwnFile(const fs::path& file, mode_t newFileMode) {
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  // Each turn either opens the regular file standing there or replaces what stands there; only a
  // writer swapping entries as fast as we replace them keeps it going.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat standing {};
    if (::lstat(file.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
      if (S_ISDIR(standing.st_mode)) throw openError(file, "a folder stands in its place");
      // Replaced before it is ever opened: opening a device can act on it, a FIFO blocks.
      replaceEntry(file, newFileMode);
    }
    // No link followed, no FIFO waited on, no terminal taken: only what the check above saw
    // (or a file made meanwhile) opens.
    UniqueFd fd(::open(file.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       newFileMode));
    if (!fd) {
      const int error = errno;
      // Something else was put there between the check and the open: look again.
      if (error == ELOOP || error == ENXIO || error == EWOULDBLOCK || error == ENODEV) continue;
      if (error == EISDIR) throw openError(file, "a folder stands in its place");
      throw openError(file, std::strerror(error));
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) throw openError(file, std::strerror(errno));
    if (!S_ISREG(opened.st_mode)) continue;
    // Regular files ignore O_NONBLOCK, but a later reader of the descriptor need not know it.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  throw openError(file, "something else keeps being put in its place");
}

std::optional<std::string> readOwnFileIfExists(const fs::path& file, long long limit) {
  const auto failed = [&](const std::string& reason) {
    return FileError("Couldn't read " + file.string() + ": " + reason);
  };
  struct stat standing {};
  if (::lstat(file.c_str(), &standing) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw failed(std::strerror(errno));
  }
  // Nothing else is even opened: opening a device can act on it.
  if (!S_ISREG(standing.st_mode)) return std::nullopt;
  // No link followed, no FIFO waited on, should one have been swapped in since: what is read is
  // the regular file at this very path.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return std::nullopt;
    throw failed(std::strerror(errno));
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) throw failed(std::strerror(errno));
  if (!S_ISREG(opened.st_mode)) return std::nullopt;
  if (opened.st_size > limit) throw failed("larger than " + std::to_string(limit) + " bytes");
  std::string content;
  if (const int error = readAll(fd.get(), content); error != 0) throw failed(std::strerror(error));
  // A file that grew while it was read is still held to the bound.
  if (content.size() > static_cast<std::size_t>(limit)) {
    throw failed("larger than " + std::to_string(limit) + " bytes");
  }
  return content;
}

}  // namespace varno
