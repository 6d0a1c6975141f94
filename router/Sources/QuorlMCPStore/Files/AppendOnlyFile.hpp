#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string_view>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A log file that lines are appended to, each with one write on a descriptor opened with
// O_APPEND, so the lines of concurrent writers (threads, other processes) never split or
// overwrite each other and an existing file is never truncated or replaced. The descriptor is
// opened at the first line and kept; it is opened again when the file has been removed or
// replaced (another file at the path) since, so no line goes to a file nobody can read. The file
// is readable and writable by its owner only. It is Varno's own (see OwnFile.hpp): a link, FIFO
// or device in its place is replaced, never opened.
// Safe to use from several threads.
class AppendOnlyFile {
 public:
  explicit AppendOnlyFile(std::filesystem::path file) : file_(std::move(file)) {}

  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  // Appends `line` as it is, creating the file and its folder when missing; false when it
  // cannot be written.
  bool append(std::string_view line);

  const std::filesystem::path& path() const { return file_; }

 private:
  bool openLocked();

  const std::filesystem::path file_;
  std::mutex mutex_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace varno
