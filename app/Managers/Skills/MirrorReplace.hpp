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
// just before the swap and reached the file just after) is held open and settled once that
// opener is done: what reached it then is kept.
//
// Where the file system has no leases (vfat, exFAT, NFS and FUSE homes, a virtual machine's
// shared folder, `fs.leases-enable=0`), whatever else it lacks (renameat2's flags, hard links),
// the processes' open files tell instead: a file another process (or thread) has open for
// writing is not replaced. One that opens it between that look and the swap writes to the file
// taken away; so every file taken away is held open and looked at again once no writer has it
// open any more, at the next look after the swap (the next render, or the injector's look a
// moment later): any byte that reached it after the swap is handed to `keep`, as an edit is.
// A writer on another computer (a network folder) is beyond what this computer can see.
//
// The user's own bytes are never only in a file on its way out: whatever of theirs a judged file
// held was kept (in the library or the Trash, on the disk) before it is replaced, and what
// reaches it later is kept before it goes, or left beside the file under a name the user sees
// ("SKILL.md.kept-…"); what neither can take is held until it can. Every file is reached from
// the folder without following a link: a folder the user swapped for a link leads nowhere else.
class MirrorReplace {
 public:
  // Takes the bytes found at `path` (relative to the folder) that differ from what was judged;
  // true once they are safe (on disk), so the file may go.
  using Keep = std::function<bool(const std::string& path, const std::string& bytes)>;

  enum class Outcome {
    // The new bytes stand at the path (remove: the file is gone), and whatever of the user's
    // reached the file on its way out is safe or held until it is.
    written,
    // Something else stood there, took the place meanwhile, changed since it was judged, or
    // received a save that could not be kept (it then stands at its path again): it is left as
    // it stands, for the next comparison.
    left,
    // Another descriptor holds the file open (a writer halfway through a save, a reader such as
    // `less`): left as it stands until it is free, when the change is to be made again.
    busy,
    failed,
  };

  // Puts `bytes` at `folder`/`path` in place of the file judged to hold the SHA-256 `judged`
  // (nullopt: nothing stood there, and nothing that appeared since is written over). `mode`:
  // the new file's permission bits (0644 when unset), exactly.
  static Outcome replace(const std::filesystem::path& folder, const std::string& path,
                         std::string_view bytes, const std::optional<std::string>& judged,
                         const Keep& keep, std::optional<unsigned> mode = {});

  // Removes `folder`/`path`, judged to hold `judged`: `written` once it is gone.
  static Outcome remove(const std::filesystem::path& folder, const std::string& path,
                        const std::string& judged, const Keep& keep);

  // Settles the files under `root` this process took away that may still have received a save:
  // each one no writer holds any more, looked at after the look that took it away (a writer that
  // was opening it then has it open by now), is read, and what differs from what it held is
  // given to the `keep` of its folder (`keepFor` of the folder's path), or left beside its path;
  // a file neither can take stays held. Each call is one look.
  static void settleHeld(const std::filesystem::path& root,
                         const std::function<Keep(const std::filesystem::path&)>& keepFor);
  // The same without beginning a new look: what the look under way took away waits.
  static void settleHeldOfThisLook(
      const std::filesystem::path& root,
      const std::function<Keep(const std::filesystem::path&)>& keepFor);
  // Whether files under `root` are held, and whether one of them could be settled now.
  static bool holdsFilesUnder(const std::filesystem::path& root);
  static bool holdsSettleableFileUnder(const std::filesystem::path& root);
  // Whether no other descriptor holds the file at `path` open any more (without leases: none
  // for writing), so a change held back for it can be made; true when nothing is there.
  static bool isFree(const std::filesystem::path& path);

  // Whether the name is one of the mirror's own files on their way in or out.
  static bool isOwnTemporaryName(std::string_view fileName);
  // How a read of a file went.
  enum class Reading {
    // No other descriptor had the file open while it was read.
    alone,
    // Another had it open, or opened it while it was read, as a writer halfway through a save in
    // place does (it waits until the read is done): what was read is not to be used.
    shared,
    // The file system has no leases and no writer had it open before the read: a writer that
    // opened it since may go unseen.
    unguarded,
  };
  // Runs `read` on the file open as `fd` under a write lease, which only a file no other
  // descriptor has open gets.
  static Reading readAlone(int fd, const std::function<void()>& read);
  // The bytes of the file at `path`, so read; nullopt when another descriptor took part, or
  // when it cannot be read as a regular file of at most the readers' bound.
  static std::optional<std::string> readAlone(const std::filesystem::path& path);
  // Whether a descriptor other than `fd`, of any process this user's own, has the file open as
  // `fd` for writing: the processes' open files, read from /proc.
  static bool openForWritingElsewhere(int fd);

  // What the file system lacks, for tests of the mirror on file systems this machine cannot
  // mount without root: each call the mirror makes for it fails as it fails there (leases and
  // renameat2's flags with EINVAL, hard links with EPERM). Process-wide; none by default.
  struct Lacks {
    bool leases = false;
    bool renameFlags = false;
    bool hardLinks = false;
  };
  static void pretendTheFileSystemLacks(Lacks lacks);
  // For tests of what comes while a file is being replaced: called with the path and the
  // descriptor the judged file is open as (under a lease where there is one), after it was
  // judged again, right before the swap. Process-wide; none by default.
  using Moment = std::function<void(const std::filesystem::path& target, int judgedFd)>;
  static void atTheSwap(Moment moment);
};

}  // namespace varno
