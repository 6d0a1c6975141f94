#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Skills/MirrorRecord.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"

namespace varno {

// One folder of the skills mirror as it stands: what its files hold and what else is in it,
// read without following a link.
struct MirrorFolderState {
  // The largest file the mirror reads: one larger can be neither compared nor kept (a copy of it
  // would not be read back), so it is left where it stands, never read, written over or
  // removed, and named to the user instead. The readers' own bound, so that whatever is judged
  // can be kept.
  static constexpr long long maxFileSize = kMaxReadableFileSize;

  // A digest known for a file as it stood with a stamp.
  struct Known {
    FileStamp stamp;
    std::string digest;
  };
  using KnownDigests = std::map<std::string, Known>;

  // Each regular file by its path relative to the folder ("/" between folders), with the SHA-256
  // of its bytes; nullopt for a file that cannot be read.
  std::map<std::string, std::optional<std::string>> files;
  // Each link, by relative path, with its destination as written.
  std::map<std::string, std::filesystem::path> links;
  // Anything else that is no folder (a FIFO, a socket), by relative path.
  std::vector<std::string> others;
  // Files over maxFileSize, by relative path, with their stamps: never read, so not in `files`.
  std::map<std::string, FileStamp> oversize;
  // The stamps of the files in `files` that were settled when their digests were taken.
  std::map<std::string, FileStamp> stamps;
  // The folder could be read whole.
  bool readable = true;

  // Reads the folder. A file whose stamp is one `known` holds keeps that digest without being
  // read; a file over maxFileSize is judged by its stamp alone.
  static MirrorFolderState at(const std::filesystem::path& folder,
                              const KnownDigests& known = {});
  // What `folder` (the record's entry) knows of its files.
  static KnownDigests knownFrom(const MirrorRecord::Folder& folder);
  // The files' digests, as the record keeps them (an unreadable file's left out).
  std::map<std::string, std::string> digests() const;
};

// What differs in one mirror folder from what the mirror last wrote there: the user's, to be
// taken back into the library or kept before the folder is written over or removed. A file the
// user removed is no edit (the library still holds what it held).
struct MirrorEdit {
  std::string name;
  std::filesystem::path folder;
  // What the record says the mirror wrote there; nullopt when the record names no such folder
  // (an older version wrote it): the folder was then judged against what would be rendered now.
  std::optional<MirrorRecord::Folder> written;
  // Files whose bytes differ from what was written, and files that were not written, by
  // relative path, sorted.
  std::vector<std::string> changed;
  std::vector<std::string> added;
  // Links and other entries put there (the mirror writes none), by relative path, sorted.
  std::vector<std::string> links;
  std::vector<std::string> others;
  // The folder as it stands.
  MirrorFolderState now;
  // The bytes of changed or added files read already, by relative path: a file found changed as
  // it was replaced or removed no longer stands at its path. Read from the folder otherwise.
  std::map<std::string, std::string> bytes;

  // Nothing of the user's, as far as the folder could be read (one that cannot be read whole is
  // never taken for empty).
  bool empty() const {
    return now.readable && changed.empty() && added.empty() && links.empty() && others.empty();
  }
  // The changed and added files, then the links and other entries: everything that is the
  // user's, sorted.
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
