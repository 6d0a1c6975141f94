#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno {

// A file could not be read or written; what() names the file and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a write does where the target is a symbolic link.
enum class AtLink {
  // The link itself is replaced by the new file; the file it led to is never read or written.
  // Every file Varno keeps for itself (the store, its caches and records): a link there may lead
  // anywhere (a dotfiles manager's copy, a file of the user's), and what Varno writes for its
  // own use (an empty record in place of one it cannot read, say) must not land there.
  replace,
  // The file at the link's end is replaced (its temporary beside it) and the link stays: a file
  // the user owns and keeps elsewhere (a client's configuration linked from dotfiles), which is
  // theirs wherever it lives.
  writeThrough,
};

// Replaces `target` whole: the data goes to a hidden temporary file with a unique name in the
// same folder, which is then renamed over the target. A reader sees either the old or the new
// content, never a mix; a failed write leaves the old file untouched. An existing target keeps
// its permission bits; a new one gets 0644 (less the umask) unless `newFileMode` says otherwise.
// A target that is a symbolic link is replaced or written through as `atLink` says. Written
// through, only a regular file is replaced: when the link's end exists and is anything else (a
// device, FIFO, socket or folder), FileError is thrown and nothing is written; a link whose end
// does not exist yet creates it.
void writeFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::optional<std::filesystem::perms> newFileMode = std::nullopt,
                         AtLink atLink = AtLink::replace);

// The same, always replacing a link in the target's place, except that the file gets `mode` as a
// newly made file does (less what the umask takes), whatever bits the file it replaces had: for
// bits a record gives (a pack's, a Trash item's, a backup's), which must never make a file
// world-writable where the user's umask says otherwise.
void writeFileAtomicallyAsNew(const std::filesystem::path& target, std::string_view data,
                              std::filesystem::perms mode);

// Puts the file's bytes, and its entry in its folder, on the disk before returning: a copy kept
// of the user's work is there after a crash or a power cut before the original is replaced.
// Links are not followed. Throws FileError when either cannot be synced.
void syncToDisk(const std::filesystem::path& file);
// The same for the folder alone (an entry renamed or removed in it).
void syncFolderToDisk(const std::filesystem::path& folder);
// How many files and folders this process has synced to disk so far (by the two above): work
// that must not wait on the disk is held to it by counting, never by timing.
unsigned long long diskSyncCount();

// Whether a file name is one of the temporary files writeFileAtomically creates, so watchers
// can ignore them.
bool isAtomicWriteTemporaryName(std::string_view fileName);

// The largest file the readers below take: far above any real store file.
inline constexpr long long kMaxReadableFileSize = 64LL * 1024 * 1024;

// Reads a whole file; throws FileError when it cannot, and also when the path (after following
// links) is not a regular file or holds more than kMaxReadableFileSize bytes.
std::string readFile(const std::filesystem::path& path);

// Reads a whole file; nullopt when it does not exist; throws FileError for other failures, as
// readFile does.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);
// The same, held to `limit` bytes instead: a file of a kind that never holds more is refused
// (FileError) before it is read, whatever its writer put there.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path, long long limit);

// Reads a whole file as UTF-8 text; throws FileError when it cannot be read or is not UTF-8.
std::string readUtf8File(const std::filesystem::path& path);

}  // namespace varno
