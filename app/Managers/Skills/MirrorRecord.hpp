#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "QuorlMCPStore/Files/FileStamp.hpp"

namespace varno {

// What the skills mirror last wrote into each of its folders: the clients reach those folders
// through their links and list them as the user's own skills, so a person or an agent edits them
// there. Whatever differs from this record is theirs, never the mirror's to write over unseen.
//
// Kept beside the store's other records of what the application made, in
// <root's parent>/backups/<root's name>.json (<home>/.agent/backups/skills-rendered.json for the
// mirror), readable by the user only. A record that is missing or cannot be read names no
// folder: each one then counts as written only where it holds what would be rendered now.
class MirrorRecord {
 public:
  // What of the library a file stands for: the bytes and permission bits the library's skill
  // rendered there. A file the user changed and the library took back holds the user's own form
  // of it; while the library renders the same, the file is not written again.
  struct Rendering {
    // SHA-256 of the rendered bytes, lower-case hex.
    std::string digest;
    // nullopt: not known (a record written before modes were kept).
    std::optional<unsigned> mode;

    friend bool operator==(const Rendering&, const Rendering&) = default;
  };

  struct Folder {
    // The library entry rendered there ("notes.md", or a folder skill's folder "kit"); empty for
    // a skill not written yet.
    std::string source;
    // Each file written, by its path relative to the folder ("/" between folders), with the
    // SHA-256 of its bytes in lower-case hex.
    std::map<std::string, std::string> files;
    // Of those files, each whose stamp (device, inode, size, times) was settled when its digest
    // was taken: a file standing there with the same stamp still holds those bytes, and is not
    // read again.
    std::map<std::string, FileStamp> stamps;
    // What the mirror cannot carry there (hidden entries, links, files over the bounds of a
    // skill, anything but a plain file) that the user was told of, with their stamps: told again
    // only when they come anew (a large file: when it changes).
    std::map<std::string, FileStamp> leftOut;
    // Of `files`, the permission bits each stood with; a file named here by none (a record
    // written before modes were kept) is judged by its bytes alone.
    std::map<std::string, unsigned> modes;
    // Of `files`, each that stands for the library's rendering, with that rendering. A file named
    // here by none stands for none: the next render writes the library's over it (its bytes,
    // the user's, are kept by then).
    std::map<std::string, Rendering> rendered;

    friend bool operator==(const Folder&, const Folder&) = default;
  };

  // Reads the record of the mirror at `root`.
  explicit MirrorRecord(std::filesystem::path root);

  static std::filesystem::path fileFor(const std::filesystem::path& root);

  const std::map<std::string, Folder>& folders() const { return folders_; }
  const Folder* find(const std::string& name) const;
  void set(const std::string& name, Folder folder);
  void erase(const std::string& name);

  // Writes the record atomically (0600 in a 0700 folder) when it changed since it was read or
  // last saved. Throws FileError when it cannot.
  void save();

 private:
  std::filesystem::path root_;
  std::map<std::string, Folder> folders_;
  std::map<std::string, Folder> saved_;
};

}  // namespace varno
