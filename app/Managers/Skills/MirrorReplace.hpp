#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// Replaces and removes files of a skills mirror folder only as they were judged. Clients reach
// the folder through their links, so a person, an editor or an agent may save a file there at
// any moment: in place (read, open with truncation, write, close, as nano and a shell's `>` do,
// holding the file open between writes for a larger one), by appending, or by renaming a new
// file over it.
//
// So a file is never replaced while anyone holds it open, nor after it changed: the mirror first
// takes a write lease on it (F_SETLEASE), which the kernel grants only while no other descriptor
// has the file open and breaks for anyone who opens it after, holding that opener back until the
// lease is given up. Under the lease the file is read and compared with its judgement, then
// swapped with the new one in one atomic rename (the path never stands empty, so an appending
// writer never makes a file of its own there). An opener that came meanwhile had the judged file
// in hand: it is put back at its path before the opener goes on, so the save lands where the
// user saves. A file taken away whose lease broke as it went (an opener that found the path
// just before the swap and reached the file just after) is held open and settled at the next
// render: what reached it then is kept.
//
// Where the file system has no leases (some network and virtual machine folders), no atomic
// swap or no hard links (vfat, exFAT, a virtual machine's shared folder), the same steps run
// with the checks there are: the judged file is moved aside and read again until it stops
// changing, bytes that differ are handed to `keep`, and the new file takes the path only where
// nothing stands (without hard links: made in place, exclusively); a file that changed is judged
// only once its stamp has settled (MirrorEdit), since a save in place may be halfway. A writer
// that opened the file before it went aside and writes after every check is then beyond reach.
//
// The user's own bytes are never only in a file on its way out: whatever of theirs a judged file
// held was kept (in the library or the Trash, on the disk) before it is replaced, and what
// reaches it later is kept before it goes, or left beside the file under a name the user sees
// ("SKILL.md.kept-…").
class MirrorReplace {
 public:
  // Takes the bytes found at `path` (relative to the folder) that differ from what was judged;
  // true once they are safe (on disk), so the file may go.
  using Keep = std::function<bool(const std::string& path, const std::string& bytes)>;

  enum class Outcome {
    // The new bytes stand at the path.
    written,
    // Something else stood there, took the place meanwhile, changed since it was judged, or is
    // held open by a writer (a save by the user, a folder): it is left as it stands, for the
    // next comparison.
    left,
    failed,
  };

  // Puts `bytes` at `folder`/`path` in place of the file judged to hold the SHA-256 `judged`
  // (nullopt: nothing stood there, and nothing that appeared since is written over). `mode`:
  // the new file's permission bits (0644 when unset), exactly.
  static Outcome replace(const std::filesystem::path& folder, const std::string& path,
                         std::string_view bytes, const std::optional<std::string>& judged,
                         const Keep& keep, std::optional<unsigned> mode = {});

  // Removes `folder`/`path`, judged to hold `judged`; false when something stays there (a file
  // changed since, held by a writer, or whose bytes that differ could not be kept).
  static bool remove(const std::filesystem::path& folder, const std::string& path,
                     const std::string& judged, const Keep& keep);

  // Settles the files under `root` this process took away while an opener reached them: each
  // one no writer holds any more is read, and what differs from what it held is given to the
  // `keep` of its folder (`keepFor` of the folder's path), or left beside its path.
  static void settleHeld(const std::filesystem::path& root,
                         const std::function<Keep(const std::filesystem::path&)>& keepFor);

  // Whether the name is one of the mirror's own files on their way in or out.
  static bool isOwnTemporaryName(std::string_view fileName);
  // How a read of a file went.
  enum class Reading {
    // No other descriptor had the file open while it was read.
    alone,
    // Another had it open, or opened it while it was read, as a writer halfway through a save in
    // place does (it waits until the read is done): what was read is not to be used.
    shared,
    // The file system has no leases: nothing tells.
    unguarded,
  };
  // Runs `read` on the file open as `fd` under a write lease, which only a file no other
  // descriptor has open gets.
  static Reading readAlone(int fd, const std::function<void()>& read);
  // The bytes of the file at `path`, so read; nullopt when another descriptor took part, or
  // when it cannot be read as a regular file of at most the readers' bound.
  static std::optional<std::string> readAlone(const std::filesystem::path& path);

  // What the file system lacks, for tests of the mirror on file systems this machine cannot
  // mount without root: each call the mirror makes for it fails as it fails there (leases and
  // renameat2's flags with EINVAL, hard links with EPERM). Process-wide; none by default.
  struct Lacks {
    bool leases = false;
    bool renameFlags = false;
    bool hardLinks = false;
  };
  static void pretendTheFileSystemLacks(Lacks lacks);
  // For tests of an opener that comes while a file is being replaced: called with the path and
  // the descriptor the lease is held on, after the lease is taken and the file judged again,
  // right before the swap. Process-wide; none by default.
  using Moment = std::function<void(const std::filesystem::path& target, int leasedFd)>;
  static void atTheSwap(Moment moment);
};

}  // namespace varno
