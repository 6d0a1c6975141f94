#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"

namespace varno {

// One folder of the skills mirror as it stands: what its files hold and what else is in it,
// read in one walk (one status read per entry) without following a link, which enters no
// hidden folder and lists nothing past what one skill can carry.
struct MirrorFolderState {
  // The largest file the mirror carries: a skill's own bound, so what it takes back the library,
  // the Trash, a backup and a pack can hold. A larger file is left where it stands, never read,
  // written over or removed, and named to the user instead. SKILL.md, the skill's text, has the
  // readers' bound.
  static constexpr long long maxFileSize = static_cast<long long>(SkillFolderFiles::maxFileBytes);
  static constexpr long long maxSkillTextSize = kMaxReadableFileSize;

  // A digest known for a file as it stood with a stamp.
  struct Known {
    FileStamp stamp;
    std::string digest;
  };
  using KnownDigests = std::map<std::string, Known>;

  // Why the mirror cannot carry an entry the user put there: a skill carries plain files within
  // its bounds alone (SkillFolderFiles), so the library could hold nothing else.
  enum class Uncarried {
    // A hidden name (".env.local", or anything in a hidden folder, named once by the folder).
    hidden,
    // A symbolic link.
    link,
    // A file over maxFileSize, or beyond what one skill carries in all (its size or its count).
    // Once the count is full the rest of a folder is not listed: it is named by the folder (a
    // folder at the top by itself).
    tooLarge,
    // Anything but a plain file (a pipe, a socket), or an entry whose status cannot be read.
    notAFile,
    // A name that is not UTF-8.
    unreadableName,
  };
  struct LeftOut {
    Uncarried why = Uncarried::notAFile;
    // Its own status (a link's, not its end's).
    FileStamp stamp;
    // A link's destination as written.
    std::filesystem::path linkTo;
  };

  // Each plain file the mirror carries, by its path relative to the folder ("/" between
  // folders), with the SHA-256 of its bytes; nullopt for a file that cannot be read.
  std::map<std::string, std::optional<std::string>> files;
  // Their permission bits, from the walk's status read.
  std::map<std::string, unsigned> modes;
  // What stays where the user put it (see Uncarried), by relative path.
  std::map<std::string, LeftOut> leftOut;
  // Files that another descriptor held open when they were to be read (a writer may be halfway
  // through a save): not judged this time, nor written over or removed; the next judgement
  // reads them. Not in `files`.
  std::set<std::string> busy;
  // Of `files`, those read where nothing tells whether a writer had them open (a file system
  // without leases) whose stamp had not settled: changed, they are taken for busy (MirrorEdit).
  std::set<std::string> unsettled;
  // The stamps of the files in `files` that were settled when their digests were taken.
  std::map<std::string, FileStamp> stamps;
  // The folder could be read whole.
  bool readable = true;

  // Reads the folder. A file whose stamp is one `known` holds keeps that digest without being
  // read; what cannot be carried is judged by its status alone. The mirror's own temporary files
  // are passed over.
  static MirrorFolderState at(const std::filesystem::path& folder, const KnownDigests& known = {});
  // Only what the mirror cannot carry in the folder, judged by status alone (no file is read).
  static std::map<std::string, LeftOut> leftOutAt(const std::filesystem::path& folder);
  // What `folder` (the record's entry) knows of its files.
  static KnownDigests knownFrom(const MirrorRecord::Folder& folder);
  // The files' digests, as the record keeps them (an unreadable file's left out).
  std::map<std::string, std::string> digests() const;
  // The stamps of what is left out, as the record keeps them.
  std::map<std::string, FileStamp> leftOutStamps() const;

 private:
  static MirrorFolderState walked(const std::filesystem::path& folder, const KnownDigests& known,
                                  bool readFiles);
};

// What differs in one mirror folder from what the mirror last wrote there: the user's, to be
// taken back into the library or kept before the folder is written over or removed. A file the
// user removed is no edit (the library still holds what it held); a file whose bytes are the
// same but whose permission bits the user changed is one. What the mirror cannot carry is no
// part of it: it stays as it is.
struct MirrorEdit {
  std::string name;
  std::filesystem::path folder;
  // What the record says the mirror wrote there; nullopt when the record names no such folder
  // (an older version wrote it): the folder was then judged against what would be rendered now.
  std::optional<MirrorRecord::Folder> written;
  // Files whose bytes or bits differ from what was written, and files that were not written, by
  // relative path, sorted.
  std::vector<std::string> changed;
  std::vector<std::string> added;
  // The folder as it stands.
  MirrorFolderState now;
  // The bytes of changed or added files read already, by relative path: a file found changed as
  // it was replaced or removed no longer stands at its path. Read from the folder otherwise.
  std::map<std::string, std::string> bytes;
  // Bytes that reached a file as the mirror replaced or removed it (a writer that had it open):
  // a save made on what the mirror took away, after the library changed it, so both sides
  // changed. Kept apart in the Trash, never taken over the library's change.
  bool late = false;

  // Nothing of the user's to keep, as far as the folder could be read (one that cannot be read
  // whole is never taken for empty).
  bool empty() const { return now.readable && changed.empty() && added.empty(); }
  // The changed and added files, sorted.
  std::vector<std::string> paths() const;

  // Compares the folder with `written` when the record names it, else with `wouldRender` (what
  // would be rendered there now, by relative path and digest; nothing when no skill would be).
  // `known` adds to what the record knows of the files' digests (a judgement made earlier).
  static MirrorEdit of(const std::string& name, const std::filesystem::path& folder,
                       const MirrorRecord::Folder* written,
                       const std::map<std::string, std::string>& wouldRender,
                       const MirrorFolderState::KnownDigests& known = {});

  // Every folder under `root` (real folders only, the record's and any other) that holds
  // something of the user's, in name order. `wouldRender` gives, by folder name, what would be
  // rendered now, for the folders the record does not name.
  static std::vector<MirrorEdit> under(
      const std::filesystem::path& root, const MirrorRecord& record,
      const std::map<std::string, std::map<std::string, std::string>>& wouldRender);
};

}  // namespace varno
