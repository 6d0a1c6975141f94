#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The manifest of the onboarding snapshot (<home>/.agent/onboarding-backup/manifest.json): what
// was captured, where its bytes are kept and their SHA-256 hashes.
namespace varno {

// One covered file.
struct BackedUpFile {
  std::string path;  // as listed; a link is not resolved
  bool existedBefore = false;
  std::optional<std::string> blobName;  // "originals/<n>.blob", when it existed
  std::optional<std::string> sha256;    // when it existed
  // The permission bits at capture, so a file holding tokens comes back as private as it was.
  std::optional<unsigned> mode;

  friend bool operator==(const BackedUpFile&, const BackedUpFile&) = default;
};

// One regular file or symbolic link inside a covered folder.
struct BackedUpDirEntry {
  std::string relativePath;                  // "/"-separated, no leading "/"
  std::optional<std::string> blobName;       // regular files: "dirs/<i>/<k>.blob"
  std::optional<std::string> sha256;         // regular files
  std::optional<std::string> symlinkTarget;  // links: the destination text as stored
  std::optional<unsigned> mode;              // regular files: the permission bits

  friend bool operator==(const BackedUpDirEntry&, const BackedUpDirEntry&) = default;
};

// One covered folder.
struct BackedUpDir {
  std::string path;                       // as listed
  bool existedBefore = false;             // the path was a folder (or a link to one)
  std::vector<BackedUpDirEntry> entries;  // sorted by relativePath
  // Regular files the capture saw but could not read; a restore leaves them where they are.
  std::vector<std::string> unrecorded;
  // A plain file stood at the folder's path; a restore leaves such a file alone.
  bool plainFileAtPath = false;

  friend bool operator==(const BackedUpDir&, const BackedUpDir&) = default;
};

struct OnboardingBackupManifest {
  static constexpr int currentFormatVersion = 2;

  int formatVersion = currentFormatVersion;
  std::chrono::sys_seconds createdAt{};
  std::vector<BackedUpFile> files;
  // Covered files that were there but could not be read whole (a folder or FIFO in a file's
  // place, a file past the read limit or not readable): not in `files`, so a restore leaves them
  // as they are.
  std::vector<std::string> unrecordedFiles;
  bool routerConfigExistedBefore = false;
  std::optional<std::string> routerConfigSha256;
  std::vector<BackedUpDir> dirs;
  // Whether the login item's entry was there at capture; none in a snapshot taken before this
  // was recorded, and then a restore leaves the entry as it is.
  std::optional<bool> loginItemExistedBefore;

  // Pretty-printed with sorted keys, "/" written as "\/", no final line break; absent optional
  // values are left out.
  std::string json() const;
  // nullopt when the text is not a manifest: not JSON, a required key missing or of the wrong
  // type, or a createdAt that is no internet date-time. A missing "dirs" reads as none; the
  // format version is not compared; unknown keys are ignored.
  static std::optional<OnboardingBackupManifest> parse(std::string_view text);

  friend bool operator==(const OnboardingBackupManifest&,
                         const OnboardingBackupManifest&) = default;
};

}  // namespace varno
