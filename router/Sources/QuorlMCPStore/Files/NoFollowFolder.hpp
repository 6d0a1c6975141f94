#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A folder inside a folder that other programs write (a synced or shared folder), used without
// ever following a symbolic link below its root: a link planted where a file or folder should be
// could otherwise send our writes to any file the user owns. Each operation works on an entry of
// this one folder, by name, relative to an open descriptor, so a link swapped in between a check
// and a use is not followed either. Every failure throws FileError naming the path.
class NoFollowFolder {
 public:
  // A folder on the way to the one asked for is a link.
  class LinkFound : public FileError {
   public:
    using FileError::FileError;
  };

  // Something other than a regular file (a FIFO, device, socket or folder) stands where a file
  // is read.
  class NotAFile : public FileError {
   public:
    using FileError::FileError;
  };

  // A file holds more than the reader takes.
  class TooLarge : public FileError {
   public:
    using FileError::FileError;
  };

  enum class Kind { file, folder, link, other };

  struct Entry {
    std::string name;
    Kind kind = Kind::other;
    // The modification time; time_point::min() when it could not be read.
    std::chrono::system_clock::time_point modified = std::chrono::system_clock::time_point::min();
  };

  // Opens `root` (followed as the user placed it) and then each folder of `relative` below it
  // without following links; missing folders are created when `create`, else nullopt. Throws
  // LinkFound for a link on the way, FileError for any other failure.
  static std::optional<NoFollowFolder> open(const std::filesystem::path& root,
                                            const std::filesystem::path& relative, bool create);

  const std::filesystem::path& path() const { return path_; }

  // The folder's entries (without "." and ".."), each as itself: a link is a link.
  std::vector<Entry> entries() const;
  // The whole content of the regular file `name`; nullopt when it is missing or is a link.
  // Anything else that is no regular file throws NotAFile; a file over `limit` bytes throws
  // TooLarge, having read no more than the limit allows.
  std::optional<std::string> read(const std::string& name,
                                  std::size_t limit = kMaxReadableFileSize) const;
  // Replaces the entry `name` with a regular file holding `data` (a hidden temporary renamed over
  // it): a link in its place is replaced itself, never written through. The new file gets `mode`
  // (less the umask).
  void replace(const std::string& name, std::string_view data, mode_t mode = 0644) const;
  // Removes the entry `name` itself (a link, not what it leads to); nothing when it is missing.
  void remove(const std::string& name) const;
  // Takes every permission of the group and others from this folder, or from its regular file
  // `name` (a link or anything else there is left alone; nothing when it is missing).
  void restrictToOwner() const;
  void restrictToOwner(const std::string& name) const;

 private:
  NoFollowFolder(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace varno
